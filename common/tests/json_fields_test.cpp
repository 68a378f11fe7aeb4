/*
 * Runs one parsed record through the text, integer and flag readers, key by key, against a table
 * of expected results. The fallbacks "fallback" and 9 do not occur in the record, so a fallback
 * cannot pass for a value that was read.
 */
#include "halvo/json_fields.h"

#include <gtest/gtest.h>

#include <optional>

namespace halvo {
namespace {

using nlohmann::json;

TEST(JsonFields, MissingAndNullReadAsTheFallbackOtherTypesAreRefused) {
    const json record = json::parse(R"({"name":"web","none":null,"count":3,"flag":true,"big":4294967296,
                                        "negative":-2,"fraction":1.5,"huge":18446744073709551615,"text":"7"})");
    struct Case {
        const char* key;
        // An empty optional here means the reader must return an error, not that the key is
        // absent.
        std::optional<std::string> text;
        std::optional<int> integer;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        {"name", "web", std::nullopt, std::nullopt},
        {"missing", "fallback", 9, false},
        {"none", "fallback", 9, false},
        {"count", std::nullopt, 3, std::nullopt},
        {"negative", std::nullopt, -2, std::nullopt},
        {"flag", std::nullopt, std::nullopt, true},
        {"big", std::nullopt, std::nullopt, std::nullopt},
        {"fraction", std::nullopt, std::nullopt, std::nullopt},
        {"huge", std::nullopt, std::nullopt, std::nullopt},
        {"text", "7", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto text = readText(record, c.key, "fallback");
        auto integer = readInteger<int>(record, c.key, 9);
        auto flag = readFlag(record, c.key);
        EXPECT_EQ(text ? std::optional(*text) : std::nullopt, c.text);
        EXPECT_EQ(integer ? std::optional(*integer) : std::nullopt, c.integer);
        EXPECT_EQ(flag ? std::optional(*flag) : std::nullopt, c.flag);
        if (!text) {
            EXPECT_TRUE(text.error().is(ErrorCode::InvalidInput));
        }
    }
    // 4294967296 is 2^32, too large for the int column above but well within long long.
    EXPECT_EQ(readInteger<long long>(record, "big"), 4294967296LL);
    // The value is 2^64 - 1, which would wrap to -1 if it were converted without a range check.
    EXPECT_FALSE(readInteger<long long>(record, "huge"));
}

}  // namespace
}  // namespace halvo
