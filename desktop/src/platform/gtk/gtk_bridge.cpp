/*
 * Carries calls from the page to native code and brings the answers back. A page script posts
 * {halvoBridge: 'call', id: 7, message: 'x'} to its own window; the relay, listening from a
 * separate script world, hands 'x' to the native handler and posts the reply or the error under
 * the same id 7. Those answers reach the relay's listener too, but they are marked 'reply' instead
 * of 'call', so it ignores them and no loop arises.
 */
#include "gtk_bridge.h"

#include <string>

#include "../desktop.h"

namespace halvo::platform {
namespace {

// Shared by the handler and the relay: in different worlds the relay would find no handler and
// return at once.
constexpr const char* kBridgeWorld = "halvo-bridge";

// Runs in the bridge world of the top frame. It relays the calls the bridge script
// posts to its own window, and nothing else: a frame's messages have another source.
constexpr const char* kRelayScript = R"js((() => {
  'use strict';
  const handler = window.webkit?.messageHandlers?.halvo;
  if (!handler || window.top !== window || location.protocol !== 'halvo:' || location.host !== 'app') return;
  const target = location.origin;
  const answer = (id, body) => window.postMessage({ halvoBridge: 'reply', id, ...body }, target);
  window.addEventListener('message', (event) => {
    const call = event.data;
    if (event.source !== window || event.origin !== target || !call || call.halvoBridge !== 'call') return;
    if (typeof call.message !== 'string') return answer(call.id, { error: 'bridge: message must be text' });
    handler.postMessage(call.message).then(
      (reply) => answer(call.id, { reply }),
      (e) => answer(call.id, { error: String(e && e.message !== undefined ? e.message : e) }),
    );
  });
})();
)js";

}  // namespace

void installBridgeRelay(WebKitUserContentManager* content, GCallback onMessage, gpointer data) {
    std::string handler(kBridgeHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), kBridgeWorld);
    // The text after "::" is the signal's detail, which limits onMessage to messages for this one
    // handler.
    std::string signal = "script-message-with-reply-received::" + handler;
    // `data` is passed on as a bare pointer with no destroy notify, so it must outlive the
    // connection.
    g_signal_connect(content, signal.c_str(), onMessage, data);

    // The two null lists put no limit on addresses, which is why the script checks protocol and
    // host itself. Injection at document start has the listener in place before the page's own
    // scripts can post.
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
}

}  // namespace halvo::platform
