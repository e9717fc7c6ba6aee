/*
 * Parses and writes the small JSON record that identifies a backup archive. Parsing is a single
 * forward pass: one reader holds the text and a cursor, read() picks the object or array form, and
 * the field readers and skip_value advance the cursor as they go. The first failure ends the pass,
 * and its text carries the position, which is worked out from the cursor at that moment. Writing
 * builds compact JSON and leaves the layout to pretty_json.
 */
#include "files/manifest.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "files/pretty_json.h"
#include "json/json.h"

namespace tarnelo {

namespace {

constexpr std::string_view expecting_struct = "struct BackupManifest";
// Bounds the recursion of skip_value. Members of the manifest object start at depth 1, so 127
// nested containers pass below it and the next one is refused.
constexpr int depth_limit = 128;

// Reads JSON text with positions, wording its reasons as the page's other
// JSON readers do.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text) : s_(text) {}

    // Accepts exactly one value with optional whitespace around it. The readers it calls leave the
    // cursor just past the value, which is what lets the check for trailing characters work.
    Result<BackupManifest> read() {
        skip_ws();
        Result<BackupManifest> result;
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (s_[i_] == '{') {
            result = read_object();
        } else if (s_[i_] == '[') {
            result = read_array();
        } else {
            // The scalar is parsed in full before its type is refused, so a broken one such as tru
            // reports its syntax error and not a wrong type.
            auto found = scalar();
            if (!found) return std::unexpected(found.error());
            return fail_here("invalid type: " + json::describe(*found) + ", expected " + std::string(expecting_struct));
        }
        if (!result) return result;
        skip_ws();
        if (!at_end()) return fail_peek("trailing characters");
        return result;
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    void skip_ws() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    // Rescans the text from the start, which costs time only when something failed. The column is
    // the number of bytes, not characters, between the last line break before index and index
    // itself.
    std::string position(std::size_t index) const {
        std::size_t line = 1;
        std::size_t start = 0;
        for (std::size_t k = 0; k < index && k < s_.size(); ++k) {
            if (s_[k] == '\n') {
                ++line;
                start = k + 1;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(index - start);
    }
    std::unexpected<std::string> fail_here(std::string reason) const { return std::unexpected(reason + position(i_)); }
    std::unexpected<std::string> fail_peek(std::string reason) const {
        return std::unexpected(reason + position(std::min(s_.size(), i_ + 1)));
    }

    // Expects the cursor on the opening quote and leaves it just past the closing one. Escapes are
    // decoded into out; bytes of 0x80 and above are copied as they stand, with no check of their
    // encoding.
    Result<std::string> string_body() {
        ++i_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_end()) return fail_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) {
                // Stepping over the byte first makes the reported column include it.
                ++i_;
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i_;
                continue;
            }
            ++i_;
            if (at_end()) return fail_here("EOF while parsing a string");
            const char e = s_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) return std::unexpected(unit.error());
                    char32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                            i_ += 2;
                            auto low = hex4();
                            if (!low) return std::unexpected(low.error());
                            if (*low < 0xDC00 || *low > 0xDFFF)
                                return fail_here("lone leading surrogate in hex escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            return fail_here("unexpected end of hex escape");
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail_here("lone leading surrogate in hex escape");
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return fail_here("invalid escape");
            }
        }
    }

    Result<char32_t> hex4() {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail_here("EOF while parsing a string");
            const char c = s_[i_++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return fail_here("invalid escape");
            v = v << 4 | static_cast<char32_t>(d);
        }
        return v;
    }

    // Picks the shortest UTF-8 form by range: 0xE9 is below 0x800 and becomes the bytes 0xC3 0xA9.
    // Surrogates must be dealt with before the call, as string_body does, because they would pass
    // through the three-byte branch.
    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Walks the JSON number grammar by hand and converts the matched text afterwards, because the
    // conversion functions accept a different set of spellings. A fraction or exponent makes the
    // value a double even when it is whole, as in 1.0.
    Result<json::Value> number() {
        const std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        if (at_end()) return fail_here("EOF while parsing a value");
        // A leading zero stands alone: for 01 the number ends after the 0, and the 1 is left for
        // the caller to refuse.
        if (s_[i_] == '0') {
            ++i_;
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return fail_peek("invalid number");
        }
        bool is_float = false;
        if (!at_end() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (at_end() || s_[i_] < '0' || s_[i_] > '9') return fail_peek("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (at_end() || s_[i_] < '0' || s_[i_] > '9') return fail_peek("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        const std::string_view text = s_.substr(start, i_ - start);
        if (!is_float) {
            if (text[0] == '-') {
                std::int64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                // Negative integers are kept signed and the others unsigned, a split that
                // read_i64_field relies on.
                if (r.ec == std::errc() && r.ptr == text.data() + text.size() && v < 0) return json::Value(v);
                // Reached for -0, which is stored as unsigned 0 so that a signed value is below
                // zero in every case.
                if (r.ec == std::errc() && v == 0) return json::Value(std::uint64_t{0});
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return json::Value(v);
            }
        }
        // Also takes integers too large for 64 bits, such as 18446744073709551616. The copy into a
        // string gives strtod the terminating zero that a view lacks.
        return json::Value(std::strtod(std::string(text).c_str(), nullptr));
    }

    // A scalar value as found (for reasons), or a syntax failure.
    Result<json::Value> scalar() {
        // The caller must have checked that the cursor is not at the end.
        const char c = s_[i_];
        if (c == '"') {
            auto text = string_body();
            if (!text) return std::unexpected(text.error());
            return json::Value(std::move(*text));
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (auto [word, value] : {std::pair<std::string_view, json::Value>{"null", json::Value()},
                                   {"true", json::Value(true)},
                                   {"false", json::Value(false)}}) {
            // The three words start with different letters, so the first letter settles which one
            // is meant, and any later mismatch is final.
            if (c == word[0]) {
                for (std::size_t k = 0; k < word.size(); ++k, ++i_) {
                    if (at_end()) return fail_here("EOF while parsing a value");
                    if (s_[i_] != word[k]) {
                        ++i_;
                        return fail_here("expected ident");
                    }
                }
                return value;
            }
        }
        return fail_peek("expected value");
    }

    // Reads any value and forgets it.
    Result<void> skip_value(int depth) {
        skip_ws();
        if (at_end()) return fail_peek("EOF while parsing a value");
        const char c = s_[i_];
        if (c != '{' && c != '[') {
            auto v = scalar();
            if (!v) return std::unexpected(v.error());
            return {};
        }
        // Checked before descending, so deeply nested input ends in an error rather than using up
        // the stack.
        if (depth >= depth_limit) return fail_here("recursion limit exceeded");
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        ++i_;
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return fail_peek(object ? "EOF while parsing an object" : "EOF while parsing a list");
            if (s_[i_] == close) {
                // From the second round on, a comma has just been read, so a closing bracket here
                // follows that comma.
                if (!first) return fail_peek("trailing comma");
                ++i_;
                return {};
            }
            if (object) {
                if (s_[i_] != '"') return fail_peek("key must be a string");
                auto key = string_body();
                if (!key) return std::unexpected(key.error());
                skip_ws();
                if (at_end()) return fail_peek("EOF while parsing an object");
                if (s_[i_] != ':') return fail_peek("expected `:`");
                ++i_;
            }
            // Errors from below already hold their position and are passed up unchanged.
            if (auto v = skip_value(depth + 1); !v) return v;
            skip_ws();
            if (at_end()) return fail_peek(object ? "EOF while parsing an object" : "EOF while parsing a list");
            if (s_[i_] == close) {
                ++i_;
                return {};
            }
            if (s_[i_] != ',') return fail_peek(object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++i_;
            first = false;
        }
    }

    // A value that must be a string.
    Result<std::string> read_string_field() {
        skip_ws();
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (s_[i_] == '"') return string_body();
        // A container is refused by its first byte without being parsed, so the reported column
        // counts only the bytes before it.
        if (s_[i_] == '{' || s_[i_] == '[')
            return fail_here(std::string("invalid type: ") + (s_[i_] == '{' ? "map" : "sequence") +
                             ", expected a string");
        // A scalar of another type is read to its end first, which puts the reported position
        // behind it.
        auto v = scalar();
        if (!v) return std::unexpected(v.error());
        return fail_here("invalid type: " + json::describe(*v) + ", expected a string");
    }

    Result<std::int64_t> read_i64_field() {
        skip_ws();
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (s_[i_] == '{' || s_[i_] == '[')
            return fail_here(std::string("invalid type: ") + (s_[i_] == '{' ? "map" : "sequence") + ", expected i64");
        auto v = scalar();
        if (!v) return std::unexpected(v.error());
        // Signed values need no range check, since number() stores them as int64 already.
        if (v->is_negative()) return v->as_negative();
        if (v->is_unsigned()) {
            if (v->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX))
                return static_cast<std::int64_t>(v->as_unsigned());
            // Reached for values that fit 64 unsigned bits only, from 9223372036854775808 upwards.
            return fail_here("invalid value: " + json::describe(*v) + ", expected i64");
        }
        return fail_here("invalid type: " + json::describe(*v) + ", expected i64");
    }

    Result<BackupManifest> read_object() {
        ++i_;
        std::optional<std::string> app;
        std::optional<std::int64_t> version;
        std::optional<std::string> created_at;
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (s_[i_] == '}') {
                if (!first) return fail_peek("trailing comma");
                break;
            }
            if (s_[i_] != '"') return fail_peek("key must be a string");
            auto key = string_body();
            if (!key) return std::unexpected(key.error());
            // Only the three known names are tested; repeated unknown members are skipped each
            // time. The test comes before the colon and value are read, so a duplicate is reported
            // whatever follows it.
            const bool seen =
                (*key == "app" && app) || (*key == "version" && version) || (*key == "createdAt" && created_at);
            if (seen) {
                skip_ws();
                return fail_here("duplicate field `" + *key + "`");
            }
            skip_ws();
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (s_[i_] != ':') return fail_peek("expected `:`");
            ++i_;
            if (*key == "app") {
                auto v = read_string_field();
                if (!v) return std::unexpected(v.error());
                app = std::move(*v);
            } else if (*key == "version") {
                auto v = read_i64_field();
                if (!v) return std::unexpected(v.error());
                version = *v;
            } else if (*key == "createdAt") {
                auto v = read_string_field();
                if (!v) return std::unexpected(v.error());
                created_at = std::move(*v);
            } else if (auto skipped = skip_value(1); !skipped) {
                return std::unexpected(skipped.error());
            }
            skip_ws();
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (s_[i_] == '}') break;
            if (s_[i_] != ',') return fail_peek("expected `,` or `}`");
            ++i_;
            first = false;
        }
        ++i_;  // the closing brace
        // Tested only after the closing brace, in this fixed order: when several fields are
        // absent, the first in the order is named.
        if (!app) return fail_here("missing field `app`");
        if (!version) return fail_here("missing field `version`");
        if (!created_at) return fail_here("missing field `createdAt`");
        return BackupManifest{std::move(*app), *version, std::move(*created_at)};
    }

    // Reads the positional form: element 0 is app, 1 is version and 2 is createdAt. The index
    // decides the type expected, so a swapped order fails with a type reason.
    Result<BackupManifest> read_array() {
        ++i_;
        BackupManifest m;
        for (int k = 0; k < 3; ++k) {
            skip_ws();
            if (at_end()) return fail_peek("EOF while parsing a list");
            if (s_[i_] == ']') {
                ++i_;
                // k is the number of elements read so far: [] reports length 0 and ["Tarnelo"]
                // length 1.
                return fail_here("invalid length " + std::to_string(k) + ", expected " + std::string(expecting_struct) +
                                 " with 3 elements");
            }
            if (k > 0) {
                if (s_[i_] != ',') return fail_peek("expected `,` or `]`");
                ++i_;
                skip_ws();
                // Without this look ahead, ["Tarnelo",] would be reported as a missing value by
                // the field reader.
                if (!at_end() && s_[i_] == ']') return fail_peek("trailing comma");
            }
            if (k == 1) {
                auto v = read_i64_field();
                if (!v) return std::unexpected(v.error());
                m.version = *v;
            } else {
                auto v = read_string_field();
                if (!v) return std::unexpected(v.error());
                (k == 0 ? m.app : m.created_at) = std::move(*v);
            }
        }
        skip_ws();
        if (at_end()) return fail_peek("EOF while parsing a list");
        if (s_[i_] == ']') {
            ++i_;
            return m;
        }
        if (s_[i_] == ',') {
            ++i_;
            skip_ws();
            if (!at_end() && s_[i_] == ']') return fail_peek("trailing comma");
            // A fourth element is refused as soon as something other than a closing bracket
            // follows the comma, without being parsed.
            return fail_peek("trailing characters");
        }
        return fail_peek("expected `,` or `]`");
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// The reader lives only for this call, and the strings in the result own their text, so the caller
// may drop the bytes afterwards.
Result<BackupManifest> BackupManifest::from_json_text(std::string_view text) { return ManifestReader(text).read(); }

// The member order is fixed here, as pretty_json keeps what it is given. Strings go through
// write_string because pretty_json copies them untouched and so would not add missing quotes or
// escapes.
std::string BackupManifest::to_pretty_text() const {
    std::string compact = "{\"app\":";
    json::write_string(compact, app);
    compact += ",\"version\":" + std::to_string(version) + ",\"createdAt\":";
    json::write_string(compact, created_at);
    compact += '}';
    return pretty_json(compact);
}

}  // namespace tarnelo
