/*
 * Serves the private origin to the web view and connects its page to native code. A request is
 * parsed, looked up by path in the settings' assets and answered from memory, with failures
 * sharing the same response path as a 404. Separately, a relay script injected at document start
 * takes calls posted to the page's window, forwards their text to a handler registered in the
 * relay's own script world, and posts each answer back with the caller's id.
 */
#include "gtk_origin.h"

#include <optional>
#include <string>

namespace halvo::platform {
namespace {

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

void answerSchemeRequest(WebKitURISchemeRequest* request, const AppSettings& settings) {
    // Stays empty when the address does not parse, the host differs or the lookup finds nothing;
    // all three end as the 404 below.
    std::optional<Asset> asset;
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (uri) {
        const char* host = g_uri_get_host(uri);
        if (host && std::string_view(host) == kOriginHost) asset = settings.assets(g_uri_get_path(uri));
        g_uri_unref(uri);
    }

    static constexpr std::string_view kNotFound = "404 not found\n";
    std::string_view bytes = asset ? asset->bytes : kNotFound;
    std::string fullType(asset ? asset->mimeType : "text/plain; charset=utf-8");
    // Cuts the parameters off: "text/plain; charset=utf-8" becomes "text/plain". Without a
    // semicolon, find gives npos and substr keeps the whole type.
    std::string bareType = fullType.substr(0, fullType.find(';'));

    // The bytes live in the executable for its whole life, so the stream can borrow them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    // The declared length is that of the same view the stream reads, 14 bytes for the 404 text, so
    // the two cannot disagree.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, asset ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, bareType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header carries the full type, charset included, beside the bare type set on the
    // response.
    soup_message_headers_append(headers, "Content-Type", fullType.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (!settings.contentSecurityPolicy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", settings.contentSecurityPolicy.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Finishing the request leaves WebKit holding its own references; these calls release only the
    // ones created above.
    g_object_unref(response);
    g_object_unref(stream);
}

void installBridgeRelay(WebKitUserContentManager* content, GCallback onMessage, gpointer data) {
    std::string handler(kBridgeHandler);
    // Handler and relay must name the same world, or the script sees no handler and exits early.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), kBridgeWorld);
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), onMessage, data);

    WebKitUserScript* relay =
        webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(relay);
}

}  // namespace halvo::platform
