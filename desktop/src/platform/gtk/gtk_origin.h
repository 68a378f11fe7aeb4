#pragma once

#include <webkit2/webkit2.h>

#include "../desktop.h"

// The private origin halvo://app/ in the web view: its responses and the bridge's way in.
namespace halvo::platform {

// Answers one request of the scheme from `settings.assets` (a 404 for anything
// else), with the content policy on every response.
void answerSchemeRequest(WebKitURISchemeRequest* request, const AppSettings& settings);

// Registers the bridge's native handler in a script world of its own and the relay
// script that runs there, in the top frame only. The page's scripts, and those of
// any frame inside it, run in the main world, where the handler does not exist.
// `onMessage` is connected to the handler's "script-message-with-reply-received".
void installBridgeRelay(WebKitUserContentManager* content, GCallback onMessage, gpointer data);

}  // namespace halvo::platform
