/*
 * Supplies the small float types the renderer computes with, and declares the functions that work
 * on them. The types hold plain floats; their operators return new values or change the left
 * operand, while the free functions take pointers and write through an out pointer. A typical path
 * builds matrices, multiplies them in the order they should act (world, then view, then
 * projection), and passes points or directions through the product. Matrix products from the
 * operators go to qorMatrix_Product, so operator and function results can be mixed. The matrix
 * stack wraps the same products for nested transforms and is the one reference-counted object
 * here.
 */
#pragma once
// Vectors, matrices, quaternions, colours and planes in Direct3D layout: row
// vectors, row-major matrices (a point is the row (x, y, z, 1) multiplied from
// the left; translation in _41.._43). Functions keep the D3DX names; each
// returns its out pointer (null when it cannot compute, e.g. a singular inverse).
// Unsuffixed look-at and perspective builders are right-handed.
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

// a × b (a applied first to row vectors): the engine's one matrix product,
// which D3DXMATRIX's operator* and D3DXMatrixMultiply are too. Entry (i, j)
// is summed from 0 over k = 0..3 in that order: the same inputs give the same
// bits wherever it is used.
QORPLATFORM_API D3DMATRIX qorMatrix_Product(const D3DMATRIX& a, const D3DMATRIX& b);

// The defaulted constructor leaves x and y unset in a plain declaration; D3DXVECTOR2{} zeroes
// them. The same holds for the other types here with a defaulted constructor.
struct D3DXVECTOR2 {
  float x, y;
  D3DXVECTOR2() = default;
  D3DXVECTOR2(float x_, float y_) : x(x_), y(y_) {}
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
  // Exact comparison without a tolerance: 0.0f equals -0.0f, a NaN equals nothing, and results
  // reached by different arithmetic may differ in the last bit.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
};

// Adds no data to D3DVECTOR, so a pointer to one converts to the base pointer that the device
// calls take. Adding a field or a virtual method would break that shared layout.
struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() = default;
  // Assigned in the body because an initialiser list cannot name members of the base.
  D3DXVECTOR3(float x_, float y_, float z_) { x = x_, y = y_, z = z_; }
  // Left implicit so that a bare D3DVECTOR, such as one read from a device structure, can be used
  // in these operators.
  D3DXVECTOR3(const D3DVECTOR& v) { x = v.x, y = v.y, z = v.z; }
  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x, y += v.y, z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x, y -= v.y, z -= v.z; return *this; }
  // s is a copy, so scaling by one of the vector's own components works: (2, 3, 4) *= its x gives
  // (4, 6, 8), although x changes first.
  D3DXVECTOR3& operator*=(float s) { x *= s, y *= s, z *= s; return *this; }
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // Divides each component instead of multiplying by 1 / s, which would round twice and could
  // change the last bit.
  D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
};
// Allows 2.0f * v as well as v * 2.0f. The two- and four-component vectors have only the form with
// the scalar on the right.
inline D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }

// w takes part in every operator, so adding two points with w = 1 gives w = 2; it is not treated
// as a homogeneous divisor here.
struct D3DXVECTOR4 {
  float x, y, z, w;
  D3DXVECTOR4() = default;
  D3DXVECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
};

// Sixteen floats and nothing more, so it can stand wherever a D3DMATRIX is expected. The implicit
// constructor from D3DMATRIX turns the result of qorMatrix_Product back into this type.
struct D3DXMATRIX : public D3DMATRIX {
  D3DXMATRIX() = default;
  D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
  // f must point to at least 16 floats, row by row, with the translation in f[12] to f[14].
  // Explicit, so that a float pointer never becomes a matrix unnoticed.
  explicit D3DXMATRIX(const float* f) {
    // Indexing from _11 relies on the sixteen members lying one after another without gaps; the
    // element and pointer accessors below rely on it too.
    for (unsigned i = 0; i < 16; ++i) (&_11)[i] = f[i];
  }
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
             float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14, _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34, _41 = m41, _42 = m42, _43 = m43, _44 = m44;
  }
  // Row and column count from 0, unlike the member names: (3, 0) is index 12, which is _41.
  // Neither is range checked, so (0, 4) lands on _21.
  float& operator()(unsigned row, unsigned col) { return (&_11)[row * 4 + col]; }
  float operator()(unsigned row, unsigned col) const { return (&_11)[row * 4 + col]; }
  // Points into the matrix itself, so writes through it change the matrix and it must not outlive
  // it. It also makes m[12] work as flat indexing.
  operator float*() { return &_11; }
  operator const float*() const { return &_11; }
  // The left operand acts first: scaling * translation scales a point and then moves it, while the
  // reverse order scales the movement too.
  D3DXMATRIX operator*(const D3DXMATRIX& m) const { return qorMatrix_Product(*this, m); }
  // The product is complete in a temporary before it is assigned, so m *= m is correct.
  D3DXMATRIX& operator*=(const D3DXMATRIX& m) { return *this = *this * m; }
  // Compares values, not bytes, so 0.0f and -0.0f match. Without this overload the pointer
  // conversions would let == compile as a comparison of addresses.
  bool operator==(const D3DXMATRIX& m) const {
    for (unsigned i = 0; i < 16; ++i)
      if ((&_11)[i] != (&m._11)[i]) return false;
    return true;
  }
};

// The vector part comes first and the scalar w last, so no rotation is (0, 0, 0, 1). There are no
// operators; combining goes through the D3DXQuaternion functions.
struct D3DXQUATERNION {
  float x, y, z, w;
  D3DXQUATERNION() = default;
  D3DXQUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// The plane a·x + b·y + c·z + d = 0, with (a, b, c) as its normal.
struct D3DXPLANE {
  float a, b, c, d;
  D3DXPLANE() = default;
  D3DXPLANE(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
};

// Colour with float channels; converts to and from ARGB words.
struct D3DXCOLOR {
  // Memory order is r, g, b, a, while the packed word has alpha in its top byte; copying one over
  // the other would mix up channels.
  float r, g, b, a;
  D3DXCOLOR() = default;
  D3DXCOLOR(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  // 0x80FF0000 becomes r = 1, g = 0, b = 0 and a = 128 / 255, about 0.502. Alpha needs no mask
  // because the shift leaves only its eight bits.
  D3DXCOLOR(D3DCOLOR argb)
      : r(float((argb >> 16) & 0xff) / 255.0f),
        g(float((argb >> 8) & 0xff) / 255.0f),
        b(float(argb & 0xff) / 255.0f),
        a(float(argb >> 24) / 255.0f) {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
  // Channels limited to 0..1 and rounded to bytes.
  operator D3DCOLOR() const {
    // The limits are tested before the cast because converting a negative or too large float to an
    // unsigned integer is undefined. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. A
    // byte unpacked by the constructor above comes back unchanged.
    auto byte = [](float v) -> uint32_t { return v <= 0.0f ? 0u : v >= 1.0f ? 255u : uint32_t(v * 255.0f + 0.5f); };
    // Each value is at most 255 and already uint32_t, so the fields cannot overlap and the shift
    // by 24 does not run into a sign bit.
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
  }
  // Channels pass through unlimited, so values above 1 survive here but not in the packed form.
  operator D3DCOLORVALUE() const { return {r, g, b, a}; }
};

// Vectors
QORPLATFORM_API float D3DXVec2Length(const D3DXVECTOR2* v);
QORPLATFORM_API float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
QORPLATFORM_API D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
QORPLATFORM_API D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s);
QORPLATFORM_API D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);

QORPLATFORM_API float D3DXVec3Length(const D3DXVECTOR3* v);
// Enough for comparing distances, against a squared limit, without the square root.
QORPLATFORM_API float D3DXVec3LengthSq(const D3DXVECTOR3* v);
QORPLATFORM_API float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// Order matters: x × y is +z and y × x is -z. Parallel inputs give the zero vector.
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
// Works per component, so the result may equal neither input: (1, 5, 2) and (3, 4, 2) give (1, 4,
// 2). With Maximize it grows a bounding box point by point.
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// A zero vector normalises to zero.
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
QORPLATFORM_API D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s);
// (x, y, z, 1) × m, divided by the resulting w.
QORPLATFORM_API D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) × m.
QORPLATFORM_API D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) × m.
QORPLATFORM_API D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);

QORPLATFORM_API float D3DXVec4Length(const D3DXVECTOR4* v);
QORPLATFORM_API float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
QORPLATFORM_API D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
QORPLATFORM_API D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s);
QORPLATFORM_API D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// Matrices
QORPLATFORM_API D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
QORPLATFORM_API BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m);
QORPLATFORM_API float D3DXMatrixfDeterminant(const D3DXMATRIX* m);
// out = a × b (a applied first to row vectors). out may alias a or b.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// Moves the translation from _41.._43 to _14.._34, the arrangement for column vectors.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// Null (out untouched) for a singular matrix; determinant may be null.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Angles are in radians.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about z, then pitch about x, then yaw about y.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixLookAt(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                             const D3DXVECTOR3* up);
// Right-handed view space looks along -z: with the eye at (0, 0, 5) and the target at the origin,
// the target lands at z = -5. The left-handed form gives +5, so the view and projection must use
// the same handedness. up must not be parallel to the viewing direction.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                               const D3DXVECTOR3* up);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                               const D3DXVECTOR3* up);
// Depth maps near..far onto 0..1.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspective(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float width, float height, float zNear,
                                                    float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float width, float height, float zNear,
                                                    float zFar);
// fovY is the full vertical angle in radians and aspect is width over height. At 90 degrees the y
// scale is 1 / tan(45°) = 1, and an aspect of 2 makes the x scale 0.5.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspectiveFov(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                                     float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                                       float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                                       float zFar);
// Parallel projection: w stays 1, so size does not shrink with distance.
QORPLATFORM_API D3DXMATRIX* D3DXMatrixOrtho(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
QORPLATFORM_API D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);

// Quaternions
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
QORPLATFORM_API float D3DXQuaternionLength(const D3DXQUATERNION* q);
QORPLATFORM_API float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b);
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Equals the conjugate only for unit length: (0, 0, 0, 2) has itself as conjugate but (0, 0, 0,
// 0.5) as inverse.
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// out = a × b: the rotation a followed by the rotation b.
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                                       const D3DXQUATERNION* b);
// Built from half the angle: a quarter turn about z gives about (0, 0, 0.7071, 0.7071).
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                                           float angle);
// m should hold a pure rotation; scaling in its rows would distort the result.
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                                   float roll);
QORPLATFORM_API void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle);
// Spherical interpolation along the shorter arc.
QORPLATFORM_API D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                                    const D3DXQUATERNION* b, float t);

// Colours and planes
QORPLATFORM_API D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s);
QORPLATFORM_API D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
QORPLATFORM_API D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s);
// Sums may exceed 1; the conversion to D3DCOLOR limits them.
QORPLATFORM_API D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
// The order of the points decides which way the normal faces; swapping two of them flips it.
QORPLATFORM_API D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                                               const D3DXVECTOR3* c);
// d is minus the dot product of point and normal: point (0, 5, 0) with normal (0, 1, 0) gives (0,
// 1, 0, -5).
QORPLATFORM_API D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                                    const D3DXVECTOR3* normal);
QORPLATFORM_API D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// Includes d, so for a unit normal it is the signed distance: plane (0, 1, 0, -5) and point (0, 7,
// 0) give 2. D3DXPlaneDotNormal leaves d out and suits directions.
QORPLATFORM_API float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v);
QORPLATFORM_API float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v);

// A stack of matrices; it starts with one identity matrix. Pop keeps the last
// matrix (and fails) when only one is left.
class ID3DXMatrixStack {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Pop() = 0;
  // Pushes a copy of the top.
  virtual HRESULT Push() = 0;
  virtual HRESULT LoadIdentity() = 0;
  virtual HRESULT LoadMatrix(const D3DXMATRIX* m) = 0;
  // top = top × m
  virtual HRESULT MultMatrix(const D3DXMATRIX* m) = 0;
  // top = m × top (m acts in the top's local space)
  virtual HRESULT MultMatrixLocal(const D3DXMATRIX* m) = 0;
  // From here on, the plain forms act after the top and the Local forms before it, as with the two
  // MultMatrix calls. With a top that moves by (10, 0, 0), Scale(2, 2, 2) makes the movement 20,
  // while ScaleLocal(2, 2, 2) leaves it at 10.
  virtual HRESULT RotateAxis(const D3DXVECTOR3* axis, float angle) = 0;
  virtual HRESULT RotateAxisLocal(const D3DXVECTOR3* axis, float angle) = 0;
  virtual HRESULT RotateYawPitchRoll(float yaw, float pitch, float roll) = 0;
  virtual HRESULT RotateYawPitchRollLocal(float yaw, float pitch, float roll) = 0;
  virtual HRESULT Scale(float x, float y, float z) = 0;
  virtual HRESULT ScaleLocal(float x, float y, float z) = 0;
  virtual HRESULT Translate(float x, float y, float z) = 0;
  virtual HRESULT TranslateLocal(float x, float y, float z) = 0;
  virtual D3DXMATRIX* GetTop() = 0;
  virtual DWORD GetDepth() = 0;

 protected:
  // Protected so that users cannot delete through the interface; they give up their reference with
  // Release.
  virtual ~ID3DXMatrixStack() = default;
};
QORPLATFORM_API HRESULT D3DXCreateMatrixStack(DWORD flags, ID3DXMatrixStack** stack);
