/*
 * Turns a refusal into an HTTP reply. The error code gives the status, the form chooses between
 * the sign-in page and a JSON body, and the error's own headers are added to either.
 */
#include "http/error.h"

#include "http/request.h"
#include "http/sign_in_page.h"
#include "util.h"

namespace sim {

int httpStatus(ErrorCode code) {
    switch (code) {
        case ErrorCode::BadRequest:
            return 400;
        case ErrorCode::Unauthorized:
            return 401;
        case ErrorCode::NotFound:
            return 404;
        case ErrorCode::MethodNotAllowed:
            return 405;
        case ErrorCode::Conflict:
            return 409;
        case ErrorCode::PreconditionFailed:
            return 412;
        case ErrorCode::PayloadTooLarge:
            return 413;
        case ErrorCode::UnsupportedMediaType:
            return 415;
        case ErrorCode::PreconditionRequired:
            return 428;
        case ErrorCode::Unavailable:
            return 503;
        // Shares the 500 below, which also covers a value outside the enum.
        case ErrorCode::Internal:
            break;
    }
    return 500;
}

Reply replyFor(const Error& error, ErrorForm form) {
    Reply reply;
    if (form == ErrorForm::SignInPage) {
        // The message is escaped because it is placed inside HTML.
        reply = signInPage(httpStatus(error.code),
                           "<main><h1>Sign-in refused</h1><p>" + htmlEscape(error.message) + "</p></main>");
    } else {
        json body{{"error", error.message}};
        // Copied after the message, so a detail keyed "error" replaces it.
        for (const auto& [key, value] : error.details.items()) body[key] = value;
        reply = jsonReply(body, httpStatus(error.code));
    }
    // Appended, so headers the chosen form already set are kept.
    reply.headers.insert(reply.headers.end(), error.headers.begin(), error.headers.end());
    return reply;
}

}  // namespace sim
