#pragma once
// Untyped handles that more than one library's interface passes. Each is a
// pointer that only the library that made it dereferences.

// A texture of the 3D API (qor/kernel/api3d.h): the device's texture surface.
typedef void* TextureHandle;
// A vehicle in the world (qor/vehicle/vehicle.h).
typedef void* VehicleInstance;
