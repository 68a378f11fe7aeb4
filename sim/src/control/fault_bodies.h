#pragma once

#include <cstddef>
#include <string>

namespace sim {

// A gzip member that inflates to `inflatedMib` MiB of zero bytes, a thousand
// times smaller than that: the reply a careless client inflates whole.
const std::string& gzipOfZeros(long long inflatedMib);

}  // namespace sim
