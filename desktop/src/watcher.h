#pragma once

#include <optional>

#include "config_store.h"

namespace halvo {

// The attention watcher loop; returns at once when there is nothing to watch.
void pollDashboard(std::optional<HalvoConfig> connection);

}  // namespace halvo
