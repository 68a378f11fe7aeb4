#pragma once

#include <webkit2/webkit2.h>

namespace halvo::platform {

// Registers the bridge's native handler in a script world of its own and the relay
// script that runs there, in the top frame only. The page's scripts, and those of
// any frame inside it, run in the main world, where the handler does not exist.
// `onMessage` is connected to the handler's "script-message-with-reply-received".
void installBridgeRelay(WebKitUserContentManager* content, GCallback onMessage, gpointer data);

}  // namespace halvo::platform
