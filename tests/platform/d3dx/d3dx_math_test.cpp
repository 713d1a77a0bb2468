// D3DX math against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "qor/platform/d3dxmath.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-5f;

::testing::AssertionResult MatrixNear(const D3DXMATRIX& a, const float (&b)[16], float eps = kEps) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs((&a._11)[i] - b[i]) > eps)
      return ::testing::AssertionFailure() << "element " << i / 4 + 1 << "," << i % 4 + 1 << " is " << (&a._11)[i]
                                           << ", expected " << b[i];
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult VecNear(const D3DXVECTOR3& a, float x, float y, float z, float eps = kEps) {
  if (std::fabs(a.x - x) > eps || std::fabs(a.y - y) > eps || std::fabs(a.z - z) > eps)
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") expected (" << x << ", "
                                         << y << ", " << z << ")";
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST(D3DXMath, LookAtLeftAndRightHanded) {
  // Eye at (0, 0, -5) looking at the origin: LH keeps the axes and moves z by 5.
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX m;
  ASSERT_EQ(D3DXMatrixLookAtLH(&m, &eye, &at, &up), &m);
  EXPECT_TRUE(MatrixNear(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}));
  // RH from the same place: z points back at the eye, x flips.
  D3DXMatrixLookAtRH(&m, &eye, &at, &up);
  EXPECT_TRUE(MatrixNear(m, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1}));
  D3DXMATRIX plain;
  D3DXMatrixLookAt(&plain, &eye, &at, &up);
  EXPECT_TRUE(plain == m);
  // Eye on +x looking at the origin (LH): world −x is the view's +z.
  D3DXVECTOR3 eye2(3, 0, 0);
  D3DXMatrixLookAtLH(&m, &eye2, &at, &up);
  D3DXVECTOR3 p(0, 0, 0), out;
  D3DXVec3TransformCoord(&out, &p, &m);
  EXPECT_TRUE(VecNear(out, 0, 0, 3));
  D3DXVECTOR3 q(0, 0, 1);
  D3DXVec3TransformCoord(&out, &q, &m);
  EXPECT_TRUE(VecNear(out, 1, 0, 3));  // world +z appears on the right
}

TEST(D3DXMath, PerspectiveLeftAndRightHanded) {
  // 90° field of view, aspect 2, near 1, far 11: h = 1, w = 0.5, Q = 1.1.
  D3DXMATRIX m;
  D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 2.0f, 1.0f, 11.0f);
  EXPECT_TRUE(MatrixNear(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));
  D3DXMatrixPerspectiveFovRH(&m, kPi / 2, 2.0f, 1.0f, 11.0f);
  EXPECT_TRUE(MatrixNear(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0}));
  // Depth lands on 0 at the near plane and 1 at the far plane.
  D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 2.0f, 1.0f, 11.0f);
  D3DXVECTOR3 nearP(0, 0, 1), farP(0, 0, 11), o;
  EXPECT_NEAR(D3DXVec3TransformCoord(&o, &nearP, &m)->z, 0.0f, kEps);
  EXPECT_NEAR(D3DXVec3TransformCoord(&o, &farP, &m)->z, 1.0f, kEps);
  // Width/height form: 2n/w, 2n/h.
  D3DXMatrixPerspectiveLH(&m, 4.0f, 2.0f, 1.0f, 11.0f);
  EXPECT_TRUE(MatrixNear(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));
}

TEST(D3DXMath, InverseAndDeterminant) {
  // Scale 2, then rotate 90° about z, then translate (1, 2, 3).
  D3DXMATRIX s, r, t, m, inv;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixRotationZ(&r, kPi / 2);
  D3DXMatrixTranslation(&t, 1, 2, 3);
  m = s * r * t;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 8.0f, 1e-4f);
  // Inverse: translate back, rotate −90°, scale 1/2.
  EXPECT_TRUE(MatrixNear(inv, {0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, -1.0f, 0.5f, -1.5f, 1}));
  D3DXMATRIX id = m * inv;
  EXPECT_TRUE(MatrixNear(id, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Singular: null, out untouched.
  D3DXMATRIX sing;
  D3DXMatrixScaling(&sing, 1, 0, 1);
  D3DXMATRIX keep = inv;
  EXPECT_EQ(D3DXMatrixInverse(&keep, nullptr, &sing), nullptr);
  EXPECT_TRUE(keep == inv);
}

// The one matrix product, in each of its forms: values worked out by hand
// (small whole numbers, so every sum is exact), the order of the factors
// (row vectors: the left factor applies first), an output that is one of the
// inputs, and the sign of a zero entry.
TEST(D3DXMath, MatrixProductInEachForm) {
  const D3DXMATRIX a(1, 2, 0, 0, 0, 1, 0, 0, 3, 0, 1, 0, 1, 2, 3, 1);
  const D3DXMATRIX b(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 4, 5, 6, 1);
  // Row i of a × b is a's row i times b, worked out entry by entry.
  const float ab[16] = {-2, 1, 0, 0, -1, 0, 0, 0, 0, 3, 2, 0, 2, 6, 12, 1};
  const float ba[16] = {0, 1, 0, 0, -1, -2, 0, 0, 6, 0, 2, 0, 23, 15, 9, 1};
  EXPECT_TRUE(MatrixNear(qorMatrix_Product(a, b), ab, 0.0f));
  EXPECT_TRUE(MatrixNear(qorMatrix_Product(b, a), ba, 0.0f));
  EXPECT_TRUE(MatrixNear(a * b, ab, 0.0f));
  D3DXMATRIX out;
  ASSERT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
  EXPECT_TRUE(MatrixNear(out, ab, 0.0f));
  D3DXMATRIX left = a, right = b;
  D3DXMatrixMultiply(&left, &left, &b);
  EXPECT_TRUE(MatrixNear(left, ab, 0.0f)) << "out is the left factor";
  D3DXMatrixMultiply(&right, &a, &right);
  EXPECT_TRUE(MatrixNear(right, ab, 0.0f)) << "out is the right factor";
  // A point through a × b is the point through a, then through b.
  D3DXVECTOR3 p(1, -2, 3), viaA, viaAB, viaProduct;
  D3DXVec3TransformCoord(&viaA, &p, &a);
  D3DXVec3TransformCoord(&viaAB, &viaA, &b);
  const D3DXMATRIX product = qorMatrix_Product(a, b);
  D3DXVec3TransformCoord(&viaProduct, &p, &product);
  EXPECT_TRUE(VecNear(viaProduct, viaAB.x, viaAB.y, viaAB.z, 0.0f));
  // Each entry is summed from +0: one whose four products are all -0 is +0
  // in every form, so every user gets the same bits.
  const D3DXMATRIX flip(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  const D3DXMATRIX negatives(0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 1);
  D3DXMATRIX both;
  D3DXMatrixMultiply(&both, &flip, &negatives);
  for (const D3DMATRIX& m : {qorMatrix_Product(flip, negatives), D3DMATRIX(flip * negatives), D3DMATRIX(both)}) {
    EXPECT_EQ(m._11, 0.0f);
    EXPECT_FALSE(std::signbit(m._11)) << "the sum of -0 products starts from +0";
  }
}

TEST(D3DXMath, AxisRotation) {
  // 120° about (1, 1, 1) cycles the axes: x → y → z → x.
  D3DXVECTOR3 axis(1, 1, 1), x(1, 0, 0), out;
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, 2 * kPi / 3);
  EXPECT_TRUE(VecNear(*D3DXVec3TransformNormal(&out, &x, &m), 0, 1, 0));
  // About y by a: (1, 0, 0) → (cos a, 0, −sin a), as RotationY.
  D3DXVECTOR3 yAxis(0, 2, 0);
  D3DXMATRIX ry, ry2;
  D3DXMatrixRotationAxis(&ry, &yAxis, 0.3f);
  D3DXMatrixRotationY(&ry2, 0.3f);
  EXPECT_TRUE(MatrixNear(ry, {ry2._11, ry2._12, ry2._13, ry2._14, ry2._21, ry2._22, ry2._23, ry2._24, ry2._31,
                              ry2._32, ry2._33, ry2._34, ry2._41, ry2._42, ry2._43, ry2._44}));
  EXPECT_TRUE(VecNear(*D3DXVec3TransformNormal(&out, &x, &ry), std::cos(0.3f), 0, -std::sin(0.3f)));
  // A quaternion for the same rotation gives the same matrix.
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, 2 * kPi / 3);
  EXPECT_NEAR(q.w, 0.5f, kEps);
  EXPECT_NEAR(q.x, 0.5f, kEps);
  D3DXMATRIX mq;
  D3DXMatrixRotationQuaternion(&mq, &q);
  EXPECT_TRUE(MatrixNear(mq, {m._11, m._12, m._13, m._14, m._21, m._22, m._23, m._24, m._31, m._32, m._33, m._34,
                              m._41, m._42, m._43, m._44}));
  // Yaw, pitch, roll: roll first, then pitch, then yaw.
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, kPi / 2, 0, kPi / 2);
  EXPECT_TRUE(VecNear(*D3DXVec3TransformNormal(&out, &x, &ypr), 0, 1, 0));  // roll takes x to y, yaw keeps y
}

TEST(D3DXMath, QuaternionSlerp) {
  D3DXVECTOR3 z(0, 0, 1);
  D3DXQUATERNION a, b, h;
  D3DXQuaternionIdentity(&a);
  D3DXQuaternionRotationAxis(&b, &z, kPi / 2);
  D3DXQuaternionSlerp(&h, &a, &b, 0.5f);
  // Halfway: 45° about z.
  EXPECT_NEAR(h.z, std::sin(kPi / 8), kEps);
  EXPECT_NEAR(h.w, std::cos(kPi / 8), kEps);
  D3DXQuaternionSlerp(&h, &a, &b, 0.0f);
  EXPECT_NEAR(h.w, 1.0f, kEps);
  D3DXQuaternionSlerp(&h, &a, &b, 1.0f);
  EXPECT_NEAR(h.z, b.z, kEps);
  // The shorter arc: −b is the same rotation; halfway is still 45°.
  D3DXQUATERNION nb(-b.x, -b.y, -b.z, -b.w);
  D3DXQuaternionSlerp(&h, &a, &nb, 0.5f);
  EXPECT_NEAR(std::fabs(h.z), std::sin(kPi / 8), kEps);
  EXPECT_NEAR(std::fabs(h.w), std::cos(kPi / 8), kEps);
  // Multiply: a quarter turn twice is a half turn (x → −x).
  D3DXQUATERNION two;
  D3DXQuaternionMultiply(&two, &b, &b);
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &two);
  D3DXVECTOR3 x(1, 0, 0), out;
  EXPECT_TRUE(VecNear(*D3DXVec3TransformNormal(&out, &x, &m), -1, 0, 0));
}

TEST(D3DXMath, TransformCoordAndNormal) {
  D3DXMATRIX t, persp;
  D3DXMatrixTranslation(&t, 10, 20, 30);
  D3DXVECTOR3 p(1, 2, 3), out;
  EXPECT_TRUE(VecNear(*D3DXVec3TransformCoord(&out, &p, &t), 11, 22, 33));
  EXPECT_TRUE(VecNear(*D3DXVec3TransformNormal(&out, &p, &t), 1, 2, 3));  // no translation
  // Coordinates divide by w: a matrix putting w = 2.
  D3DXMatrixIdentity(&persp);
  persp._44 = 2;
  EXPECT_TRUE(VecNear(*D3DXVec3TransformCoord(&out, &p, &persp), 0.5f, 1, 1.5f));
  D3DXVECTOR4 v4;
  D3DXVec3Transform(&v4, &p, &t);
  EXPECT_FLOAT_EQ(v4.w, 1.0f);
  EXPECT_FLOAT_EQ(v4.x, 11.0f);
  // Cross, dot, normalise, lerp.
  D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0), c;
  EXPECT_TRUE(VecNear(*D3DXVec3Cross(&c, &a, &b), 0, 0, 1));
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 0.0f);
  D3DXVECTOR3 big(3, 4, 0);
  EXPECT_TRUE(VecNear(*D3DXVec3Normalize(&c, &big), 0.6f, 0.8f, 0));
  D3DXVECTOR3 zero(0, 0, 0);
  EXPECT_TRUE(VecNear(*D3DXVec3Normalize(&c, &zero), 0, 0, 0));
  EXPECT_TRUE(VecNear(*D3DXVec3Lerp(&c, &a, &big, 0.5f), 2, 2, 0));
  D3DXMATRIX tr;
  D3DXMatrixTranspose(&tr, &t);
  EXPECT_FLOAT_EQ(tr._14, 10.0f);
}

TEST(D3DXMath, MatrixStack) {
  ID3DXMatrixStack* s = nullptr;
  ASSERT_EQ(D3DXCreateMatrixStack(0, &s), S_OK);
  EXPECT_TRUE(D3DXMatrixIsIdentity(s->GetTop()));
  EXPECT_EQ(s->GetDepth(), 1u);
  s->Translate(1, 0, 0);  // top = top × T
  ASSERT_EQ(s->Push(), S_OK);
  EXPECT_EQ(s->RotateAxis(nullptr, 0), E_POINTER);
  D3DXVECTOR3 z(0, 0, 1);
  // Local: rotate before the translation already on the stack.
  s->RotateAxisLocal(&z, kPi / 2);
  D3DXVECTOR3 x(1, 0, 0), out;
  D3DXVec3TransformCoord(&out, &x, s->GetTop());
  EXPECT_TRUE(VecNear(out, 1, 1, 0));  // (1,0,0) → rotated (0,1,0) → translated (1,1,0)
  // World: rotate after the translation.
  s->LoadIdentity();
  s->Translate(1, 0, 0);
  s->RotateAxis(&z, kPi / 2);
  D3DXVec3TransformCoord(&out, &x, s->GetTop());
  EXPECT_TRUE(VecNear(out, 0, 2, 0));  // (2,0,0) rotated → (0,2,0)
  EXPECT_EQ(s->GetDepth(), 2u);
  ASSERT_EQ(s->Pop(), S_OK);
  D3DXVec3TransformCoord(&out, &x, s->GetTop());
  EXPECT_TRUE(VecNear(out, 2, 0, 0));  // back to the translation alone
  EXPECT_EQ(s->Pop(), E_FAIL);         // the last matrix stays
  D3DXMATRIX sc;
  D3DXMatrixScaling(&sc, 3, 3, 3);
  s->MultMatrixLocal(&sc);  // scale first, then translate
  D3DXVec3TransformCoord(&out, &x, s->GetTop());
  EXPECT_TRUE(VecNear(out, 4, 0, 0));
  EXPECT_EQ(s->Release(), 0u);
}

TEST(D3DXMath, ColourConversions) {
  D3DXCOLOR c(0xFF8040C0);
  EXPECT_NEAR(c.r, 128 / 255.0f, 1e-6f);
  EXPECT_NEAR(c.b, 192 / 255.0f, 1e-6f);
  EXPECT_EQ(D3DCOLOR(c), 0xFF8040C0u);
  D3DXCOLOR over(2.0f, -1.0f, 0.5f, 1.0f);
  EXPECT_EQ(D3DCOLOR(over), 0xFFFF0080u);
  D3DXCOLOR a(0, 0, 0, 0), b(1, 1, 1, 1), m;
  D3DXColorLerp(&m, &a, &b, 0.25f);
  EXPECT_FLOAT_EQ(m.g, 0.25f);
}
