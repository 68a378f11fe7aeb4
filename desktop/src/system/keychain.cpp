/*
 * Holds the platform-neutral part of the keychain adapters: it formats and checks a store request,
 * and turns a command's output into a value or an error. A write calls checkStoreRequest before it
 * starts its command, so a refused value never reaches the store.
 */
#include "keychain.h"

#include "process.h"

namespace halvo::sys {
namespace {

// The interactive mode of `security` splits its line on blanks and honours double quotes and backslashes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string storeRequestLine(const std::string& service, const std::string& account, const std::string& secret) {
    return "add-generic-password -U -s " + quoted(service) + " -a " + quoted(account) + " -w " + quoted(secret) + "\n";
}

Status checkStoreRequest(const std::string& service, const std::string& account, const std::string& secret) {
    // A line break inside a field would end the one-line request early, quoted or not.
    for (const std::string* field : {&service, &account, &secret})
        for (unsigned char c : *field)
            if (c < 0x20 || c == 0x7f)
                return fail(ErrorCode::InvalidInput, "keychain: control characters cannot be stored");
    // Measures the escaped line, not the raw secret: a"b counts as 6 bytes, with its quotes and
    // one backslash.
    auto size = storeRequestLine(service, account, secret).size();
    if (size > kMaxStoreRequestBytes)
        return fail(ErrorCode::InvalidInput, "keychain: value too long to store (" + std::to_string(size) +
                                                 " bytes, at most " + std::to_string(kMaxStoreRequestBytes) + ")");
    return {};
}

// Strips every trailing line break but keeps blanks, which may belong to a secret.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::unexpected<Error> itemNotFound() { return fail(ErrorCode::NotFound, "keychain: no such item"); }

Error commandError(const std::string& what, const ProcessResult& result) {
    std::string detail = trimmed(result.errors);
    if (detail.empty()) detail = "exit status " + std::to_string(result.exitCode);
    return Error{ErrorCode::Failed, "keychain: " + what + ": " + detail};
}

}  // namespace halvo::sys
