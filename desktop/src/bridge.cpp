#include "bridge.h"

#include <nlohmann/json.hpp>

namespace halvo {
namespace {

// Every property of a service is a callable, so methods need no list on the page side.
// "then" stays undefined so that awaiting a service object does not treat it as a promise.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  const handler = window.webkit?.messageHandlers?.halvo;
  if (!handler || window.halvo) return;
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  const call = (service, method, args) =>
    handler.postMessage(JSON.stringify({ service, method, args })).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (typeof answer.error === 'string') throw new Error(answer.error);
        return answer.result ?? null;
      },
      (e) => {
        throw toError(e);
      },
    );
  const service = (name) =>
    new Proxy(Object.create(null), {
      get: (_target, method) =>
        typeof method === 'string' && method !== 'then' ? (...args) => call(name, method, args) : undefined,
    });
  Object.defineProperty(window, 'halvo', {
    value: Object.freeze({ ConfigService: service('ConfigService') }),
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
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view bridgeScript() { return kScript; }

std::string dispatchBridgeMessage(const ConfigService& service, std::string_view message) {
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
    return reply(service.invoke(method, args));
}

}  // namespace halvo
