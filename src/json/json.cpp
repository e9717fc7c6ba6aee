/*
 * Turns JSON text into a tree of values that owns its data, and turns such trees back into compact
 * text or into short wording for error reasons. Parsing walks the simdjson on-demand document
 * once, front to back, and copies each part out before the parser goes away; the first error ends
 * it with a text starting "invalid JSON: ". Objects are sorted by key as they are built, and
 * lookup, output and the record reader's visiting order all follow from that. Numbers keep their
 * kind, so an integer and a float of equal value are written differently.
 */
#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include <simdjson.h>

#include "base/text.h"

namespace tarnelo::json {

// Zero and above go to the unsigned alternative, so 5 is stored the same way whether it came in
// signed or unsigned, and the signed alternative holds nothing but negative numbers from here.
Value::Value(std::int64_t i) {
    if (i >= 0) {
        v_ = static_cast<std::uint64_t>(i);
    } else {
        v_ = i;
    }
}

// Leaves the members in ascending byte order with each key once, which the binary search in find
// depends on. {"b":1,"a":2,"b":3} becomes a:2, b:3.
Value::Value(Object o) {
    // Stable sort keeps the order of equal keys, so the last occurrence of a
    // key is the last of its run.
    std::stable_sort(o.begin(), o.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Object unique;
    unique.reserve(o.size());
    for (auto& entry : o) {
        // After sorting, equal keys are neighbours, so comparing with the last kept entry finds
        // every duplicate. Each later value overwrites the one before it.
        if (!unique.empty() && unique.back().first == entry.first) {
            unique.back().second = std::move(entry.second);
        } else {
            unique.push_back(std::move(entry));
        }
    }
    v_ = std::move(unique);
}

// Answers null both for a value that is not an object and for an absent key. The pointer refers
// into this value's own storage, so it must not outlive the value or a change to its members.
const Value* Value::find(std::string_view key) const {
    const auto* obj = std::get_if<Object>(&v_);
    if (obj == nullptr) return nullptr;
    auto it = std::lower_bound(obj->begin(), obj->end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    // lower_bound gives the first key not below the wanted one, which may be a different key:
    // looking for "b" among "a" and "c" stops at "c".
    if (it == obj->end() || it->first != key) return nullptr;
    return &it->second;
}

// The search is shared with the const overload; the cast only gives back the write access the
// caller already had on this object.
Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

namespace {

namespace od = simdjson::ondemand;

std::string error_text(simdjson::error_code code) {
    return std::string("invalid JSON: ") + simdjson::error_message(code);
}

// The four characters JSON allows between tokens. std::isspace would also take vertical tab and
// form feed.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A raw token without the JSON white space that may follow it.
std::string_view trim_trailing_space(std::string_view token) {
    while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
    return token;
}

std::string_view trim_space(std::string_view text) {
    while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
    return trim_trailing_space(text);
}

// Classifies a number by its text: a fraction or exponent makes a float, so do
// "-0" and integers outside the 64-bit ranges.
std::expected<Value, std::string> number_from_token(std::string_view token) {
    // The checks below demand that from_chars stops exactly at the token's end, so a space left
    // after the digits would make a good number fail.
    token = trim_trailing_space(token);
    // Texts such as "1.0" and "1e2" skip the integer attempts, so they stay floats (1.0 and 100.0)
    // even though their values are whole.
    const bool is_float_text = token.find_first_of(".eE") != std::string_view::npos;
    if (!is_float_text) {
        if (!token.empty() && token.front() == '-') {
            // An integer has no negative zero; as a double the sign survives, and float_text gives
            // "-0.0".
            if (token != "-0") {
                std::int64_t i = 0;
                auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
                if (ec == std::errc() && p == token.data() + token.size()) return Value(i);
            }
        } else {
            std::uint64_t u = 0;
            auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), u);
            // An integer too large for 64 bits fails here and is read again as a double:
            // 18446744073709551615 stays exact, while 18446744073709551616 is later written as
            // 1.8446744073709552e19.
            if (ec == std::errc() && p == token.data() + token.size()) return Value(u);
        }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    if (p != token.data() + token.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return std::unexpected("invalid JSON: bad number " + std::string(token));
    }
    // On this error from_chars leaves d at its initial 0, which would be wrong for an overflow.
    if (ec == std::errc::result_out_of_range) {
        // Overflow becomes infinity, underflow zero, as strtod does.
        d = std::strtod(std::string(token).c_str(), nullptr);
    }
    return Value(d);
}

// A boolean, number or string, read from a value or from a scalar document.
template <typename V>
std::expected<Value, std::string> convert_scalar(V& value, od::json_type type) {
    // Null is left to the callers, since a document and a nested value need different checks for
    // it; here it would end in the default case.
    switch (type) {
        case od::json_type::boolean: {
            bool b = false;
            if (auto err = value.get_bool().get(b)) return std::unexpected(error_text(err));
            return Value(b);
        }
        case od::json_type::number: {
            std::string_view token;
            // The wrapping gives a document and a nested value the same .get, whether the call
            // returns a plain view or a result.
            if (auto err = simdjson::simdjson_result<std::string_view>(value.raw_json_token()).get(token)) {
                return std::unexpected(error_text(err));
            }
            // raw_json_token does not validate; ask the parser to check it too.
            double ignored = 0;
            // The double itself is thrown away because it can't hold every 64-bit integer:
            // 9007199254740993 would turn into 9007199254740992. A range error is let through for
            // number_from_token to settle from the text.
            if (auto err = value.get_double().get(ignored); err && err != simdjson::NUMBER_OUT_OF_RANGE) {
                return std::unexpected(error_text(err));
            }
            return number_from_token(token);
        }
        case od::json_type::string: {
            std::string_view s;
            if (auto err = value.get_string().get(s)) return std::unexpected(error_text(err));
            // The view points into the parser's buffer, which ends with parse, so the text is
            // copied.
            return Value(std::string(s));
        }
        default:
            return std::unexpected(error_text(simdjson::INCORRECT_TYPE));
    }
}

// `depth` counts the arrays and objects around `value`.
template <typename V>
std::expected<Value, std::string> convert(V&& value, int depth) {
    od::json_type type;
    if (auto err = value.type().get(type)) return std::unexpected(error_text(err));
    switch (type) {
        case od::json_type::null: {
            // type() goes by the first character alone, so the rest of the token still has to be
            // checked.
            bool is_null = false;
            if (auto err = value.is_null().get(is_null)) return std::unexpected(error_text(err));
            if (!is_null) return std::unexpected(error_text(simdjson::INCORRECT_TYPE));
            return Value(Null{});
        }
        case od::json_type::boolean:
        case od::json_type::number:
        case od::json_type::string:
            return convert_scalar(value, type);
        case od::json_type::array: {
            // Tested before going deeper, so hostile nesting can't exhaust the stack. The root has
            // depth 0: were max_depth 2, [[1]] would pass and [[[1]]] would fail at its innermost
            // array.
            if (depth >= max_depth) return std::unexpected(error_text(simdjson::DEPTH_ERROR));
            od::array arr;
            if (auto err = value.get_array().get(arr)) return std::unexpected(error_text(err));
            Array out;
            for (auto element : arr) {
                od::value v;
                // The on-demand parser finds errors as it goes, so a fault can show up after
                // earlier elements were converted; those are then dropped with `out`.
                if (auto err = element.get(v)) return std::unexpected(error_text(err));
                auto converted = convert(v, depth + 1);
                if (!converted) return converted;
                out.push_back(std::move(*converted));
            }
            return Value(std::move(out));
        }
        case od::json_type::object: {
            if (depth >= max_depth) return std::unexpected(error_text(simdjson::DEPTH_ERROR));
            od::object obj;
            if (auto err = value.get_object().get(obj)) return std::unexpected(error_text(err));
            Object out;
            for (auto field : obj) {
                std::string_view key;
                if (auto err = field.unescaped_key().get(key)) return std::unexpected(error_text(err));
                // An owned copy, since the unescaped key lies in the parser's buffer.
                std::string owned_key(key);
                od::value v;
                if (auto err = field.value().get(v)) return std::unexpected(error_text(err));
                auto converted = convert(v, depth + 1);
                if (!converted) return converted;
                out.emplace_back(std::move(owned_key), std::move(*converted));
            }
            // `out` still has source order and any repeated keys; the Value constructor sorts it
            // and keeps the last of each. A repeated key's earlier value must still be
            // well-formed, as it was converted too.
            return Value(std::move(out));
        }
    }
    return std::unexpected(error_text(simdjson::INCORRECT_TYPE));
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
    // The document reads from both the parser and the padded copy, so the two must live until
    // conversion is done. The copy supplies the spare bytes simdjson needs to read beyond the end
    // of the text.
    od::parser parser;
    simdjson::padded_string padded(text);
    od::document doc;
    if (auto err = parser.iterate(padded).get(doc)) return std::unexpected(error_text(err));

    // A scalar document cannot be handed out as a value; read it directly.
    bool scalar = false;
    if (auto err = doc.is_scalar().get(scalar)) return std::unexpected(error_text(err));
    std::expected<Value, std::string> result;
    if (scalar) {
        od::json_type type;
        if (auto err = doc.type().get(type)) return std::unexpected(error_text(err));
        // This branch returns before the trailing-content check, which the whole-text comparison
        // replaces: "null" with white space around it is accepted, "null 1" is not.
        if (type == od::json_type::null) {
            // The document's is_null() refuses a root "null" followed by white
            // space, so the whole text is checked here instead.
            if (trim_space(text) != "null") return std::unexpected(error_text(simdjson::INCORRECT_TYPE));
            return Value(Null{});
        }
        result = convert_scalar(doc, type);
    } else {
        od::value root;
        if (auto err = doc.get_value().get(root)) return std::unexpected(error_text(err));
        result = convert(root, 0);
    }
    // An error inside the document is reported ahead of anything that follows it.
    if (!result) return result;
    // Past the last token the location is out of bounds; anything else is
    // content after the document.
    if (const char* ignored = nullptr; doc.current_location().get(ignored) != simdjson::OUT_OF_BOUNDS) {
        // For "{} 1" the location still points at the 1. Nothing earlier would notice, because
        // conversion stops at the root's closing brace.
        return std::unexpected(error_text(simdjson::TRAILING_CONTENT));
    }
    return result;
}

std::string float_text(double d) {
    // These have no exponent, which the splitting at 'e' below needs. The words are not JSON, so
    // write tests for finite values before calling here.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form: "-1.2345e+20".
    char buf[64];
    // At most 24 characters are needed (sign, 17 digits, point, exponent such as "e-308"), so the
    // buffer can't run out.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    auto e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    // atoi accepts the leading "+" and zero of "+02", where from_chars would refuse the plus sign.
    // The copy supplies the terminator that the view lacks.
    int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    const int n = static_cast<int>(digits.size());
    // Position of the decimal point relative to the digits.
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    // Plain notation covers 0.00001 up to below 1e16; 1e15 is written out with its zeros, 1e16 as
    // "1e16".
    if (exponent >= -5 && exponent < 16) {
        if (point <= 0) {
            // 0.00123 has digits "123" and exponent -3, so point is -2 and two zeros go in front.
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= n) {
            // 1500 has digits "15" and point 4: two zeros are added, giving "1500.0". The ".0"
            // makes number_from_token read it back as a float.
            out += digits;
            out.append(static_cast<std::size_t>(point - n), '0');
            out += ".0";
        } else {
            // 123.45 has five digits and point 3, so it splits into "123" and "45".
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        // A single digit gets no point, and the exponent has neither plus sign nor padding:
        // "1e-7", "1.5e300".
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

namespace {

void append_escaped_char_for_reason(std::string& out, char32_t c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case 0:
            out += "\\0";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; the parser has validated the text.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as one byte, which keeps the loop below
    // from reading past the end.
    if (i + len > s.size()) len = 1;
    // The lead byte gives its low bits and each following byte six more: C3 A9 gives 3, then 3 *
    // 64 + 41 = 233, which is U+00E9.
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

// The zero-width characters and direction marks U+200B to U+200F count as well, since they would
// be invisible in a message.
bool is_unprintable(char32_t c) {
    // Control characters (C0, DEL, C1), line and paragraph separators, and the
    // byte-order mark are shown escaped; every other character as it is.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           (c >= 0x200B && c <= 0x200F);
}

}  // namespace

// The wording that reasons are built from, as in "invalid value: integer `9223372036854775808`,
// expected i64". Scalars show their value, with strings in full; arrays and objects give just
// their kind.
std::string describe(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "boolean `true`" : "boolean `false`";
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
                return "integer `" + std::to_string(x) + "`";
            } else if constexpr (std::is_same_v<T, double>) {
                return "floating point `" + float_text(x) + "`";
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string out = "string \"";
                std::size_t i = 0;
                while (i < x.size()) {
                    const std::size_t start = i;
                    const char32_t c = next_code_point(x, i);
                    if (c == '"' || c == '\\' || is_unprintable(c)) {
                        append_escaped_char_for_reason(out, c);
                    } else {
                        // Copies the character's original bytes, so nothing has to be encoded
                        // again.
                        out.append(x, start, i - start);
                    }
                }
                out += '"';
                return out;
            } else if constexpr (std::is_same_v<T, Array>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        v.storage());
}

void write_string(std::string& out, std::string_view s) {
    // Text from a stored library is not always UTF-8; its ill-formed runs are
    // written as U+FFFD, so that the answer stays JSON.
    if (!simdjson::validate_utf8(s.data(), s.size())) {
        // The recursion ends once the check passes, so it relies on lossy_utf8 returning
        // well-formed UTF-8.
        const std::string repaired = lossy_utf8(s);
        write_string(out, repaired);
        return;
    }
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    // Unescaped bytes are copied in stretches. For a"b the quote at 1 flushes "a", adds the escape
    // and sets run to 2; the append after the loop brings "b".
    std::size_t run = 0;  // start of the pending run of unescaped bytes
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        char buf[8];
        if (c == '"') {
            esc = "\\\"";
        } else if (c == '\\') {
            esc = "\\\\";
        } else if (c < 0x20) {
            switch (c) {
                case '\b':
                    esc = "\\b";
                    break;
                case '\t':
                    esc = "\\t";
                    break;
                case '\n':
                    esc = "\\n";
                    break;
                case '\f':
                    esc = "\\f";
                    break;
                case '\r':
                    esc = "\\r";
                    break;
                default:
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    esc = buf;
            }
        } else {
            // The byte stays in the pending run. DEL, "/" and all bytes of non-ASCII characters
            // therefore go out unchanged.
            continue;
        }
        out.append(s.data() + run, i - run);
        out += esc;
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Appends without white space. Members come out in key order, not in the order of the source text,
// so a parsed document may be written back differently arranged.
void write(std::string& out, const Value& v) {
    std::visit(
        [&out](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no NaN or infinity.
                out += std::isfinite(x) ? float_text(x) : "null";
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_string(out, x);
            } else if constexpr (std::is_same_v<T, Array>) {
                out += '[';
                for (std::size_t i = 0; i < x.size(); ++i) {
                    // The comma goes before every element but the first, so an empty array gives
                    // "[]"; objects below do the same.
                    if (i) out += ',';
                    write(out, x[i]);
                }
                out += ']';
            } else {
                out += '{';
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (i) out += ',';
                    write_string(out, x[i].first);
                    out += ':';
                    write(out, x[i].second);
                }
                out += '}';
            }
        },
        v.storage());
}

std::string to_string(const Value& v) {
    std::string out;
    write(out, v);
    return out;
}

}  // namespace tarnelo::json
