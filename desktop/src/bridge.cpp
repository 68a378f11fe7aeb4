#include "bridge.h"

#include <nlohmann/json.hpp>

#include "halvo/json_text.h"

namespace halvo {
namespace {

// Every property of a service is a callable, so methods need no list on the page side.
// "then" stays undefined so that awaiting a service object does not treat it as a promise.
// Calls travel as window messages to the platform's relay, which only the top frame of
// the private origin has (see platform/desktop.h); a frame inside the page gets no
// window.halvo, and its messages are not this window's own.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  if (window.halvo || window.top !== window || location.protocol !== 'halvo:') return;
  const target = location.origin;
  const pending = new Map();
  let last = 0;
  window.addEventListener('message', (event) => {
    const answer = event.data;
    if (event.source !== window || !answer || answer.halvoBridge !== 'reply') return;
    const settle = pending.get(answer.id);
    if (!settle) return;
    pending.delete(answer.id);
    settle(answer);
  });
  const call = (service, method, args) =>
    new Promise((resolve, reject) => {
      const id = ++last;
      pending.set(id, (answer) => {
        if (typeof answer.error === 'string') return reject(new Error(answer.error));
        try {
          const reply = JSON.parse(answer.reply);
          if (typeof reply.error === 'string') reject(new Error(reply.error));
          else resolve(reply.result ?? null);
        } catch (e) {
          reject(e instanceof Error ? e : new Error(String(e)));
        }
      });
      window.postMessage({ halvoBridge: 'call', id, message: JSON.stringify({ service, method, args }) }, target);
    });
  const service = (name) =>
    new Proxy(Object.create(null), {
      get: (_target, method) =>
        typeof method === 'string' && method !== 'then' ? (...args) => call(name, method, args) : undefined,
    });
  Object.defineProperty(window, 'halvo', {
    value: Object.freeze({ ConfigService: service('ConfigService'), compositing: '@COMPOSITING@' }),
    enumerable: true,
  });
})();
)js";

std::string reply(Result<nlohmann::json> outcome) {
    nlohmann::json answer;
    if (outcome)
        answer["result"] = std::move(*outcome);
    else
        answer["error"] = outcome.error().message;
    return jsonText(answer);
}

}  // namespace

std::string bridgeScript(Compositing compositing) {
    constexpr std::string_view kMark = "@COMPOSITING@";
    std::string script(kScript);
    script.replace(script.find(kMark), kMark.size(), compositing == Compositing::Software ? "software" : "gpu");
    return script;
}

std::string dispatchBridgeMessage(const ConfigService& service, std::string_view message, std::stop_token stop) {
    nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return reply(fail("bridge: message is not a JSON object"));
    auto text = [&](const char* key) {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string name = text("service");
    std::string method = text("method");
    auto args = request.contains("args") ? request["args"] : nlohmann::json::array();
    if (name.empty() || method.empty()) return reply(fail("bridge: message names no service or method"));
    if (!args.is_array()) return reply(fail("bridge: arguments must be a list"));
    if (name != "ConfigService") return reply(fail("no service named " + name + " is bound"));
    return reply(service.invoke(method, args, stop));
}

}  // namespace halvo
