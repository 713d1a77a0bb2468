#pragma once
// Sample models of the tests, described field by field.
#include "model/model_file_writer.h"

namespace modeltest {

// A model that uses every record of the file: texture folders, a material with
// render states, key tracks and two maps, a plain material, a hierarchy of a
// keyed mesh with a dummy and a flare below it, a particle holder, and a
// morphing mesh of two subsets.
inline Model RichModel() {
  Model m;
  m.name = "rich";
  m.blob = "textures\\;models\\;";
  Material a;
  a.name = "keyed";
  a.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  a.renderStates = {{27, 1, 0}, {19, 5, 0}, {20, 6, 0}};
  a.keyTracks = 1;
  a.colorKeys[0] = {{0, 1, 0, 0, 1}, {2, 0, 0, 1, 1}};
  a.opacityKeys = {{0, 1}, {1, 0.5f}};
  a.selfIllumKeys = {{0, 0.25f}};
  Map map;
  map.frames = {"a.tga", "b.tga", "c.tga"};
  map.frameRate = 4;
  map.stageStates = {{1, 4, 0}, {2, 2, 0}};
  map.scrolling = 1;
  map.uSpeed = 0.5f;
  a.maps.push_back(map);
  Map still;
  still.frames = {"still.bmp"};
  still.matrixFlag = 1;
  still.matrix = Translation(0.25f, 0.5f, 0);
  a.maps.push_back(still);
  m.materials.push_back(a);
  Material b;
  b.name = "plain";
  b.diffuse = {0.2f, 0.4f, 0.6f, 0.8f};
  m.materials.push_back(b);

  Node root = MeshOf("Root", {Box(-1, -1, -1, 1, 1, 1, 0)}, 0, Translation(0, 1, 0));
  Sequence walk;
  walk.name = "walk";
  walk.positions = {{0, 7, 0, 1, 0}, {2, 7, 4, 1, 0}};
  walk.rotations = {{0, 7, 0, 0, 0, 1}, {2, 7, 0, 0.70710678f, 0, 0.70710678f}};
  walk.scales = {{0, 7, 1, 1, 1}};
  root.sequences.push_back(walk);
  Sequence idle;
  idle.name = "idle";
  idle.enabled = 0;
  root.sequences.push_back(idle);
  root.visibility = {{0, 1}, {1, 0}, {2, 1}};
  m.renderables.push_back(root);
  m.renderables.push_back(NodeOf(16, "Hook", 1, Translation(0, 0, 2)));
  Node flare = NodeOf(4, "Glow", 1, Translation(1, 0, 0));
  flare.flare.texture = "flare.tga";
  flare.flare.power = 2;
  m.renderables.push_back(flare);
  m.renderables.push_back(NodeOf(8, "", 0));
  Node morph = MeshOf("Blob", {Box(0, 0, 0, 1, 1, 1, 1), Box(2, 0, 0, 3, 1, 1, 0)}, 0);
  morph.morphTimes = {0, 1, 3};
  for (auto& s : morph.subsets) {
    for (int k = 0; k < 3; ++k) {
      std::vector<float> p, n;
      for (uint32_t v = 0; v < s.vertexCount; ++v)
        for (int c = 0; c < 3; ++c) {
          p.push_back(s.vertices[v * 8 + c] * float(k + 1));
          n.push_back(s.vertices[v * 8 + 3 + c]);
        }
      s.morphPositions.push_back(p);
      s.morphNormals.push_back(n);
    }
  }
  morph.lodFar = 100, morph.lodNear = 0;
  m.renderables.push_back(morph);
  return m;
}

}  // namespace modeltest
