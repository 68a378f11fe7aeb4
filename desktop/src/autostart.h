#pragma once

#include "error.h"

namespace halvo {

// EnableAutoStart / DisableAutoStart: install or remove the per-user start-at-login entry.
Status enableAutoStart();
Status disableAutoStart();

}  // namespace halvo
