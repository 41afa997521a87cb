// The validator's reports for CI: JSON (every figure) and JUnit (one test
// case per check and seed, warnings as properties, checks not run as
// skipped), both from the one run and its one tally.
#pragma once

#include <string>
#include <vector>

#include "validate/Check.h"
#include "validate/Engine.h"

namespace mixhost {

nlohmann::ordered_json validateJson(const RunSettings& settings, const PluginFacts& facts,
                                    const std::vector<Outcome>& outcomes,
                                    const std::string& loadError);
std::string validateJunit(const RunSettings& settings, const PluginFacts& facts,
                          const std::vector<Outcome>& outcomes);

} // namespace mixhost
