// Terrain frames along a scripted camera path over a builder-made terrain
// (terraingen: 1,025 x 1,025 samples over 1,024 units in 16 x 16 cells, water,
// a closed road, fog) with 10,000 user-object instances, each frame beside raw
// GL drawing the same visible cells' triangles (ground, road pieces, water)
// from buffer objects, in the same run, with the same pixel work: the same
// compressed cell textures, blending, and fog ramp looked up per pixel on the
// fogged cells. One lap of the path is drawn by both before the timing
// starts, so the first frame's texture building and the rasteriser's shader
// compiles stay out of it. "vs_raw" is the raw frame time over the terrain
// frame time (higher is better; the goal is at least 1 / 1.3 = 0.77); p50 and
// p95 of both; the frame's cells, vertices, faces and draw calls from the
// device counters; "picture_difference", the mean difference per colour
// channel (0..255) between the two paths' pictures, shows that they draw the
// same thing.
// Run headless: SDL_VIDEODRIVER=offscreen QOR_HEADLESS=1 qorTerrainRenderBench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "qor/utils/degrees.h"
#include "support/temp_folder.h"
#include "support/test_device.h"
#include "terrain/builder_terrain.h"

namespace {

using namespace terraintest;

constexpr int kW = 320, kH = 240;
constexpr int kInstances = 10000, kSteps = 48;

double Nanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

int g_userDraws = 0;
void CountUser(TerrainObjectInstance) { ++g_userDraws; }

// A road piece's arrays as the terrain holds them.
struct Piece {
  int vertexCount = 0, indexCount = 0;
  const void* vertices = nullptr;
  const unsigned short* indices = nullptr;
  bool Drawable() const { return vertexCount > 0 && indexCount > 0 && vertices && indices; }
};
// What the raw frame needs of a piece.
struct PieceCounts {
  int vertexCount, indexCount;
  bool drawable;
};

struct Scene {
  qortest::WindowDevice device;
  std::filesystem::path dir;
  TerrainHandle handle = nullptr;
  int cellCount = 0, texCellCount = 0;
  // Each cell's arrays and counts, read once through the test hooks.
  std::vector<qorTerrainTestGeometry> geometry;
  float fogMatrix[16] = {};
  // The last terrain frame's visible cells in its order, with the marks it gave them.
  struct Visible {
    int cell, fogged, waterOnLine;
  };
  std::vector<int> visibleIndices;
  std::vector<Visible> visible;
  int visibleCount = 0;
  std::vector<GLuint> cellVbo, cellIbo, waterVbo, waterIbo, textures;
  // The road pieces' buffer pairs, in the order of each cell's piece list.
  std::vector<GLuint> pieceVbo, pieceIbo;
  GLuint ramps[2] = {};  // fog ramps: the ground's colour, white
  std::vector<size_t> firstPiece;  // per cell: index of its first piece
  std::vector<PieceCounts> pieceCounts;
  bool ok = false;

  Scene() {
    if (!device.Open(kW, kH)) return;
    qor3DAPI_Initialize();
    qorTerrain_Initialize();
    dir = qortest::MakeTempFolder("qorterrainrender_");
    std::string path = (dir / "bench.qorTerrain").string();
    if (!GenerateBuilderTerrain(path)) return;
    HANDLE f = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE || FAILED(qorTerrain_Read(f, &handle))) return;
    qorCloseHandle(f);
    qorTerrain_SelectTerrain(handle);
    qorTerrainTestFrameSettings settings{};
    qorTerrainTestRenderState rs{};
    if (FAILED(qorTerrainTest_GetFrameSettings(&settings)) || FAILED(qorTerrainTest_RenderState(&rs))) return;
    settings.cellFogDistance = settings.fogStart - settings.cellRadius;
    settings.waterSubdivision = 1;
    qorTerrainTest_SetFrameSettings(&settings);
    std::copy(settings.fogMatrix, settings.fogMatrix + 16, fogMatrix);
    cellCount = rs.cellCount, texCellCount = rs.texCellCount;
    geometry.resize(size_t(cellCount));
    visibleIndices.resize(size_t(cellCount));
    visible.resize(size_t(cellCount));
    for (int c = 0; c < cellCount; ++c)
      if (FAILED(qorTerrainTest_CellGeometry(c, &geometry[size_t(c)]))) return;
    // 10,000 user instances on a jittered lattice over the whole terrain.
    std::vector<D3DMATRIX> at(kInstances);
    for (int i = 0; i < kInstances; ++i) {
      float x = float(i % 100) * 10.24f - 507.0f + float((i * 7) % 5), z = float(i / 100) * 10.24f - 507.0f;
      at[size_t(i)] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 1.5f, z, 1};
    }
    qorTerrain_CreateUsers("crowd", "bench", nullptr, kInstances, at.data(), nullptr);
    void* crowd = qorTerrainTest_FindObject("crowd");
    qorTerrain_SetupUserObjectRenderer(crowd, nullptr, CountUser, nullptr);
    // The raw path's copies: one buffer pair per cell, one texture per texture cell.
    cellVbo.resize(size_t(cellCount));
    cellIbo.resize(size_t(cellCount));
    glGenBuffers(GLsizei(cellVbo.size()), cellVbo.data());
    glGenBuffers(GLsizei(cellIbo.size()), cellIbo.data());
    for (int c = 0; c < cellCount; ++c) {
      const qorTerrainTestGeometry& g = geometry[size_t(c)];
      qorTerrainTestCell cell{};
      if (FAILED(qorTerrainTest_CellState(c, &cell))) return;
      glBindBuffer(GL_ARRAY_BUFFER, cellVbo[size_t(c)]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cell.vertexCount) * 36, g.groundVertices, GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cellIbo[size_t(c)]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(g.groundIndexCount) * 2, g.groundIndices, GL_STATIC_DRAW);
    }
    // The water surfaces too: one more buffer pair per cell, empty for a dry cell.
    waterVbo.resize(size_t(cellCount));
    waterIbo.resize(size_t(cellCount));
    glGenBuffers(GLsizei(waterVbo.size()), waterVbo.data());
    glGenBuffers(GLsizei(waterIbo.size()), waterIbo.data());
    for (int c = 0; c < cellCount; ++c) {
      const qorTerrainTestGeometry& g = geometry[size_t(c)];
      if (g.waterVertexCount <= 0 || !g.waterIndices) continue;
      glBindBuffer(GL_ARRAY_BUFFER, waterVbo[size_t(c)]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g.waterVertexCount) * 28, g.waterVertices, GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, waterIbo[size_t(c)]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(g.waterIndexCount) * 2, g.waterIndices, GL_STATIC_DRAW);
    }
    // The road pieces: one buffer pair each, found through the cell's first.
    firstPiece.resize(size_t(cellCount) + 1);
    std::vector<Piece> pieces;
    for (int c = 0; c < cellCount; ++c) {
      firstPiece[size_t(c)] = pieces.size();
      for (int k = 0; k < geometry[size_t(c)].roadPieces; ++k) {
        Piece p;
        if (FAILED(qorTerrainTest_RoadPieceGeometry(c, k, &p.vertexCount, &p.indexCount, &p.vertices, &p.indices)))
          return;
        pieces.push_back(p);
      }
    }
    firstPiece.back() = pieces.size();
    pieceCounts.clear();
    for (const Piece& p : pieces) pieceCounts.push_back({p.vertexCount, p.indexCount, p.Drawable()});
    pieceVbo.resize(pieces.size());
    pieceIbo.resize(pieces.size());
    if (!pieces.empty()) {
      glGenBuffers(GLsizei(pieces.size()), pieceVbo.data());
      glGenBuffers(GLsizei(pieces.size()), pieceIbo.data());
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      const Piece& piece = pieces[k];
      if (!piece.Drawable()) continue;
      glBindBuffer(GL_ARRAY_BUFFER, pieceVbo[k]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(piece.vertexCount) * 36, piece.vertices, GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pieceIbo[k]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(piece.indexCount) * 2, piece.indices, GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // The fog ramps: the distance ahead and aside looked up per pixel, in the
    // fog colour for the ground and in white for the roads over it.
    const float f0 = settings.fogStartFraction;
    const int fogRgb[2][3] = {{int(float(settings.fogColour[0]) * 0.945f), int(float(settings.fogColour[1]) * 0.945f),
                               int(float(settings.fogColour[2]) * 0.945f)},
                              {255, 255, 255}};
    glGenTextures(2, ramps);
    std::vector<uint32_t> texels(128 * 128);
    for (int k = 0; k < 2; ++k) {
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
          texels[size_t(y * 128 + x)] =
              qorTerrainTest_FogRampTexel(x, y, f0, fogRgb[k][0], fogRgb[k][1], fogRgb[k][2]);
      glBindTexture(GL_TEXTURE_2D, ramps[k]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 128, 128, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    ok = true;
  }
  ~Scene() {
    if (!cellVbo.empty()) glDeleteBuffers(GLsizei(cellVbo.size()), cellVbo.data());
    if (!cellIbo.empty()) glDeleteBuffers(GLsizei(cellIbo.size()), cellIbo.data());
    if (!waterVbo.empty()) glDeleteBuffers(GLsizei(waterVbo.size()), waterVbo.data());
    if (!waterIbo.empty()) glDeleteBuffers(GLsizei(waterIbo.size()), waterIbo.data());
    if (!pieceVbo.empty()) glDeleteBuffers(GLsizei(pieceVbo.size()), pieceVbo.data());
    if (!pieceIbo.empty()) glDeleteBuffers(GLsizei(pieceIbo.size()), pieceIbo.data());
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
    if (ramps[0]) glDeleteTextures(2, ramps);
    if (handle) qorTerrain_CloseHandle(handle);
    qorTerrain_Finalize();
    qor3DAPI_Finalize();
    device.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The raw path's copies of the cell textures: the terrain makes them on its
  // first frame (compressed, with their mip levels); each level's blocks are
  // handed to GL as they are, so both paths sample the same texels.
  bool CopyCellTextures() {
    if (!textures.empty()) return true;
    qorTerrainTestRenderState rs{};
    if (FAILED(qorTerrainTest_RenderState(&rs)) || !rs.cellTexturesCreated) return false;
    textures.resize(size_t(texCellCount));
    glGenTextures(GLsizei(textures.size()), textures.data());
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    bool copied = true;
    for (int i = 0; i < texCellCount; ++i) {
      auto* level = static_cast<IDirectDrawSurface7*>(qorTerrainTest_CellTexture(i));
      if (!level) continue;
      glBindTexture(GL_TEXTURE_2D, textures[size_t(i)]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      level->AddRef();
      GLint levels = 0;
      while (level) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        if (FAILED(level->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) break;
        const bool dxt1 = (d.ddpfPixelFormat.dwFlags & DDPF_FOURCC) && d.ddpfPixelFormat.dwFourCC == FOURCC_DXT1;
        const GLsizei bytes = GLsizei(std::max(1u, (d.dwWidth + 3) / 4) * std::max(1u, (d.dwHeight + 3) / 4) * 8);
        if (dxt1)
          glCompressedTexImage2D(GL_TEXTURE_2D, levels++, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GLsizei(d.dwWidth),
                                 GLsizei(d.dwHeight), 0, bytes, d.lpSurface);
        copied = copied && dxt1;
        level->Unlock(nullptr);
        DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
        IDirectDrawSurface7* next = nullptr;
        if (FAILED(level->GetAttachedSurface(&caps, &next))) next = nullptr;
        level->Release();
        level = next;
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, std::max(0, levels - 1));
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return copied;
  }

  // Camera step i of a loop around the terrain, looking across it.
  D3DXMATRIX view, projection;
  void Camera(int i) {
    float a = float(i) / kSteps * 6.2831853f;
    D3DXVECTOR3 eye(300 * std::cos(a), 110, 300 * std::sin(a)), at(-100 * std::sin(a), 20, 100 * std::cos(a)),
        up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 45.0f * kDegreesToRadians, float(kW) / kH, 0.5f, 500.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    qorTerrain_LoadViewMatrix(&view);
  }

  double objectNanos = 0;  // time of the object passes, summed over frames
  void TerrainFrame(bool objects) {
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    // The test terrain's triangles face either way, as the raw path draws them.
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    qorTerrain_Render();
    if (!objects) return;
    double t0 = Nanos();
    qorTerrain_RenderTObjects();
    objectNanos += Nanos() - t0;
  }
  void EndFrame() {
    g_pD3DDev->EndScene();
    glFinish();
  }

  // The same visible cells drawn with plain GL from buffer objects, with the
  // pixel work the terrain frame does: each cell's ground textured, coloured
  // and blended, with the fog ramp looked up on unit 1 where the cell is
  // fogged; its road pieces and then the water, untextured as the terrain
  // frame draws them while the builder's road and water texture files are
  // not there (a stage without a texture reads white).
  int rawDraws = 0;  // draws of the last raw frame
  // Position, colour and first coordinate pair of the bound 36-byte vertices.
  static void GroundPointers() {
    glVertexPointer(3, GL_FLOAT, 36, nullptr);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 36, reinterpret_cast<void*>(12));
    glTexCoordPointer(2, GL_FLOAT, 36, reinterpret_cast<void*>(20));
  }
  // What the raw frame reads of the terrain frame just drawn: its visible
  // cells and their marks (read outside the timing, as the raw path would
  // hold them in its own memory).
  void ReadFrameState() {
    visibleCount = 0;
    if (FAILED(qorTerrainTest_VisibleCells(visibleIndices.data(), cellCount, &visibleCount))) return;
    visibleCount = std::min(visibleCount, cellCount);
    for (int i = 0; i < visibleCount; ++i) {
      qorTerrainTestCell cell{};
      qorTerrainTest_CellState(visibleIndices[size_t(i)], &cell);
      visible[size_t(i)] = {visibleIndices[size_t(i)], cell.fogged, cell.waterOnLine};
    }
  }
  void RawFrame() {
    ReadFrameState();
    DrawRaw();
  }
  void DrawRaw() {
    rawDraws = 0;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view, &projection);
    glLoadMatrixf(&m._11);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Unit 1 looks the fog ramp up by camera-space position: the world
    // position through the view and the fog matrix (x aside, z ahead).
    D3DXMATRIX fog(fogMatrix), viewFog;
    fog._32 = std::fabs(fog._32);
    fog._14 = fog._24 = fog._34 = 0, fog._44 = 1;
    D3DXMatrixMultiply(&viewFog, &view, &fog);
    glActiveTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float planes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    for (int k = 0; k < 3; ++k) {
      glTexGeni(coords[k], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      glTexGenfv(coords[k], GL_OBJECT_PLANE, planes[k]);
    }
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadMatrixf(&viewFog._11);
    glMatrixMode(GL_MODELVIEW);
    auto unit = [](GLenum u, bool on) {
      glActiveTexture(u);
      if (on)
        glEnable(GL_TEXTURE_2D);
      else
        glDisable(GL_TEXTURE_2D);
    };
    auto fogStage = [&](int ramp) {  // ramp < 0: unit 1 off
      unit(GL_TEXTURE1, ramp >= 0);
      if (ramp >= 0) {
        glBindTexture(GL_TEXTURE_2D, ramps[ramp]);
        glEnable(GL_TEXTURE_GEN_S), glEnable(GL_TEXTURE_GEN_T), glEnable(GL_TEXTURE_GEN_R);
      } else {
        glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
      }
      glActiveTexture(GL_TEXTURE0);
    };
    for (int i = 0; i < visibleCount; ++i) {
      const Visible& cell = visible[size_t(i)];
      const int c = cell.cell;
      const qorTerrainTestGeometry& g = geometry[size_t(c)];
      // A cell's fogged mark is the one the terrain frame just gave it for
      // this camera.
      fogStage(cell.fogged ? 0 : -1);
      unit(GL_TEXTURE0, true);
      glBindTexture(GL_TEXTURE_2D, g.texIndex >= 0 ? textures[size_t(g.texIndex)] : 0);
      glBindBuffer(GL_ARRAY_BUFFER, cellVbo[size_t(c)]);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cellIbo[size_t(c)]);
      GroundPointers();
      // The ground's reflected triangles (last in the lists) are drawn only
      // where water is in sight, as the terrain frame does; reflections stay on.
      const bool reflected = cell.waterOnLine != 0;
      const int32_t n = reflected ? g.drawVertexCount : g.drawVertexCount - g.reflectionVertexCount;
      int32_t indices = reflected ? g.groundIndexCount : g.groundIndexCount - g.reflectionIndexCount;
      indices -= indices % 3;
      if (n > 0 && indices > 0) {
        glDrawRangeElements(GL_TRIANGLES, 0, GLuint(n - 1), GLsizei(indices), GL_UNSIGNED_SHORT, nullptr);
        ++rawDraws;
      }
      if (g.roadPieces == 0) continue;
      fogStage(cell.fogged ? 1 : -1);
      unit(GL_TEXTURE0, false);
      for (size_t k = firstPiece[size_t(c)]; k < firstPiece[size_t(c) + 1]; ++k) {
        const PieceCounts& piece = pieceCounts[k];
        if (!piece.drawable) continue;
        glBindBuffer(GL_ARRAY_BUFFER, pieceVbo[k]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pieceIbo[k]);
        GroundPointers();
        glDrawRangeElements(GL_TRIANGLES, 0, GLuint(piece.vertexCount - 1), GLsizei(piece.indexCount),
                            GL_UNSIGNED_SHORT, nullptr);
        ++rawDraws;
      }
    }
    // Then the visible water surfaces over the ground.
    fogStage(-1);
    unit(GL_TEXTURE0, false);
    for (int i = 0; i < visibleCount; ++i) {
      const int c = visible[size_t(i)].cell;
      const qorTerrainTestGeometry& h = geometry[size_t(c)];
      if (h.waterVertexCount <= 0 || !h.waterIndices) continue;
      glBindBuffer(GL_ARRAY_BUFFER, waterVbo[size_t(c)]);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, waterIbo[size_t(c)]);
      glVertexPointer(3, GL_FLOAT, 28, nullptr);
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 28, reinterpret_cast<void*>(12));
      glTexCoordPointer(2, GL_FLOAT, 28, reinterpret_cast<void*>(20));
      glDrawRangeElements(GL_TRIANGLES, 0, GLuint(h.waterVertexCount - 1), GLsizei(h.waterIndexCount),
                          GL_UNSIGNED_SHORT, nullptr);
      ++rawDraws;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE1);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glFinish();
  }
};

Scene& GetScene() {
  static Scene s;
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(p * double(v.size() - 1))];
}

void BM_TerrainCameraPath(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("no device or terrain");
    return;
  }
  // One untimed lap: textures, buffers and shaders are made on first use.
  for (int i = 0; i < kSteps; ++i) {
    s.Camera(i);
    s.TerrainFrame(state.range(0) != 0);
    s.EndFrame();
    if (!s.CopyCellTextures()) {
      state.SkipWithError("the cell textures are not DXT1 as expected");
      return;
    }
    s.RawFrame();
  }
  std::vector<double> ours, raw;
  double cells = 0, vertices = 0, faces = 0, draws = 0, rawDraws = 0, instances = 0;
  int step = 0;
  s.objectNanos = 0;
  for (auto _ : state) {
    s.Camera(step++ % kSteps);
    g_userDraws = 0;
    double t0 = Nanos();
    s.TerrainFrame(state.range(0) != 0);
    QorDeviceCounters counters = qortest::FrameCounters();
    s.EndFrame();
    s.ReadFrameState();
    double t1 = Nanos();
    s.DrawRaw();
    double t2 = Nanos();
    ours.push_back(t1 - t0);
    raw.push_back(t2 - t1);
    cells += s.visibleCount;
    draws += counters.drawCalls;
    rawDraws += s.rawDraws;
    instances += g_userDraws;
    for (int i = 0; i < s.visibleCount; ++i) {
      const qorTerrainTestGeometry& g = s.geometry[size_t(s.visible[size_t(i)].cell)];
      vertices += g.drawVertexCount;
      faces += g.groundFaceCount;
    }
  }
  // Both paths must draw the same picture: the mean difference per colour
  // channel (0..255) between the two frames, over the path's camera steps.
  double difference = 0;
  std::vector<uint8_t> a(size_t(kW) * kH * 4), b(a.size());
  for (int i = 0; i < kSteps; i += 4) {
    s.Camera(i);
    s.TerrainFrame(state.range(0) != 0);
    s.EndFrame();
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    s.RawFrame();
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k)
      if (k % 4 != 3) sum += std::abs(int(a[k]) - int(b[k]));
    difference += sum / (double(kW) * kH * 3) / (kSteps / 4);
  }
  const double n = double(state.iterations());
  double oursSum = 0, rawSum = 0;
  for (double v : ours) oursSum += v;
  for (double v : raw) rawSum += v;
  state.counters["ms/frame"] = oursSum / n / 1e6;
  state.counters["objects_ms/frame"] = s.objectNanos / n / 1e6;
  state.counters["raw_ms/frame"] = rawSum / n / 1e6;
  state.counters["p50_ms"] = Percentile(ours, 0.5) / 1e6;
  state.counters["p95_ms"] = Percentile(ours, 0.95) / 1e6;
  state.counters["raw_p50_ms"] = Percentile(raw, 0.5) / 1e6;
  state.counters["raw_p95_ms"] = Percentile(raw, 0.95) / 1e6;
  state.counters["vs_raw"] = rawSum / oursSum;
  state.counters["picture_difference"] = difference;
  state.counters["cells/frame"] = cells / n;
  state.counters["vertices/frame"] = vertices / n;
  state.counters["faces/frame"] = faces / n;
  state.counters["draws/frame"] = draws / n;
  state.counters["raw_draws/frame"] = rawDraws / n;
  state.counters["instances/frame"] = instances / n;
}
// Argument 1: the terrain objects' passes too; 0: the cell passes alone.
BENCHMARK(BM_TerrainCameraPath)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20 * kSteps);

}  // namespace

BENCHMARK_MAIN();
