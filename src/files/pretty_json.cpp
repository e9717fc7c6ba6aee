/*
 * Lays out compact JSON in one pass over its characters, tracking only the nesting depth. It does
 * not validate, so brackets must be balanced in the text it gets. For example, {"a":[1,2]} becomes
 * seven lines, with 1 and 2 indented by four spaces.
 */
#include "files/pretty_json.h"

namespace tarnelo {

std::string pretty_json(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
            case '"': {
                const std::size_t start = i++;
                // Strings are passed over whole, so brackets, commas and colons in them cause no
                // breaks. A backslash takes the next character with it, which keeps \" from ending
                // the string.
                while (i < compact.size() && compact[i] != '"') {
                    if (compact[i] == '\\') ++i;
                    ++i;
                }
                out.append(compact.substr(start, i - start + 1));
                break;
            }
            case '{':
            case '[': {
                const char close = c == '{' ? '}' : ']';
                if (i + 1 < compact.size() && compact[i + 1] == close) {
                    out += c;
                    out += close;
                    ++i;
                } else {
                    out += c;
                    newline(++depth);
                }
                break;
            }
            case '}':
            case ']':
                // The depth drops first, so the closing bracket lines up with the line that opened
                // it.
                newline(--depth);
                out += c;
                break;
            case ',':
                out += ',';
                newline(depth);
                break;
            case ':':
                out += ": ";
                break;
            case ' ':
            case '\n':
            case '\t':
            case '\r':
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tarnelo
