#pragma once
// Pi and the factors between degrees and radians, as the floats the engine
// computes with.

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Degrees to radians: the one factor the engine multiplies angles in degrees
// by (pi / 180).
constexpr float kDegreesToRadians = 0.017453292f;
// Radians to degrees (180 / pi).
constexpr float kDegreesPerRadian = 57.29578f;
