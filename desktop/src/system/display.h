#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>

#include "../compositing.h"

namespace halvo::sys {

// How this machine composites the shell's window: the platform's guess, unless
// HALVO_COMPOSITING says "gpu" or "software".
Compositing nativeCompositing();

inline std::optional<Compositing> compositingFromEnvironment() {
    const char* value = std::getenv("HALVO_COMPOSITING");
    std::string_view name = value ? value : "";
    if (name == "gpu") return Compositing::Gpu;
    if (name == "software") return Compositing::Software;
    return std::nullopt;
}

}  // namespace halvo::sys
