/*
 * Reads optional fields from a JSON object, giving the caller's fallback for an absent key and an
 * InvalidInput error for a value of the wrong type. Each reader finds the value through present
 * and checks its type before converting, so get does not throw on a mismatch.
 */
#include "halvo/json_fields.h"

namespace halvo {
namespace {

// Null stands for a missing key, a JSON null and a record that is not an object, so reading from
// an array gives the fallback, not an error.
const nlohmann::json* present(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::unexpected<Error> wrongType(std::string_view key, std::string_view what) {
    return fail(ErrorCode::InvalidInput, "\"" + std::string(key) + "\" is not " + std::string(what));
}

}  // namespace

Result<std::string> readText(const nlohmann::json& object, std::string_view key, std::string fallback) {
    const auto* value = present(object, key);
    if (!value) return fallback;
    if (!value->is_string()) return wrongType(key, "text");
    return value->get<std::string>();
}

Result<bool> readFlag(const nlohmann::json& object, std::string_view key, bool fallback) {
    const auto* value = present(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) return wrongType(key, "true or false");
    return value->get<bool>();
}

namespace detail {

Result<long long> readSigned(const nlohmann::json& object, std::string_view key, long long fallback, long long lowest,
                             long long highest) {
    const auto* value = present(object, key);
    if (!value) return fallback;
    // A value parsed as floating point is refused even without a fraction, so 3.0 fails here like
    // 1.5.
    if (!value->is_number_integer()) return wrongType(key, "a whole number");
    // Unsigned values above the signed range would wrap when read as long long.
    if (value->is_number_unsigned() && value->get<unsigned long long>() > static_cast<unsigned long long>(highest))
        return wrongType(key, "a whole number in range");
    auto number = value->get<long long>();
    // Negative values such as -2 are stored as signed and skip the check above, so the lower bound
    // is applied here.
    if (number < lowest || number > highest) return wrongType(key, "a whole number in range");
    return number;
}

}  // namespace detail
}  // namespace halvo
