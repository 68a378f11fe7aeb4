#pragma once

#include <filesystem>
#include <string>

#include "error.h"
#include "system/autostart.h"

namespace halvo {

// EnableAutoStart / DisableAutoStart: install or remove the per-user start-at-login
// entry for the running executable. The change takes effect at the next login.
Status enableAutoStart();
Status disableAutoStart();

// The absolute path of the running executable file.
Result<std::string> currentExecutablePath();

}  // namespace halvo
