// Sign-on: the server's two endpoints and a small stand-in identity provider at /idp/authorize.
#include <algorithm>
#include <optional>
#include <regex>

#include "api/areas.h"
#include "http/sign_in_page.h"
#include "util.h"

namespace sim {

namespace {

// Checked against client_id in the authorization request, published by oidcConfig and written as
// the ID token's audience, so all three agree through this constant.
constexpr const char* clientId = "halvo-console";

struct Person {
    const char* user;
    const char* name;
};
// One button per entry on the sign-in page, in this order. Other names that pass validUser may
// sign in too, and a user listed here must pass it as well, since its button submits the name
// through the same check.
constexpr Person people[] = {{"alex", "Alex Rivera"}, {"sam", "Sam Okafor"}, {"robin", "Robin Lind"}};

// Only loopback http addresses may receive codes: the console served by this server or the shell's sign-in service.
bool allowedRedirect(const std::string& uri) {
    // Must match the whole string: localhost with port 8080 and path /cb passes, while https or a
    // longer host name doesn't. Barring # matters because authorizeSubmit appends the code at the
    // end, where a fragment would swallow it; barring whitespace keeps line breaks out of the
    // Location header.
    static const std::regex loopback(R"(^http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?(/[^\s#]*)?$)");
    return uri.size() < 2048 && std::regex_match(uri, loopback);
}

bool validUser(const std::string& user) {
    // One to 32 characters, starting with a letter. The name ends up in the ID token's claims,
    // among them the part of the email before the @.
    static const std::regex name(R"(^[a-z][a-z0-9._-]{0,31}$)");
    return std::regex_match(user, name);
}

// The authorization request's parameters, from the query (GET) or the form (POST).
struct AuthRequest {
    std::string redirectUri, challenge, state, scope;
    std::string error;
};

AuthRequest readAuthRequest(const std::vector<std::pair<std::string, std::string>>& params) {
    AuthRequest request;
    std::map<std::string, std::string> byName;
    // emplace keeps the first value and reports a repeat, so a request with two redirect_uri
    // values is refused rather than settled by picking one.
    for (const auto& [name, value] : params)
        if (!byName.emplace(name, value).second) request.error = "parameter given twice: " + name;
    auto get = [&](const char* name) { return byName.count(name) ? byName[name] : std::string{}; };
    if (!request.error.empty()) return request;
    // The first check that fails sets the error. The challenge length follows from S256: a SHA-256
    // digest is 32 bytes or 256 bits, which at 6 bits per base64url character takes 43 characters
    // without padding.
    if (get("response_type") != "code")
        request.error = "response_type must be code";
    else if (get("client_id") != clientId)
        request.error = "unknown client_id";
    else if (!allowedRedirect(get("redirect_uri")))
        request.error = "redirect_uri is not allowed";
    else if (get("code_challenge_method") != "S256")
        request.error = "code_challenge_method must be S256";
    else if (get("code_challenge").size() != 43 || !base64UrlDecode(get("code_challenge")))
        request.error = "bad code_challenge";
    else if (get("scope").find("openid") == std::string::npos)
        request.error = "scope must include openid";
    // Filled in even when a check above failed, so callers must look at error before using these
    // fields.
    request.redirectUri = get("redirect_uri");
    request.challenge = get("code_challenge");
    request.state = get("state");
    request.scope = get("scope");
    if (request.state.size() > 512) request.error = "state is too long";
    return request;
}

// Splits at each & and then at the first =, so a=1&b gives a with 1 and b with an empty value. A
// part without a name, such as the gap in a=1&&b=2, is skipped. bad is set but never cleared, so
// the caller must start it as false.
std::vector<std::pair<std::string, std::string>> formParams(const std::string& body, bool& bad) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string_view rest = body;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto part = rest.substr(0, amp);
        auto eq = part.find('=');
        auto name = percentDecode(part.substr(0, eq), true);
        auto value =
            eq == std::string_view::npos ? std::optional<std::string>("") : percentDecode(part.substr(eq + 1), true);
        if (!name || !value)
            bad = true;
        else if (!name->empty())
            out.emplace_back(*name, *value);
        // Must come before remove_prefix: npos + 1 wraps round to 0, nothing would be removed and
        // the loop would never end.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

json issueTokens(App& app, const std::string& user) {
    auto now = std::chrono::system_clock::now();
    long long iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A name outside the list serves as its own display name: alex becomes Alex Rivera, while kim
    // stays kim.
    std::string name = user;
    for (const auto& person : people)
        if (user == person.user) name = person.name;
    json header{{"alg", "HS256"}, {"typ", "JWT"}};
    // sub is derived from the user name alone, so a person keeps the same subject from one sign-in
    // to the next. exp is one hour after iat.
    json payload{{"iss", app.baseUrl()},
                 {"aud", clientId},
                 {"sub", "user-" + base64Url(sha256(user)).substr(0, 12)},
                 {"preferred_username", user},
                 {"email", user + "@homelab.lan"},
                 {"name", name},
                 {"iat", iat},
                 {"exp", iat + 3600}};
    // The signature covers the two encoded parts exactly as sent, joined by a dot, so the token
    // below reuses this string instead of encoding again.
    auto signingInput = base64Url(header.dump()) + "." + base64Url(payload.dump());
    auto idToken = signingInput + "." + base64Url(hmacSha256(app.signOn().idTokenKey(), signingInput));
    auto issued = app.signOn().issueTokens(user);
    return {{"access_token", issued.access},   {"token_type", "Bearer"}, {"expires_in", 3600},
            {"refresh_token", issued.refresh}, {"id_token", idToken},    {"scope", "openid profile email"}};
}

// Refusals of the token endpoint in the OAuth form: {"error": code, "error_description": text}.
std::unexpected<Error> tokenError(const std::string& code, const std::string& description) {
    return fail(ErrorCode::BadRequest, code, {{"error_description", description}});
}

Result<Reply> tokenEndpoint(Call& call) {
    auto& app = call.app;
    const auto& body = call.body;
    auto str = [&](const char* name) {
        return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : std::string{};
    };
    // The route admits the keys of every grant; each grant allows only its own.
    auto onlyKeys = [&](std::initializer_list<std::string_view> allowed) -> std::optional<Error> {
        for (const auto& [name, value] : body.items())
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
                return Error{ErrorCode::BadRequest, "unknown body key: " + name};
        return std::nullopt;
    };
    // Comes before either grant, so a refusal here uses up neither a code nor a refresh token.
    if (app.signOn().revoked()) return fail(tokenError(TokenRefusal::Revoked, "token"));
    auto grant = str("grant_type");
    if (grant == "authorization_code") {
        // Runs before takeCode, so a request with a stray key leaves its code usable.
        if (auto bad = onlyKeys({"grant_type", "code", "code_verifier", "redirect_uri", "client_id"}))
            return fail(*bad);
        auto code = str("code"), verifier = str("code_verifier"), redirect = str("redirect_uri");
        auto taken = app.signOn().takeCode(code);  // single use, whatever the outcome
        if (!taken) return tokenError("invalid_grant", "unknown or used code");
        const auto& entry = *taken;
        // takeCode doesn't look at the expiry, and issueCode clears old codes only when it issues
        // another, so an expired code can still arrive here.
        if (entry.expires < std::chrono::steady_clock::now())
            return tokenError("invalid_grant", "the code has expired");
        // Compared as text with the URI stored at authorization; a trailing slash more or less is
        // enough to fail.
        if (!constantTimeEqual(redirect, entry.redirectUri))
            return tokenError("invalid_grant", "redirect_uri does not match");
        static const std::regex verifierForm(R"(^[A-Za-z0-9._~-]{43,128}$)");
        if (!std::regex_match(verifier, verifierForm)) return tokenError("invalid_request", "bad code_verifier");
        // Ties the exchange to whoever began the sign-in: the authorization request carried only
        // the hash, and the verifier that yields it is first sent here.
        if (!constantTimeEqual(base64Url(sha256(verifier)), entry.challenge))
            return tokenError("invalid_grant", "code_verifier does not match the challenge");
        return jsonReply(issueTokens(app, entry.user));
    }
    if (grant == "refresh_token") {
        if (auto bad = onlyKeys({"grant_type", "refresh_token", "client_id"})) return fail(*bad);
        auto user = app.signOn().takeRefreshToken(str("refresh_token"));  // rotated: each works once
        if (!user) return tokenError("invalid_grant", "unknown refresh token");
        return jsonReply(issueTokens(app, *user));
    }
    return tokenError("unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
}

Result<Reply> oidcConfig(Call& call) {
    return jsonReply({{"issuer", call.app.baseUrl()},
                      {"client_id", clientId},
                      {"authorization_endpoint", call.app.baseUrl() + "/idp/authorize"}});
}

// The sign-in page: the authorization request travels on as hidden fields of the forms.
Result<Reply> authorizePage(Call& call) {
    const auto& query = call.req.query;
    auto request = readAuthRequest(query);
    if (!request.error.empty()) return fail(ErrorCode::BadRequest, request.error);
    std::string fields;
    // The whole query is copied, extra parameters included. authorizeSubmit checks the request
    // again, because the fields come back from the browser.
    for (const auto& [name, value] : query) fields += hiddenField(name, value);
    const std::string open = "<form method=post action=\"/idp/authorize\">" + fields;
    std::string page = "<main><h1>Sign in to Halvo</h1><p>Choose who you are:</p>" + open;
    for (const auto& person : people)
        page += "<button name=user value=\"" + htmlEscape(person.user) + "\">" + htmlEscape(person.name) + "</button>";
    // A form of its own, so that Enter in the name field submits that name and not the first person's button.
    page += "</form>" + open +
            "<p><label>Or another name <input name=other autocomplete=username "
            "pattern=\"[a-z][a-z0-9._-]{0,31}\"></label></p>"
            "<button name=user value=\"\">Sign in with that name</button></form></main>";
    return signInPage(200, page);
}

// The sign-in form's answer: a code for the redirect URI.
Result<Reply> authorizeSubmit(Call& call) {
    auto& app = call.app;
    bool bad = false;
    auto params = formParams(call.req.body, bad);
    if (bad) return fail(ErrorCode::BadRequest, "bad form encoding");
    std::vector<std::pair<std::string, std::string>> authParams;
    std::string user, other;
    for (const auto& [name, value] : params) {
        if (name == "user")
            user = value;
        else if (name == "other")
            other = value;
        else
            authParams.emplace_back(name, value);
    }
    // The second form's button sends an empty user, which gives way to the typed name: an empty
    // user with other=kim signs in kim.
    if (user.empty()) user = other;
    auto request = readAuthRequest(authParams);
    if (request.error.empty() && !validUser(user))
        request.error = "pick a name: lower-case letters, digits, '.', '_' or '-'";
    if (!request.error.empty()) return fail(ErrorCode::BadRequest, request.error);
    // The empty last member is the expiry, which issueCode fills in. The challenge and redirect
    // URI are kept with the code for tokenEndpoint to compare.
    auto code = app.signOn().issueCode({request.challenge, request.redirectUri, user, {}});
    // The redirect URI may have a query of its own: /cb gets ?code= appended, while /cb?x=1 gets
    // &code=.
    auto location =
        request.redirectUri + (request.redirectUri.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
    // Returned so that the client can match the answer to its request. It is free text, so without
    // encoding an & in it would start another parameter.
    if (!request.state.empty()) location += "&state=" + percentEncode(request.state);
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "Redirecting";
    reply.headers.emplace_back("Location", location);
    return reply;
}

}  // namespace

const Area& signOnArea() {
    // The page is what a person sees in the browser, so its refusals are pages too. The console sends the browser to
    // the endpoint followed by "/?", so both forms are served. A browser may add parameters; they travel along.
    auto page = [](std::string_view method, std::string_view pattern, Handler handler, Body body) {
        return Route{.method = method,
                     .pattern = pattern,
                     .handler = handler,
                     .body = body,
                     .anyQuery = true,
                     .errors = ErrorForm::SignInPage};
    };
    static const Area area{
        "sign-on",
        Auth::None,
        {
            {"GET", "/api/v1/auth/oidc-config", oidcConfig},
            {"POST",
             "/api/v1/auth/oidc-token",
             tokenEndpoint,
             {},
             Body::object({"grant_type", "code", "code_verifier", "redirect_uri", "refresh_token", "client_id"})},
            page("GET", "/idp/authorize", authorizePage, Body::none()),
            page("GET", "/idp/authorize/", authorizePage, Body::none()),
            page("POST", "/idp/authorize", authorizeSubmit, Body::form()),
            page("POST", "/idp/authorize/", authorizeSubmit, Body::form()),
        },
    };
    return area;
}

}  // namespace sim
