// Irrlicht 1.8's terrain scene node as the terrain-frame benchmark's peer.
// The node is made as Irrlicht's own terrain example makes it: patches of 17
// samples, 5 levels of detail, no lighting, one texture stretched over the
// whole terrain, mip-mapped and bilinearly filtered.
#include <irrlicht.h>
// X11's macros (Bool, ...) clash with Irrlicht's headers: after them.
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstring>

#include "terrain/terrain_frame_peer.h"

namespace qorbench {

using namespace irr;

// Hands height fields and camera views to Irrlicht and draws them in its own window. Open must
// succeed first: it fills the pointers below, and while they are null the other methods do nothing
// or return a failure value or zero. AddTerrain converts a field and its picture to the node's
// layout and returns an index into nodes; the node stays hidden until Show picks it. Frame then
// draws through the shared camera, and Triangles reads the count afterwards. Only the device is
// dropped at the end, since it owns the driver, scene and nodes.
struct TerrainPeer::Impl {
  IrrlichtDevice* device = nullptr;
  video::IVideoDriver* driver = nullptr;
  scene::ISceneManager* scene = nullptr;
  scene::ICameraSceneNode* camera = nullptr;
  std::vector<scene::ITerrainSceneNode*> nodes;
  int width = 0, height = 0;
};

TerrainPeer::TerrainPeer() : impl_(new Impl) {}

TerrainPeer::~TerrainPeer() {
  if (impl_->device) {
    // Irrlicht frees its GL objects while closing, so its own context has to be current, not the
    // one the benchmark used last.
    MakeCurrent();
    impl_->device->closeDevice();
    impl_->device->run();
    impl_->device->drop();
  }
  delete impl_;
}

bool TerrainPeer::Open(int width, int height) {
  SIrrlichtCreationParameters p;
  p.DriverType = video::EDT_OPENGL;
  p.WindowSize = core::dimension2d<u32>(u32(width), u32(height));
  p.Bits = 16;
  p.ZBufferBits = 16;
  p.Fullscreen = false;
  p.Vsync = false;
  p.Stencilbuffer = false;
  impl_->device = createDeviceEx(p);
  if (!impl_->device) return false;
  impl_->device->getLogger()->setLogLevel(ELL_ERROR);
  impl_->driver = impl_->device->getVideoDriver();
  impl_->scene = impl_->device->getSceneManager();
  // Both flags act on textures created later, so they must be set before AddTerrain makes one.
  impl_->driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
  impl_->driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
  impl_->camera = impl_->scene->addCameraSceneNode();
  impl_->width = width, impl_->height = height;
  return true;
}

int TerrainPeer::AddTerrain(const std::vector<uint16_t>& field, int samples, float spacing, float minHeight,
                            float maxHeight, const std::vector<uint8_t>& rgb, int texels) {
  if (!impl_->device) return -1;
  MakeCurrent();
  // The node reads its raw heights column by column (x outer, z inner) and
  // keeps a 16-bit sample as value / 256.
  std::vector<uint16_t> raw(size_t(samples) * size_t(samples));
  // Transposes the row = z input: with 3 samples, x = 2, z = 0 moves from field[2] to raw[6].
  for (int x = 0; x < samples; ++x)
    for (int z = 0; z < samples; ++z) raw[size_t(x) * size_t(samples) + size_t(z)] = field[size_t(z) * size_t(samples) + size_t(x)];
  const float half = 0.5f * spacing * float(samples - 1);
  // Undoes the division by 256: for heights 0 to 100 the scale is about 0.3906, and 65535 / 256 ×
  // 0.3906 gives 100 again.
  const float yScale = (maxHeight - minHeight) / 65535.0f * 256.0f;
  // The last argument keeps a node that has no height map yet; without it the null file would
  // yield no node. The heights are loaded below.
  scene::ITerrainSceneNode* node = impl_->scene->addTerrainSceneNode(
      static_cast<io::IReadFile*>(nullptr), nullptr, -1, core::vector3df(-half, minHeight, -half),
      core::vector3df(0, 0, 0), core::vector3df(spacing, yScale, spacing), video::SColor(255, 255, 255, 255), 5,
      scene::ETPS_17, 0, true);
  if (!node) return -1;
  // The file only borrows raw's memory (false: don't delete it), so raw must outlive the load. The
  // length is in bytes, two per sample.
  io::IReadFile* file = impl_->device->getFileSystem()->createMemoryReadFile(
      raw.data(), s32(raw.size() * 2), "heights.raw", false);
  const bool loaded = node->loadHeightMapRAW(file, 16, false, false, samples);
  file->drop();
  if (!loaded) {
    node->remove();
    return -1;
  }
  // The texture runs with x against the node's u (it stores 1 - x as u), and
  // with z along v: mirror the columns.
  std::vector<uint8_t> mirrored(rgb.size());
  // With 4 texels a row, column 0 takes source column 3.
  for (int row = 0; row < texels; ++row)
    for (int col = 0; col < texels; ++col)
      std::memcpy(&mirrored[(size_t(row) * size_t(texels) + size_t(col)) * 3],
                  &rgb[(size_t(row) * size_t(texels) + size_t(texels - 1 - col)) * 3], 3);
  // Irrlicht's R8G8B8 images hold red first.
  video::IImage* image = impl_->driver->createImageFromData(
      video::ECF_R8G8B8, core::dimension2d<u32>(u32(texels), u32(texels)), mirrored.data(), false, false);
  video::ITexture* texture = impl_->driver->addTexture("terrain", image);
  image->drop();
  node->setMaterialFlag(video::EMF_LIGHTING, false);
  node->setMaterialTexture(0, texture);
  node->scaleTexture(1.0f, 0.0f);
  node->setVisible(false);
  // Nodes are never taken out of this list, so a slot stays valid for the peer's lifetime.
  impl_->nodes.push_back(node);
  return int(impl_->nodes.size()) - 1;
}

// An unknown slot gives 0, which can't be told from real ground at height 0.
float TerrainPeer::Height(int slot, float x, float z) const {
  if (slot < 0 || size_t(slot) >= impl_->nodes.size()) return 0;
  return impl_->nodes[size_t(slot)]->getHeight(x, z);
}

// A slot that matches no node, such as -1, hides them all.
void TerrainPeer::Show(int slot) {
  for (size_t i = 0; i < impl_->nodes.size(); ++i) impl_->nodes[i]->setVisible(int(i) == slot);
}

void TerrainPeer::MakeCurrent() {
  if (!impl_->driver) return;
  const video::SExposedVideoData& d = impl_->driver->getExposedVideoData();
  glXMakeCurrent(static_cast<Display*>(d.OpenGLLinux.X11Display), GLXDrawable(d.OpenGLLinux.X11Window),
                 static_cast<GLXContext>(d.OpenGLLinux.X11Context));
}

// Doesn't switch contexts itself: call MakeCurrent first if another context was in use.
void TerrainPeer::Frame(const PeerView& v, std::vector<uint8_t>* picture) {
  if (!impl_->device) return;
  impl_->device->run();
  impl_->camera->setPosition(core::vector3df(v.eye[0], v.eye[1], v.eye[2]));
  impl_->camera->setTarget(core::vector3df(v.target[0], v.target[1], v.target[2]));
  impl_->camera->setFOV(v.fovRadians);
  impl_->camera->setAspectRatio(v.aspect);
  impl_->camera->setNearValue(v.nearPlane);
  impl_->camera->setFarValue(v.farPlane);
  impl_->driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
  impl_->scene->drawAll();
  // Read before endScene, which swaps the buffers and leaves the back buffer undefined. Four bytes
  // a pixel keep rows free of padding under GL's default pack alignment.
  if (picture) {
    picture->resize(size_t(impl_->width) * size_t(impl_->height) * 4);
    glReadPixels(0, 0, impl_->width, impl_->height, GL_RGBA, GL_UNSIGNED_BYTE, picture->data());
  }
  impl_->driver->endScene();
}

uint32_t TerrainPeer::Triangles() const { return impl_->driver ? impl_->driver->getPrimitiveCountDrawn(0) : 0; }

}  // namespace qorbench
