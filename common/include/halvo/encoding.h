#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo {

// Lower-case hex; decoding accepts either case.
std::string hexEncode(std::string_view data);
std::optional<std::string> hexDecode(std::string_view text);
// 0 to 15 for a hex digit of either case, -1 for anything else.
int hexDigitValue(char c);

// Standard alphabet with "=" padding. Decoding accepts only canonical padded text.
std::string base64Encode(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);

// URL-safe alphabet ("-" and "_") without "=". Decoding accepts only canonical
// unpadded text, so one value has exactly one spelling.
std::string base64UrlEncode(std::string_view data);
std::optional<std::string> base64UrlDecode(std::string_view text);

// One query component: unreserved characters stay, a space becomes "+",
// everything else is percent-encoded.
std::string queryEscape(std::string_view text);
// "a=1&b=2" with both sides escaped; pairs are written in the order given.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

// For text placed in HTML content or a double- or single-quoted attribute.
std::string htmlEscape(std::string_view text);
// For XML text and attributes (a property list): the five predefined entities.
std::string xmlEscape(std::string_view text);

}  // namespace halvo
