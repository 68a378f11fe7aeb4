#pragma once

#include <string>
#include <string_view>

namespace halvo {

// The Content-Security-Policy of the private origin, for the host document it
// serves: the console's own scripts (the document's inline scripts by their hash),
// styles and images; connections to its own origin and to any http or https
// address, since the Halvo server is the user's choice; workers from its own files
// (the graph's layout); no frames in it or around it, no plugins, no forms sent anywhere. Styles may be inline: the console's
// components set style attributes.
std::string contentSecurityPolicy(std::string_view hostDocument);

}  // namespace halvo
