#pragma once
// The terrain builder of qorTerrain: the end of a terrain definition and the
// merged type-1 models. The definition itself is opened and described with the
// exports of the "terrain definition" group of terrain.h
// (qorTerrain_BeginTerrain, qorTerrain_HeightFieldSize, ...).
//
// Caller contract:
// - The height samples handed to qorTerrain_HeightFieldBitmap are not copied:
//   they must stay valid and unchanged until qorTerrain_EndTerrain returns.
// - The texture-cell bitmaps handed to qorTerrain_TextureCells are taken over,
//   not copied: each must be a block of the library's block allocator
//   (AllocBlock), and the terrain frees them when it is closed. The caller
//   must not free them, whatever the build's result.
// - The tolerances (qorTerrain_Tolerance), the PVS database settings and the
//   track density keep the values of the previous build when not given again.
//
// Build stages report through the progress callback (a stage text at 0.0,
// then fractions up to 1.0 for each stage, then an empty text) and the log
// callback (the stage texts and result lines beginning with four blanks).
#include "qor/terrain/terrain.h"
#include "qor/terrain/builder_roads.h"

// build, with a height field, its size and the cell counts given (else E_FAIL
// and the definition stays open). Runs every build stage on the terrain being
// defined and hands it to *terrain; shows the completion message
// "Time: hh:mm:ss:mmmm" captioned "qorTerrain: Complete" (printed when
// headless). Afterwards no terrain is current: select the built one to add
// objects to it. The caller owns the terrain (qorTerrain_CloseHandle).
// Refused with E_FAIL, no terrain (*terrain = null) and the definition closed:
// cells wider than 255 units, fewer cells than texture cells on a side, or a
// cell whose fragment would exceed 65,535 vertices (the log names the reason).
QORTERRAIN_API HRESULT qorTerrain_EndTerrain(TerrainHandle* terrain);

// ---- type-1 models (merged per cell into one model; on the current built terrain) ----
// current terrain with cells, no bracket open. The name is not used.
QORTERRAIN_API HRESULT qorTerrain_BeginType1Model(const char* name);
// bracket open. The model (a ModelData handle of the model library) joins the
// cell under its transform's translation x, z (clamped to the grid). The merge
// takes the models over as the model library's super models do: every model
// of a cell after its first is closed by qorTerrain_EndType1Model; the first
// of each cell stays the caller's.
QORTERRAIN_API HRESULT qorTerrain_AddType1Clone(void* model);
// bracket open. Each cell merges its models into one super model, raised onto
// the ground; unload not 0 unloads the merged model from memory.
QORTERRAIN_API HRESULT qorTerrain_EndType1Model(int unload);

