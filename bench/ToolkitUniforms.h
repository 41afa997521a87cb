// toolkit/uniforms: the toolkit's per-frame uniform and texture calls by
// name, against the same calls with cached locations.
#pragma once

namespace bench {

void registerToolkitUniforms();

} // namespace bench
