#pragma once
// MeridLib: the vehicle-dynamics calculator.
//
// A library with one modal form, "Calculator", and three exports. The physics
// tab of the vehicle editor loads it from the program folder by name
// ("MeridLib.dll", the file MeridLib.so), hands it a vehicle's physics
// parameter block with SetData, shows the form with RunMerid and takes the
// edited values back with GetData when the user closed the form with OK.
//
// The form shows nine of the vehicle's values, derives the maximum speed
// (Force / AccelDamp), the time from 0 to 100 km/h, the stopping time and the
// climbing angle from them, lets the user edit either side, draws analytic
// speed curves and runs a planar vehicle model (stepped at 0.005 s) for
// turning traces and circle-following control tests. Edits that are no
// number, or that would make a parameter negative or not finite, change
// nothing.
//
// The form is made when the library loads and goes when it unloads, so values
// set by SetData stay until then. One thread (the caller's).
#include "qor/export.h"

#define MERIDLIB_API QOR_EXTERN_C

// The nine values, as 32-bit floats at these byte offsets of the physics
// parameter block (the 1,024-byte PhysicParams record):
//   0 Mass (kg), 4 cruise Force (N), 8 cruise AccelDamp (kg/s),
//   12 cruise BrakeDamp (kg/s), 28 strafe damping (kg/s), 36 YawAccel,
//   40 YawDamp, 44 YawStabilizer, 80 CurveAccel (m/s^2).
#define MERIDLIB_RECORD_BYTES 84

// Copies the nine values from record (at least MERIDLIB_RECORD_BYTES bytes)
// into the form. Null does nothing.
MERIDLIB_API void SetData(const void* record);
// Copies the form's nine values to the same offsets of record; every other
// byte of it stays as it was. Null does nothing.
MERIDLIB_API void GetData(void* record);
// Shows the form modally in its own window until the user closes it: *result
// is 1 for OK, 0 for Cancel or the window's close box. Without a display
// (headless runs) it shows nothing and *result is 0 at once. result may be null.
MERIDLIB_API void RunMerid(int* result);
