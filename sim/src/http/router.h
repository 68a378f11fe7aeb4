#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/error.h"
#include "http/request.h"

namespace sim {

class App;
struct Call;

// One allowed query parameter of a route and what its value must be. Any parameter a route does not list is refused,
// and so is a parameter given twice.
struct Param {
    enum class Kind { Text, Number };
    std::string_view name;
    Kind kind = Kind::Text;
    bool needed = false;                         // present and not blank
    int min = 0, max = 0, fallback = 0;          // Number: the range and the value when absent
    std::vector<std::string_view> choices = {};  // Text: the allowed values, when they are few

    static Param text(std::string_view name) { return {name}; }
    static Param required(std::string_view name) { return {name, Kind::Text, true}; }
    static Param number(std::string_view name, int fallback, int min, int max) {
        return {name, Kind::Number, false, min, max, fallback};
    }
    static Param limit(int fallback) { return number("limit", fallback, 1, 1000); }
    static Param oneOf(std::string_view name, std::initializer_list<std::string_view> choices) {
        return {name, Kind::Text, false, 0, 0, 0, choices};
    }
};

// What a route takes as its body.
struct Body {
    enum class Kind {
        None,     // no body at all
        Object,   // a JSON object with these keys at most, sent as application/json
        Control,  // like Object, but no body counts as {} and the content type is not checked (curl -d works)
        Form,     // read by the handler (the sign-in page's form)
    };
    Kind kind = Kind::None;
    std::vector<std::string_view> keys = {};

    static Body none() { return {}; }
    static Body object(std::initializer_list<std::string_view> keys) { return {Kind::Object, keys}; }
    static Body control(std::initializer_list<std::string_view> keys = {}) { return {Kind::Control, keys}; }
    static Body form() { return {Kind::Form}; }
};

enum class Auth {
    Bearer,      // Authorization: Bearer with the static token or an issued access token
    QueryToken,  // the same tokens in the `token` query parameter (the event stream: EventSource sends no headers)
    None,
};

using Handler = Result<Reply> (*)(Call&);

// One endpoint: every check before the handler follows from these fields.
struct Route {
    std::string_view method;
    // Literal segments and {name} for one percent-decoded segment: "/api/v1/entities/{slug}/blast-radius". Where a
    // literal and a {name} both match, the literal wins, whatever the order of the rows.
    std::string_view pattern;
    Handler handler = nullptr;
    std::vector<Param> query = {};
    Body body = {};
    bool ifMatch = false;   // needs If-Match with a version ("7") or "*"; 428 without it
    bool anyQuery = false;  // the handler reads the query itself (the sign-in page takes whatever a browser sends)
    ErrorForm errors = ErrorForm::Json;
    std::optional<Auth> auth = std::nullopt;  // instead of the area's
};

// The routes of one API area, which share how callers authenticate.
struct Area {
    std::string_view name;
    Auth auth;
    std::vector<Route> routes;
};

// One request on its way to a handler, with what the checks established.
struct Call {
    App& app;
    const Request& req;
    const Route& route;
    std::vector<std::pair<std::string_view, const std::string*>> segments;  // the {name} parts of the path
    json body = json::object();        // the JSON body, for Object and Control routes
    std::optional<long long> ifMatch;  // the version If-Match names; empty for "*"

    // The percent-decoded path segment named {name} in the pattern.
    const std::string& param(std::string_view name) const;
    std::optional<std::string> query(std::string_view name) const;
    // A Number query parameter: its checked value or its fallback.
    int number(std::string_view name) const;
};

class Router {
public:
    explicit Router(std::vector<const Area*> areas);

    // The reply of the route whose pattern matches the request's path; nullopt when none does.
    std::optional<Reply> dispatch(App& app, const Request& req) const;
    // Mistakes in the tables (a malformed pattern, two rows for one method and path); empty when there are none.
    std::vector<std::string> problems() const;

private:
    struct Entry {
        const Route* route;
        Auth auth;
        std::vector<std::string_view> segments;
    };
    std::vector<Entry> entries_;
};

}  // namespace sim
