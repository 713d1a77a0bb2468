#pragma once
// Degrees to radians: the one factor the engine multiplies angles in degrees
// by (pi / 180 as a float).

constexpr float kDegreesToRadians = 0.017453292f;
