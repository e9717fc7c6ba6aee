/*
 * Pins how JSON text is read, written back and described in error reasons. Number cases go through
 * parse(), then the same value through to_string() and describe(), so a change of number class
 * shows in both. The other tests take the parser's accepted and refused documents, and the two
 * different escaping styles: describe() for messages and write_string() for JSON output.
 */
#include <gtest/gtest.h>

#include <utility>

#include "json/json.h"

namespace tarnelo::json {
namespace {

struct Classified {
    const char* text;
    const char* compact;    // the value written back
    const char* described;  // what a reason says it found
};

class NumberClassTest : public ::testing::TestWithParam<Classified> {};

TEST_P(NumberClassTest, KeepsTheNumberClassAndDescribesIt) {
    const auto& c = GetParam();
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(to_string(*v), c.compact);
    EXPECT_EQ(describe(*v), c.described);
}

// The integer range runs from -2^63 to 2^64 - 1; one step past either end becomes floating point.
// "-0" does too, as an integer could not keep its sign, and a whole float keeps ".0" so that it
// reads back as a float.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberClassTest,
    ::testing::Values(
        Classified{"5", "5", "integer `5`"}, Classified{"-5", "-5", "integer `-5`"},
        Classified{"18446744073709551615", "18446744073709551615", "integer `18446744073709551615`"},
        Classified{"18446744073709551616", "1.8446744073709552e19", "floating point `1.8446744073709552e19`"},
        Classified{"-9223372036854775808", "-9223372036854775808", "integer `-9223372036854775808`"},
        Classified{"-9223372036854775809", "-9.223372036854776e18", "floating point `-9.223372036854776e18`"},
        Classified{"-0", "-0.0", "floating point `-0.0`"}, Classified{"0", "0", "integer `0`"},
        Classified{"1.5", "1.5", "floating point `1.5`"}, Classified{"1.0", "1.0", "floating point `1.0`"},
        Classified{"1e20", "1e20", "floating point `1e20`"}, Classified{"2e3", "2000.0", "floating point `2000.0`"},
        Classified{"0.1", "0.1", "floating point `0.1`"}, Classified{"1.5e-7", "1.5e-7", "floating point `1.5e-7`"}));

// Byte order puts "B" (0x42) before "a" (0x61), and the second "b" replaces the 1 with 4.
TEST(JsonParse, LastDuplicateKeyWinsAndKeysAreSortedByBytes) {
    auto v = parse(R"({"b":1,"a":2,"B":3,"b":4})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_string(*v), R"({"B":3,"a":2,"b":4})");
}

TEST(JsonParse, ReadsAScalarDocumentWithWhiteSpaceAround) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "null"}, {" null ", "null"}, {"null\n", "null"},   {"\ttrue ", "true"},
        {" 5 ", "5"},     {" -0 ", "-0.0"},   {" \"s\" ", "\"s\""}, {" [null ] ", "[null]"},
    };
    for (const auto& [text, compact] : cases) {
        auto v = parse(text);
        ASSERT_TRUE(v) << text << ": " << v.error();
        EXPECT_EQ(to_string(*v), compact) << text;
    }
    // White space may surround the value, but nothing else may follow it.
    for (const char* text : {"null x", "nullx", "null null", " nul "}) {
        EXPECT_FALSE(parse(text)) << text;
    }
}

TEST(JsonParse, RefusesWhatIsNotOneJsonDocument) {
    for (const char* text : {"", "{} x", "[1 2]", "{\"a\":1,}", "nul", "01", "[1,2", "{\"a\"}"}) {
        EXPECT_FALSE(parse(text)) << text;
    }
}

TEST(JsonDescribe, QuotesStringsWithTheirEscapes) {
    EXPECT_EQ(describe(Value("a\"b\\c")), R"(string "a\"b\\c")");
    // The NUL is appended as a char because a C string literal would end at it.
    EXPECT_EQ(describe(Value(std::string("x\n\t\r") + '\0')), R"(string "x\n\t\r\0")");
    EXPECT_EQ(describe(Value("\x01")), R"(string "\u{1}")");
    EXPECT_EQ(describe(Value("它's")), "string \"它's\"");
    EXPECT_EQ(describe(Value(Null{})), "null");
    EXPECT_EQ(describe(Value(true)), "boolean `true`");
    EXPECT_EQ(describe(Value(Array{})), "sequence");
    EXPECT_EQ(describe(Value(Object{})), "map");
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControlCharacters) {
    std::string out;
    write_string(out, std::string("\"\\/\b\f\n\r\t\x01\x1f 中") + '\0');
    EXPECT_EQ(out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f 中\\u0000\"");
}

}  // namespace
}  // namespace tarnelo::json
