/*
 * Turns a fault into the reply that misbehaves in the way its mode names. Modes with a fixed
 * answer fill in the body at once, while the slow or huge ones set a stream callback that writes
 * piece by piece. A mode without a branch of its own falls through to the end, where the type of
 * the body decides how it is sent.
 */
#include "control/faults.h"

#include "control/fault_bodies.h"
#include "halvo/json_text.h"

namespace sim {

Reply faultReply(App& app, const Fault& fault) {
    if (fault.mode == "hang") {
        // The slot stays held until this branch returns, so it covers the whole wait.
        auto slot = app.longRequest(LongRequest::Held);
        if (!slot->ok()) return replyFor({ErrorCode::Unavailable, "too many held requests"});
        app.control().holdUntilFaultsChange();
        return replyFor({ErrorCode::Unavailable, "held request released"});
    }
    if (fault.mode == "non_json") {
        Reply reply;
        reply.status = fault.status;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = "<!doctype html><html><body><h1>Bad gateway</h1><p>not JSON</p></body></html>";
        return reply;
    }
    if (fault.mode == "redirect") {
        Reply reply;
        reply.status = fault.status;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "Moved";
        reply.headers.emplace_back("Location", fault.location);
        return reply;
    }
    // The misbehaving peers a client must survive: a reply that trickles, one that never
    // ends, one that inflates a thousandfold. Each ends when the client goes or the server stops.
    if (fault.mode == "drip") {
        Reply reply;
        reply.status = fault.status;
        std::string body = fault.body.is_string() ? fault.body.get<std::string>()
                                                  : halvo::jsonText(fault.body.is_null() ? json::object() : fault.body);
        // Body and interval are copied because the callback runs after this call, when `fault` may
        // be gone. The wait precedes every byte, so "{}" at 1000 ms takes two seconds.
        reply.stream = [&app, body, interval = fault.intervalMs](StreamSink& sink) {
            for (char byte : body)
                if (!app.wait(interval) || !sink.write(std::string_view(&byte, 1))) return;
        };
        return reply;
    }
    if (fault.mode == "endless") {
        Reply reply;
        reply.status = fault.status;
        reply.stream = [&app](StreamSink& sink) {
            // Spaces after "[" are legal JSON whitespace, so a parser finds neither an error nor
            // an end.
            const std::string filler(64 * 1024, ' ');
            if (!sink.write("[")) return;
            while (!app.stopping() && sink.write(filler)) {
            }
        };
        return reply;
    }
    if (fault.mode == "gzip") {
        Reply reply;
        reply.status = fault.status;
        reply.headers.emplace_back("Content-Encoding", "gzip");
        const std::string& compressed = gzipOfZeros(fault.inflatedMib);
        // Capturing by reference avoids copying the data and works because gzipOfZeros keeps its
        // strings for good.
        reply.stream = [&app, &compressed](StreamSink& sink) {
            constexpr size_t kChunk = 64 * 1024;
            for (size_t at = 0; at < compressed.size() && !app.stopping(); at += kChunk)
                if (!sink.write(std::string_view(compressed).substr(at, kChunk))) return;
        };
        return reply;
    }
    if (fault.body.is_binary()) {
        Reply reply;
        reply.status = fault.status;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body.assign(fault.body.get_binary().begin(), fault.body.get_binary().end());
        return reply;
    }
    // Sent as bare text; jsonReply would be given a JSON string, quotes included.
    if (fault.body.is_string()) {
        Reply reply;
        reply.status = fault.status;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = fault.body.get<std::string>();
        return reply;
    }
    return jsonReply(fault.body.is_null() ? json{{"error", "injected fault"}} : fault.body, fault.status);
}

}  // namespace sim
