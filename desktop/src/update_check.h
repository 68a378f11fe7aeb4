#pragma once

#include <functional>
#include <string>

namespace halvo {

// Shows an informational dialog on the UI thread and returns once it is dismissed.
using ShowDialog = std::function<void(const std::string& title, const std::string& message)>;

// The update-check loop; never returns.
void checkUpdates(const ShowDialog& showDialog);

}  // namespace halvo
