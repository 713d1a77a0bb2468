#pragma once
// Emitters: where a particle starts in an object's local frame and which way
// it leaves. Any effect that emits particles (user effects, hit effects) keeps
// one and asks it for a position and a unit direction per particle.
#include "effect_internal.h"

namespace qoreffect {

// Local start position and unit direction of a particle; local x is the
// object's side, y its axis B ("up"), z its axis A.
class EmitterRoot {
 public:
  virtual ~EmitterRoot() = default;
  virtual void Generate(float* position, float* direction) = 0;
};

// Directions within polar and azimuth windows (radians): polar from +y,
// azimuth about y from +z toward +x; the position lies distance along the direction.
class SprayEmitter : public EmitterRoot {
 public:
  float polarCentre, polarSpread, azimuthCentre, azimuthSpread, distance;
  SprayEmitter(float polarCentreRad, float polarSpreadRad, float azimuthCentreRad, float azimuthSpreadRad,
               float startDistance)
      : polarCentre(polarCentreRad),
        polarSpread(polarSpreadRad),
        azimuthCentre(azimuthCentreRad),
        azimuthSpread(azimuthSpreadRad),
        distance(startDistance) {}
  void Generate(float* position, float* direction) override;
};

// Positions on a width x depth rectangle of the x-z plane; straight up.
class PlaneEmitter : public EmitterRoot {
 public:
  float width, halfWidth, depth, halfDepth;
  PlaneEmitter(float w, float d) : width(w), halfWidth(w * 0.5f), depth(d), halfDepth(d * 0.5f) {}
  void Generate(float* position, float* direction) override;
};

// Volumes: directions within spread of the negated axis (rolled at random
// once per emitter); positions inside the shape, not rotated.
class ShapeEmitter : public EmitterRoot {
 public:
  float width, halfWidth, depth, halfDepth, height, halfHeight;
  float axis[3];
  float spread, halfSpread;
  D3DMATRIX rotation;  // local +z onto the negated axis
  ShapeEmitter(float w, float d, float h, const float* givenAxis, float spreadRad);
  void Generate(float* position, float* direction) override;
  virtual void GeneratePosition(float* position) = 0;
};

class BoxEmitter : public ShapeEmitter {
 public:
  using ShapeEmitter::ShapeEmitter;
  void GeneratePosition(float* position) override;
};
class EllipsoidEmitter : public ShapeEmitter {
 public:
  using ShapeEmitter::ShapeEmitter;
  void GeneratePosition(float* position) override;
};
class DiscEmitter : public ShapeEmitter {
 public:
  using ShapeEmitter::ShapeEmitter;
  void GeneratePosition(float* position) override;
};

}  // namespace qoreffect
