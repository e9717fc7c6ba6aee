// The JSON value tree that command arguments are read into, and the compact
// writer helpers every record writer uses.
//
// The tree keeps exactly three number classes: a non-negative integer up to
// 2^64-1, a negative integer down to -2^63, and a double. A number written with
// a fraction or an exponent, an integer outside those ranges, and "-0" are
// doubles. Objects keep one entry per key (the last occurrence wins), sorted in
// ascending byte order of the key.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnelo::json {

class Value;
using Array = std::vector<Value>;
// Sorted by key (byte order), keys unique.
using Object = std::vector<std::pair<std::string, Value>>;

struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    using Storage = std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

    Value() = default;
    Value(Null) {}
    Value(bool b) : v_(b) {}
    Value(std::uint64_t u) : v_(u) {}
    // A negative integer; a non-negative one is stored as unsigned.
    Value(std::int64_t i);
    Value(int i) : Value(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    // The entries are sorted and deduplicated (last one wins).
    Value(Object o);

    bool is_null() const { return std::holds_alternative<Null>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_unsigned() const { return std::holds_alternative<std::uint64_t>(v_); }
    bool is_negative() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_integer() const { return is_unsigned() || is_negative(); }
    bool is_float() const { return std::holds_alternative<double>(v_); }
    bool is_string() const { return std::holds_alternative<std::string>(v_); }
    bool is_array() const { return std::holds_alternative<Array>(v_); }
    bool is_object() const { return std::holds_alternative<Object>(v_); }

    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
    std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
    double as_float() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // The member named `key` of an object, or nullptr when this is not an
    // object or has no such member. Exact, case-sensitive match.
    const Value* find(std::string_view key) const;
    // The same member, for taking its parts over (a reader moves a long text
    // out of the tree rather than copying it).
    Value* find(std::string_view key);

    const Storage& storage() const { return v_; }
    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

// The deepest nesting of arrays and objects that a reader accepts. No call or
// file of this program comes near it; deeper text is refused rather than
// read, since reading it would exhaust the stack.
inline constexpr int max_depth = 128;

// Parses one JSON document (RFC 8259). Answers the value tree, or a text
// describing where the text is not JSON (also for text nested deeper than
// max_depth).
std::expected<Value, std::string> parse(std::string_view text);

// What a decode reason says it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& v);

// The shortest decimal text that reads back as the same double, always with a
// fraction or an exponent: 1.5, 1.0, -0.0, 1e20, 1.5e-7.
std::string float_text(double d);

// Appends `s` as a JSON string: quote and backslash escaped, U+0000..U+001F as
// \b \t \n \f \r or \u00XX, each ill-formed UTF-8 run as U+FFFD (as
// lossy_utf8 reads it), everything else unchanged.
void write_string(std::string& out, std::string_view s);

// Appends the compact text of `v`: no spaces, no line breaks.
void write(std::string& out, const Value& v);
std::string to_string(const Value& v);

}  // namespace tarnelo::json
