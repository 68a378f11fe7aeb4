#pragma once

#include <string>

#include "halvo/error.h"
#include "system/autostart_entry.h"

namespace halvo {

// EnableAutoStart / DisableAutoStart: install or remove the per-user start-at-login
// entry for the running executable. The change takes effect at the next login.
Status enableAutoStart();
Status disableAutoStart();
// Whether the entry is there (written by this shell or by hand).
bool autoStartEnabled();

// The absolute path of the running executable file (one definition per platform).
Result<std::string> currentExecutablePath();

}  // namespace halvo
