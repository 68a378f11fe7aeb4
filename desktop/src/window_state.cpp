// Placeholder until window geometry lands.
#include "window_state.h"

namespace halvo {

std::filesystem::path windowStatePath() { return {}; }
std::optional<windowState> loadWindowState() { return std::nullopt; }
void saveWindowState(const windowState&) {}

}  // namespace halvo
