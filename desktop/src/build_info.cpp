#include "config_service.h"

#ifndef HALVO_BUILD_ID
#define HALVO_BUILD_ID "unknown"
#endif

namespace halvo {

// A file of its own, so that a new build id recompiles only this.
std::string_view shellBuild() { return HALVO_BUILD_ID; }

}  // namespace halvo
