#include "shell/ipc_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "shell/gobject_ptr.h"

namespace tarnelo::shell {

namespace {

// A long text is copied in pieces of this many UTF-16 units, each turned
// into UTF-8 on its own: the whole text is never held twice.
constexpr int piece_units = 1 << 20;

// Answers null for a text of at most `size` units, else [its UTF-8 length,
// then its pieces], no piece ending between the two halves of a character
// (the message has been measured: it holds no lone surrogate).
constexpr std::string_view pieces_script = R"js((s, size) => {
  if (s.length <= size) return null;
  let bytes = s.length;
  if (/[^\x00-\x7f]/.test(s)) {
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c >= 0x80) bytes += c < 0x800 || (c & 0xf800) === 0xd800 ? 1 : 2;
    }
  }
  const pieces = [bytes];
  for (let at = 0; at < s.length;) {
    let end = Math.min(s.length, at + size);
    if (end < s.length && (s.charCodeAt(end - 1) & 0xfc00) === 0xd800) end -= 1;
    pieces.push(s.slice(at, end));
    at = end;
  }
  return pieces;
})js";

using Js = Owned<JSCValue>;

// The function whose source is `source`, evaluated in `context`; none when
// that fails.
Js function_of(JSCContext* context, std::string_view source) {
    Js f = adopt(jsc_context_evaluate(context, source.data(), static_cast<gssize>(source.size())));
    if (!f || !jsc_value_is_function(f.get())) {
        jsc_context_clear_exception(context);
        return {};
    }
    return f;
}

// Appends the UTF-8 text of the string `v` (U+0000 included).
void append_text(std::string& out, JSCValue* v) {
    auto bytes = adopt<g_bytes_unref>(jsc_value_to_string_as_bytes(v));
    if (!bytes) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (data != nullptr) out.append(data, size);
}

// The text JSON.stringify writes for an integral number below 1e21: its
// shortest digits that read back as the number, padded with zeros (2^63 is
// written 9223372036854776000).
std::string integer_text(double d) {
    char buffer[40];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
    const std::string_view scientific(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    const std::size_t e = scientific.find('e');
    if (e == std::string_view::npos) return "0";
    std::string text = d < 0 ? "-" : "";
    for (char c : scientific.substr(0, e)) {
        if (c != '.') text += c;
    }
    int exponent = 0;
    std::string_view power = scientific.substr(e + 1);
    if (!power.empty() && power.front() == '+') power.remove_prefix(1);
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    const std::size_t digits = text.size() - (d < 0 ? 1 : 0);
    if (exponent >= 0 && static_cast<std::size_t>(exponent) + 1 > digits) {
        text.append(static_cast<std::size_t>(exponent) + 1 - digits, '0');
    }
    return text;
}

// A number as the JSON reader reads the text JSON.stringify writes for it:
// an integral one below 1e21 is written as an integer, which the reader
// takes for one while it fits in 64 bits; every other a float.
json::Value number(double d) {
    if (!std::isfinite(d)) return json::Value(json::Null{});
    if (d == std::floor(d) && std::fabs(d) < 1e21) {
        const std::string text = integer_text(d);
        const char* first = text.data();
        const char* last = text.data() + text.size();
        if (d < 0) {
            std::int64_t i = 0;
            if (auto [p, error] = std::from_chars(first, last, i); error == std::errc() && p == last)
                return json::Value(i);
        } else {
            std::uint64_t u = 0;
            if (auto [p, error] = std::from_chars(first, last, u); error == std::errc() && p == last)
                return json::Value(u);
        }
    }
    return json::Value(d);
}

// Reads a measured message into a value tree.
class Reader {
public:
    explicit Reader(JSCValue* pieces) : pieces_(pieces) {}

    json::Value read(JSCValue* v) {
        if (jsc_value_is_string(v)) return text(v);
        if (jsc_value_is_number(v)) return number(jsc_value_to_double(v));
        if (jsc_value_is_boolean(v)) return json::Value(jsc_value_to_boolean(v) != FALSE);
        if (jsc_value_is_array(v)) {
            Js length = adopt(jsc_value_object_get_property(v, "length"));
            // Within the bounds, so far below 2^32.
            const auto count = static_cast<guint>(length ? jsc_value_to_double(length.get()) : 0);
            json::Array out;
            out.reserve(count);
            for (guint i = 0; i < count; ++i) {
                Js element = adopt(jsc_value_object_get_property_at_index(v, i));
                out.push_back(element ? read(element.get()) : json::Value());
            }
            return json::Value(std::move(out));
        }
        if (jsc_value_is_object(v)) {
            auto names = adopt<g_strfreev>(jsc_value_object_enumerate_properties(v));
            json::Object out;
            for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
                Js member = adopt(jsc_value_object_get_property(v, *name));
                if (!member || jsc_value_is_undefined(member.get())) continue;
                out.emplace_back(std::string(*name), read(member.get()));
            }
            return json::Value(std::move(out));
        }
        return json::Value();  // null, and undefined in an array
    }

private:
    json::Value text(JSCValue* v) {
        std::string out;
        if (pieces_ != nullptr) {
            Js cut = adopt(jsc_value_function_call(pieces_, JSC_TYPE_VALUE, v, G_TYPE_INT, piece_units, G_TYPE_NONE));
            if (cut && jsc_value_is_array(cut.get())) {
                Js size = adopt(jsc_value_object_get_property_at_index(cut.get(), 0));
                out.reserve(static_cast<std::size_t>(size ? jsc_value_to_double(size.get()) : 0));
                for (guint i = 1;; ++i) {
                    Js piece = adopt(jsc_value_object_get_property_at_index(cut.get(), i));
                    if (!piece || !jsc_value_is_string(piece.get())) break;
                    append_text(out, piece.get());
                }
                return json::Value(std::move(out));
            }
        }
        append_text(out, v);
        return json::Value(std::move(out));
    }

    JSCValue* pieces_;
};

}  // namespace

std::expected<PageCall, std::string> read_page_message(JSCValue* message, const CallBounds& bounds) {
    JSCContext* context = jsc_value_get_context(message);
    Js measure = function_of(context, call_measure_script());
    if (!measure) return std::unexpected("invalid call: the message cannot be measured");
    Js verdict = adopt(jsc_value_function_call(
        measure.get(), JSC_TYPE_VALUE, message, G_TYPE_DOUBLE, static_cast<double>(bounds.bytes), G_TYPE_DOUBLE,
        static_cast<double>(bounds.values), G_TYPE_INT, bounds.depth, G_TYPE_NONE));
    if (jsc_context_get_exception(context) != nullptr || !verdict || !jsc_value_is_array(verdict.get())) {
        jsc_context_clear_exception(context);
        return std::unexpected("invalid call: the message cannot be measured");
    }
    Js fault_code = adopt(jsc_value_object_get_property_at_index(verdict.get(), 0));
    Js longest = adopt(jsc_value_object_get_property_at_index(verdict.get(), 1));
    const auto fault = static_cast<CallFault>(fault_code ? jsc_value_to_int32(fault_code.get()) : 0);
    if (fault != CallFault::none) return std::unexpected(call_fault_text(fault, bounds));
    // Only a message with a long text needs its texts cut into pieces.
    Js pieces;
    if (longest && jsc_value_to_double(longest.get()) > piece_units) pieces = function_of(context, pieces_script);
    Reader reader(pieces.get());
    return page_call_from(reader.read(message));
}

}  // namespace tarnelo::shell
