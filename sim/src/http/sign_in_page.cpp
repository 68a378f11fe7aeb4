/*
 * Writes the HTML of the sign-in page: signInPage puts a given body into a fixed frame with its
 * styles, and hiddenField makes form fields that can be part of that body.
 */
#include "http/sign_in_page.h"

#include "util.h"

namespace sim {

Reply signInPage(int status, std::string_view body) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body =
        "<!doctype html><html><head><meta charset=utf-8><title>Sign in · Halvo</title>"
        "<style>body{font-family:system-ui,sans-serif;background:#0d1117;color:#e6edf3;display:grid;place-items:center;"
        "min-height:100vh;margin:0}main{background:#161b22;border:1px solid "
        "#30363d;border-radius:12px;padding:2rem;"
        "min-width:20rem}button{display:block;width:100%;margin:.5rem 0;padding:.6rem;border-radius:8px;border:1px "
        "solid "
        "#30363d;background:#21262d;color:inherit;font-size:1rem;cursor:pointer}button:hover,button:focus{border-color:"
        "#58a6ff}input{width:100%;box-sizing:border-box;padding:.5rem;border-radius:8px;border:1px solid #30363d;"
        "background:#0d1117;color:inherit}</style></head><body>" +
        std::string(body) + "</body></html>";
    return reply;
}

// Both attributes stand in double quotes, so a quote inside the name or the value has to be
// escaped or it would end the attribute early.
std::string hiddenField(std::string_view name, std::string_view value) {
    return "<input type=hidden name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

}  // namespace sim
