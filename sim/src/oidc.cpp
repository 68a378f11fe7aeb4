// Sign-on: the server's two endpoints and a small stand-in identity provider at /idp/authorize.
#include <regex>

#include "api_common.h"
#include "util.h"

namespace sim {

namespace {

// Must match the client_id of an authorization request, and becomes the audience of the ID token.
constexpr const char* clientId = "halvo-console";
constexpr auto codeLifetime = std::chrono::seconds(60);
// The same hour appears as 3600 in issueTokens, in the token's exp and in expires_in; change them
// together.
constexpr auto accessLifetime = std::chrono::hours(1);
// Caps each of the three maps: codes, access tokens and refresh tokens.
constexpr size_t maxTokens = 10000;

struct Person {
    const char* user;
    const char* name;
};
constexpr Person people[] = {{"alex", "Alex Rivera"}, {"sam", "Sam Okafor"}, {"robin", "Robin Lind"}};

// Only loopback http addresses may receive codes: the console served by this server or the shell's sign-in service.
bool allowedRedirect(const std::string& uri) {
    static const std::regex loopback(R"(^http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?(/[^\s#]*)?$)");
    return uri.size() < 2048 && std::regex_match(uri, loopback);
}

// One lower-case letter and up to 31 more characters, so 1 to 32 in all.
bool validUser(const std::string& u) {
    static const std::regex name(R"(^[a-z][a-z0-9._-]{0,31}$)");
    return std::regex_match(u, name);
}

// Places body in the page as it is, so callers escape the text they put into it.
Reply html(int status, const std::string& body) {
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body =
        "<!doctype html><html><head><meta charset=utf-8><title>Sign in · Halvo</title>"
        "<style>body{font-family:system-ui,sans-serif;background:#0d1117;color:#e6edf3;display:grid;place-items:center;"
        "min-height:100vh;margin:0}main{background:#161b22;border:1px solid "
        "#30363d;border-radius:12px;padding:2rem;"
        "min-width:20rem}button{display:block;width:100%;margin:.5rem 0;padding:.6rem;border-radius:8px;border:1px "
        "solid "
        "#30363d;background:#21262d;color:inherit;font-size:1rem;cursor:pointer}button:hover,button:focus{border-color:"
        "#58a6ff}input{width:100%;box-sizing:border-box;padding:.5rem;border-radius:8px;border:1px solid #30363d;"
        "background:#0d1117;color:inherit}</style></head><body>" +
        body + "</body></html>";
    return r;
}

// The authorization request's parameters, from the query (GET) or the form (POST).
struct AuthRequest {
    std::string redirectUri, challenge, state, scope;
    std::string error;
};

// Reports the outcome in error: empty means accepted, and callers must test it before using the
// other fields, which are filled in even after most refusals. Parameters it does not know are
// ignored unless repeated.
AuthRequest readAuthRequest(const std::vector<std::pair<std::string, std::string>>& params) {
    AuthRequest a;
    std::map<std::string, std::string> p;
    // A repeated parameter is refused rather than resolved by taking the first or the last, since
    // two readers could choose differently.
    for (const auto& [k, v] : params)
        if (!p.emplace(k, v).second) a.error = "parameter given twice: " + k;
    auto get = [&](const char* k) { return p.count(k) ? p[k] : std::string{}; };
    if (!a.error.empty()) return a;
    // The first rule broken gives the message. A challenge has 43 characters because a SHA-256
    // hash has 32 bytes: 256 bits at 6 bits per base64url character, rounded up, without padding.
    if (get("response_type") != "code")
        a.error = "response_type must be code";
    else if (get("client_id") != clientId)
        a.error = "unknown client_id";
    else if (!allowedRedirect(get("redirect_uri")))
        a.error = "redirect_uri is not allowed";
    else if (get("code_challenge_method") != "S256")
        a.error = "code_challenge_method must be S256";
    else if (get("code_challenge").size() != 43 || !base64UrlDecode(get("code_challenge")))
        a.error = "bad code_challenge";
    else if (get("scope").find("openid") == std::string::npos)
        a.error = "scope must include openid";
    a.redirectUri = get("redirect_uri");
    a.challenge = get("code_challenge");
    a.state = get("state");
    a.scope = get("scope");
    if (a.state.size() > 512) a.error = "state is too long";
    return a;
}

// Only ever sets bad to true, so the caller has to start it at false. Pairs with an empty key are
// dropped, and a key without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> formParams(const std::string& body, bool& bad) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string_view rest = body;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto part = rest.substr(0, amp);
        auto eq = part.find('=');
        auto k = percentDecode(part.substr(0, eq), true);
        auto v =
            eq == std::string_view::npos ? std::optional<std::string>("") : percentDecode(part.substr(eq + 1), true);
        if (!k || !v)
            bad = true;
        else if (!k->empty())
            out.emplace_back(*k, *v);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

// Removes entries from the front of the map's own order, not by age, until maxTokens remain. The
// caller must hold oidcMu.
template <typename Map>
void trim(Map& map) {
    while (map.size() > maxTokens) map.erase(map.begin());
}

// Makes an access token, a refresh token and a signed ID token for user, and records the first two
// in the App. It takes oidcMu itself, so callers must have released it.
json issueTokens(App& app, const std::string& user) {
    auto access = randomToken(32), refresh = randomToken(32);
    auto now = std::chrono::system_clock::now();
    // The ID token's times are Unix seconds and need the system clock. The access token's expiry
    // below uses the steady clock, so setting the system clock does not lengthen or shorten it.
    long long iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A user who is not in people, having typed a name, keeps that name as display name.
    std::string name = user;
    for (const auto& p : people)
        if (user == p.user) name = p.name;
    json header{{"alg", "HS256"}, {"typ", "JWT"}};
    // The subject comes from a hash of the user name, so the same user gets the same one at each
    // sign-in.
    json payload{{"iss", app.baseUrl()},
                 {"aud", clientId},
                 {"sub", "user-" + base64Url(sha256(user)).substr(0, 12)},
                 {"preferred_username", user},
                 {"email", user + "@homelab.lan"},
                 {"name", name},
                 {"iat", iat},
                 {"exp", iat + 3600}};
    auto signingInput = base64Url(header.dump()) + "." + base64Url(payload.dump());
    // The signature covers the encoded header and payload joined by the dot, exactly as they are
    // sent; encoding them again could change the bytes and break verification.
    auto idToken = signingInput + "." + base64Url(hmacSha256(app.idTokenKey, signingInput));
    {
        std::lock_guard lock(app.oidcMu);
        app.accessTokens[access] = std::chrono::steady_clock::now() + accessLifetime;
        app.refreshTokens[refresh] = user;
        trim(app.accessTokens);
        trim(app.refreshTokens);
    }
    return {{"access_token", access},   {"token_type", "Bearer"}, {"expires_in", 3600},
            {"refresh_token", refresh}, {"id_token", idToken},    {"scope", "openid profile email"}};
}

Reply tokenError(const std::string& code, const std::string& description) {
    return jsonReply({{"error", code}, {"error_description", description}}, 400);
}

// Exchanges a code or a refresh token for a new set of tokens. Each grant has its own list of
// allowed keys, so those are checked after grant_type has been read.
Reply tokenEndpoint(App& app, const Request& req) {
    if (!is(req, "POST")) return methodNotAllowed();
    if (auto bad = onlyParams(req, {})) return *bad;
    auto parsed = jsonBody(req);
    if (auto* e = std::get_if<Reply>(&parsed)) return *e;
    auto body = std::get<json>(parsed);
    // A key that is missing or not a string reads as empty text, and the checks below then refuse
    // it where it matters.
    auto str = [&](const char* k) {
        return body.contains(k) && body[k].is_string() ? body[k].get<std::string>() : std::string{};
    };
    auto grant = str("grant_type");
    if (grant == "authorization_code") {
        if (auto bad = onlyKeys(body, {"grant_type", "code", "code_verifier", "redirect_uri", "client_id"}))
            return *bad;
        auto code = str("code"), verifier = str("code_verifier"), redirect = str("redirect_uri");
        App::AuthCode entry;
        {
            std::lock_guard lock(app.oidcMu);
            auto it = app.authCodes.find(code);
            if (code.empty() || it == app.authCodes.end()) return tokenError("invalid_grant", "unknown or used code");
            // Copied before the erase, which destroys the map's entry. The lock ends with this
            // block, so the checks and issueTokens run without it.
            entry = it->second;
            app.authCodes.erase(it);  // single use, whatever the outcome
        }
        // Expired codes are cleared out only when a new one is made, so one can still be found
        // here.
        if (entry.expires < std::chrono::steady_clock::now())
            return tokenError("invalid_grant", "the code has expired");
        if (!constantTimeEqual(redirect, entry.redirectUri))
            return tokenError("invalid_grant", "redirect_uri does not match");
        static const std::regex verifierForm(R"(^[A-Za-z0-9._~-]{43,128}$)");
        if (!std::regex_match(verifier, verifierForm)) return tokenError("invalid_request", "bad code_verifier");
        // Proves that the caller started this sign-in: only the challenge, a hash of the verifier,
        // travelled with the authorization request. Hashing the verifier must give the same 43
        // characters.
        if (!constantTimeEqual(base64Url(sha256(verifier)), entry.challenge))
            return tokenError("invalid_grant", "code_verifier does not match the challenge");
        return jsonReply(issueTokens(app, entry.user));
    }
    if (grant == "refresh_token") {
        if (auto bad = onlyKeys(body, {"grant_type", "refresh_token", "client_id"})) return *bad;
        std::string user;
        {
            std::lock_guard lock(app.oidcMu);
            auto it = app.refreshTokens.find(str("refresh_token"));
            if (it == app.refreshTokens.end()) return tokenError("invalid_grant", "unknown refresh token");
            user = it->second;
            app.refreshTokens.erase(it);  // rotated: each refresh token works once
        }
        // The new set includes a new refresh token, which the client has to use next time.
        return jsonReply(issueTokens(app, user));
    }
    return tokenError("unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
}

std::string hidden(const char* name, const std::string& value) {
    return "<input type=hidden name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

}  // namespace

// Serves the configuration, the token endpoint and the sign-in page. On the page a GET checks the
// authorization request and shows the form, and the POST that follows checks it again, stores a
// code and redirects with it.
Reply handleOidc(App& app, const Request& req) {
    const auto& seg = req.segments;
    if (seg.size() == 4 && seg[0] == "api" && seg[3] == "oidc-config") {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return *bad;
        return jsonReply({{"issuer", app.baseUrl()},
                          {"client_id", clientId},
                          {"authorization_endpoint", app.baseUrl() + "/idp/authorize"}});
    }
    if (seg.size() == 4 && seg[0] == "api" && seg[3] == "oidc-token") return tokenEndpoint(app, req);
    // The page sends the browser to the endpoint followed by "/?", so both forms are served.
    bool authorize = seg.size() >= 2 && seg[0] == "idp" && seg[1] == "authorize" &&
                     (seg.size() == 2 || (seg.size() == 3 && seg[2].empty()));
    // A trailing slash makes makeRequest add a third, empty segment, so "/idp/authorize/" passes
    // the test above while "/idp/authorize/x" gets the 404.
    if (!authorize) return errorReply(404, "not found");
    if (is(req, "GET")) {
        auto a = readAuthRequest(req.query);
        if (!a.error.empty())
            return html(400, "<main><h1>Sign-in refused</h1><p>" + htmlEscape(a.error) + "</p></main>");
        std::string fields;
        for (const auto& [k, v] : req.query) fields += hidden(k.c_str(), v);
        const std::string open = "<form method=post action=\"/idp/authorize\">" + fields;
        std::string page = "<main><h1>Sign in to Halvo</h1><p>Choose who you are:</p>" + open;
        for (const auto& p : people)
            page += "<button name=user value=\"" + std::string(p.user) + "\">" + htmlEscape(p.name) + "</button>";
        // A form of its own, so that Enter in the name field submits that name and not the first person's button.
        page += "</form>" + open +
                "<p><label>Or another name <input name=other autocomplete=username "
                "pattern=\"[a-z][a-z0-9._-]{0,31}\"></label></p>"
                "<button name=user value=\"\">Sign in with that name</button></form></main>";
        return html(200, page);
    }
    if (!is(req, "POST")) return methodNotAllowed();
    bool bad = false;
    auto params = formParams(req.body, bad);
    if (bad) return html(400, "<main><h1>Sign-in refused</h1><p>bad form encoding</p></main>");
    std::vector<std::pair<std::string, std::string>> authParams;
    std::string user, other;
    // Sets the page's own fields apart; what remains should be the authorization request as the
    // GET received it.
    for (const auto& [k, v] : params) {
        if (k == "user")
            user = v;
        else if (k == "other")
            other = v;
        else
            authParams.emplace_back(k, v);
    }
    // The button beside the text field sends an empty user, so the typed name is used then; a
    // person's button sends its own value.
    if (user.empty()) user = other;
    // The hidden fields come back from the browser and may differ from what the GET checked, so
    // the same rules apply again.
    auto a = readAuthRequest(authParams);
    if (a.error.empty() && !validUser(user)) a.error = "pick a name: lower-case letters, digits, '.', '_' or '-'";
    // Refusals are shown as a page and not sent to redirect_uri, which may itself be what was
    // refused. The message can contain a parameter name from the request, hence the escape.
    if (!a.error.empty()) return html(400, "<main><h1>Sign-in refused</h1><p>" + htmlEscape(a.error) + "</p></main>");
    auto code = randomToken(24);
    {
        std::lock_guard lock(app.oidcMu);
        auto now = std::chrono::steady_clock::now();
        // Expired codes go first, so a live one is dropped only if the map is still full. Checking
        // before the insert keeps the size at maxTokens or less.
        std::erase_if(app.authCodes, [&](const auto& kv) { return kv.second.expires < now; });
        if (app.authCodes.size() >= maxTokens) app.authCodes.erase(app.authCodes.begin());
        // Binds the code to this challenge, address and user, so the token endpoint can compare
        // them. The values go by position and must follow the order of AuthCode's fields.
        app.authCodes[code] = {a.challenge, a.redirectUri, user, now + codeLifetime};
    }
    // "/cb" becomes "/cb?code=..." and "/cb?x=1" becomes "/cb?x=1&code=...".
    auto location = a.redirectUri + (a.redirectUri.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
    // The state is the client's own text and may contain '&' or '#', so it is encoded to come back
    // unchanged. An empty one is left out.
    if (!a.state.empty()) location += "&state=" + percentEncode(a.state);
    Reply r;
    r.status = 302;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "Redirecting";
    r.headers.emplace_back("Location", location);
    return r;
}

}  // namespace sim
