#pragma once
// The terrain's vector arithmetic: the engine's one (qor/utils/vec3.h) on the
// terrain's Vec3 of the byte layout.
#include "qor/terrain/terrain_file.h"
#include "qor/utils/vec3.h"

namespace qorterrain {

using qorutils::Add;
using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
using qorutils::Scale;
using qorutils::Sub;
// The unit vector along a; (0, 0, 0) for a vector of no length.
inline Vec3 Normalized(const Vec3& a) { return qorutils::UnitByReciprocal(a, Vec3{0, 0, 0}); }

}  // namespace qorterrain
