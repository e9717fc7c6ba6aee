/*
 * Guards and reads the calls a page sends to the program, and words the answers and events that go
 * back. `channel_page_script` wraps the page's `postMessage` so that a message is measured against
 * the bounds before it is sent, with the refusals worded beforehand by `call_fault_text`. On the
 * native side `page_call_from` takes the command, arguments and channel out of a message, directly
 * or by way of `read_page_call` for a call given as text. Answers are wrapped as "ok" or "err",
 * and channel events become a script that calls a function of the page.
 */
#include "shell/ipc.h"

namespace tarnelo::shell {

namespace {

// A bound as the teacher reads it: "128 MB ", "100 万".
std::string bytes_text(std::size_t bytes) {
    // The space after "MB" parts it from the Chinese text that `call_too_large_text` appends.
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB ";
    return std::to_string(bytes) + " 字节";
}

std::string count_text(std::size_t count) {
    // 1,000,000 becomes "100 万"; 15,000 is no multiple of 10,000 and is written in full, with a
    // space to part it from the text that follows.
    if (count % 10000 == 0) return std::to_string(count / 10000) + " 万";
    return std::to_string(count) + " ";
}

// Answers [fault, longest]: the fault's number, 0 for none, and the length of the longest text
// met, in UTF-16 units. It adds up the bytes the JSON text would take without building it:
// {"a":[1,true]} counts 2 for the braces, 1 for the colon, 3 for the name, 3 for brackets and
// comma, then 1 and 4, which makes 14. Names add bytes but are not counted as values. Lengths are
// added before contents are walked, so a huge text or array is refused early, and the depth limit
// also ends a value that contains itself.
constexpr std::string_view measure_script = R"js((value, maxBytes, maxValues, maxDepth) => {
  // Printable ASCII but the quotation mark and the backslash: one byte each.
  const plain = /[^\x20\x21\x23-\x5b\x5d-\x7e]/;
  let bytes = 0;
  let values = 0;
  let longest = 0;
  const text = (s) => {
    const n = s.length;
    if (n > longest) longest = n;
    bytes += n + 2;
    if (bytes > maxBytes) return 1;
    if (!plain.test(s)) return 0;
    for (let i = 0; i < n; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x20) bytes += c === 8 || c === 9 || c === 10 || c === 12 || c === 13 ? 1 : 5;
      else if (c === 0x22 || c === 0x5c) bytes += 1;
      else if (c < 0x80) continue;
      else if (c < 0x800) bytes += 1;
      else if (c < 0xd800 || c >= 0xe000) bytes += 2;
      else if (c < 0xdc00 && i + 1 < n && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) { bytes += 2; i++; }
      else return 5;
      if (bytes > maxBytes) return 1;
    }
    return 0;
  };
  const visit = (v, depth) => {
    if (++values > maxValues) return 2;
    switch (typeof v) {
      case 'string':
        return text(v);
      case 'number':
        bytes += Number.isFinite(v) ? String(v).length : 4;
        break;
      case 'boolean':
        bytes += v ? 4 : 5;
        break;
      case 'object': {
        if (v === null) {
          bytes += 4;
          break;
        }
        if (depth >= maxDepth) return 3;
        if (Array.isArray(v)) {
          const n = v.length;
          bytes += n > 0 ? n + 1 : 2;
          if (bytes > maxBytes) return 1;
          for (let i = 0; i < n; i++) {
            const e = v[i];
            const fault = visit(e === undefined ? null : e, depth + 1);
            if (fault !== 0) return fault;
          }
          break;
        }
        if (Object.prototype.toString.call(v) !== '[object Object]') return 4;
        bytes += 2;
        let members = 0;
        for (const key of Object.keys(v)) {
          const e = v[key];
          if (e === undefined) continue;
          if (key.includes('\0')) return 6;
          bytes += members++ > 0 ? 2 : 1;
          const fault = text(key) || visit(e, depth + 1);
          if (fault !== 0) return fault;
        }
        break;
      }
      default:
        return 4;
    }
    return bytes > maxBytes ? 1 : 0;
  };
  return [value === undefined ? 4 : visit(value, 0), longest];
})js";

}  // namespace

std::string call_too_large_text(const CallBounds& bounds) {
    return "请求内容过大：超过 " + bytes_text(bounds.bytes) + "的上限";
}

std::string call_too_many_values_text(const CallBounds& bounds) {
    return "请求内容过大：超过 " + count_text(bounds.values) + "个值的上限";
}

std::string_view call_measure_script() { return measure_script; }

// The numbers of `CallFault` must match those the measuring script answers with: 1 bytes, 2
// values, 3 depth, 4 not JSON, 5 a lone surrogate, 6 a NUL in a name.
std::string call_fault_text(CallFault fault, const CallBounds& bounds) {
    switch (fault) {
        case CallFault::none:
            break;
        case CallFault::too_large:
            return call_too_large_text(bounds);
        case CallFault::too_many_values:
            return call_too_many_values_text(bounds);
        case CallFault::too_deep:
            // As the JSON reader words it for a call given as text.
            return "invalid call: invalid JSON: The JSON document was too deep (too many nested objects and arrays)";
        case CallFault::not_json:
            return "invalid call: the message is not JSON";
        case CallFault::not_unicode:
            return "invalid call: a text of the message is not Unicode";
        case CallFault::nul_in_name:
            return "invalid call: a member name of the message holds U+0000";
    }
    // Reached for `none` as well, which fills place 0 of the list in `channel_page_script`.
    return "invalid call";
}

std::string channel_page_script(const CallBounds& bounds) {
    json::Array refusals;
    // The page looks a refusal up by its fault number, so the list runs from 0 without gaps. A
    // fault added after `nul_in_name` needs this end moved, or the page would find no text for it.
    for (int fault = 0; fault <= static_cast<int>(CallFault::nul_in_name); ++fault) {
        refusals.emplace_back(call_fault_text(static_cast<CallFault>(fault), bounds));
    }
    // Only numbers and JSON of our own are written into it.
    std::string script = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tarnelo;
  if (!handler) return;
  const measure = )js";
    script += measure_script;
    script += ";\n  const refusals = ";
    json::write(script, json::Value(std::move(refusals)));
    // In the order of `maxBytes`, `maxValues` and `maxDepth`, as the array is spread into the call
    // of `measure`.
    script += ";\n  const bounds = [" + std::to_string(bounds.bytes) + ", " + std::to_string(bounds.values) + ", " +
              std::to_string(bounds.depth) + "];\n";
    // A refused message is not posted: the caller gets a resolved promise holding `err`, the
    // member name `err_envelope` uses too. Defined on the prototype as neither writable nor
    // configurable, the wrapper cannot be replaced by a later assignment or definition there.
    script += R"js(  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  Object.defineProperty(prototype, 'postMessage', {
    value: function postMessage(message) {
      const [fault] = measure(message, ...bounds);
      if (fault !== 0) return Promise.resolve({ err: refusals[fault] });
      return post.call(this, message);
    },
    writable: false,
    enumerable: true,
    configurable: false,
  });
})();)js";
    return script;
}

std::expected<PageCall, std::string> page_call_from(json::Value&& message) {
    if (!message.is_object()) return std::unexpected("invalid call: expected an object with cmd and args");
    json::Value* cmd = message.find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return std::unexpected("invalid call: cmd must be a string");
    PageCall call;
    // Moved out, as are the arguments below, so `message` is used up even when the channel is then
    // refused.
    call.cmd = std::move(cmd->as_string());
    json::Value* args = message.find("args");
    // Arguments left out become an empty object; given ones are taken whatever their kind, null
    // included.
    call.args = args != nullptr ? std::move(*args) : json::Value(json::Object{});
    if (const json::Value* channel = message.find("channel"); channel != nullptr && !channel->is_null()) {
        constexpr std::uint64_t max_safe = 1ULL << 53;
        // 2^53 itself passes. Beyond it a JavaScript number no longer tells neighbours apart: 2^53
        // + 1 would reach the page as 2^53 when `channel_event_script` writes it.
        if (!channel->is_unsigned() || channel->as_unsigned() > max_safe) {
            return std::unexpected("invalid call: channel must be a whole number from 0 to 2^53");
        }
        call.channel = channel->as_unsigned();
    }
    return call;
}

std::expected<PageCall, std::string> read_page_call(std::string_view json_text, const CallBounds& bounds) {
    // Tested before parsing, so a text beyond the bound costs no parse.
    if (json_text.size() > bounds.bytes) return std::unexpected(call_too_large_text(bounds));
    auto parsed = json::parse(json_text);
    if (!parsed) return std::unexpected("invalid call: " + parsed.error());
    return page_call_from(std::move(*parsed));
}

PluginCommandName split_plugin_command(std::string_view name) {
    // `name` must begin with the prefix, which is cut off by length and not compared; a name
    // shorter than the prefix makes `substr` throw.
    const std::string_view rest = name.substr(plugin_prefix.size());
    const std::size_t bar = rest.find(plugin_separator);
    // Split at the first separator, so a further one stays in the second part. Without any, the
    // second part is empty. Both parts are views into `name`, which has to outlive them.
    if (bar == std::string_view::npos) return {rest, {}};
    return {rest.substr(0, bar), rest.substr(bar + 1)};
}

// The answer is pasted in as it stands, so it must already be JSON: null gives {"ok":null}, while
// an empty text would give no valid JSON.
std::string ok_envelope(std::string_view answer_json) { return "{\"ok\":" + std::string(answer_json) + "}"; }

std::string err_envelope(std::string_view rejection_json) { return "{\"err\":" + std::string(rejection_json) + "}"; }

std::string err_text_envelope(std::string_view text) {
    std::string quoted;
    // Quotes and escapes the plain text first, since `err_envelope` takes finished JSON.
    json::write_string(quoted, text);
    return err_envelope(quoted);
}

std::string channel_event_script(std::uint64_t channel, const json::Value& event) {
    // Both parts are written here, so nothing the page sent becomes script.
    std::string script = "window.__tarneloChannel && window.__tarneloChannel(" + std::to_string(channel) + ", ";
    // Channel 7 with the event true ends as "window.__tarneloChannel(7, true);". The test in front
    // of the call makes the script do nothing on a page that has not defined the function.
    json::write(script, event);
    script += ");";
    return script;
}

}  // namespace tarnelo::shell
