// Placeholder until the attention watcher lands.
#include "watcher.h"

namespace halvo {

void pollDashboard(std::optional<HalvoConfig>) {}

}  // namespace halvo
