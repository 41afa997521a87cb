// Crossfader positions and coordinates that a careless or broken host may
// hand a plug-in: NaNs, infinities, signed zeros, denormals, values just
// inside and outside 0 and 1, and the extremes of the float range.
#pragma once

#include <vector>

namespace mixhost {

const std::vector<float>& hostileFloats();

} // namespace mixhost
