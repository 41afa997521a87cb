// What the reliability suites share besides tests/support.
#pragma once

#include <string>
#include <vector>

namespace reliability {

// Writes `bytes` as the whole file at `path`; false when that fails.
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

} // namespace reliability
