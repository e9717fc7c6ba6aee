/*
 * Checks a picker's JSON options into PickerOptions, turns extensions into globs, shapes answers
 * to what the page asked for, and reads scripted answers from and logs requests to files. The
 * functions report failure as a text in std::expected, and reading stops at the first member of a
 * wrong type. No state is kept between calls, so whoever uses scripted_picker_answer has to count
 * the index.
 */
#include "shell/dialog_options.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/error.h"

namespace tarnelo::shell {

namespace {

// Builds texts such as "invalid dialog options: multiple expected a boolean, found ...", ending
// with the description of the value that was met.
std::string wrong_type(std::string_view member, std::string_view expected, const json::Value& found) {
    return "invalid dialog options: " + std::string(member) + " expected " + std::string(expected) + ", found " +
           json::describe(found);
}

}  // namespace

std::expected<PickerOptions, std::string> read_picker_options(const json::Value& args) {
    PickerOptions options;
    const json::Value* o = args.find("options");
    if (o == nullptr || o->is_null()) return options;
    if (!o->is_object()) return std::unexpected(wrong_type("options", "an object", *o));

    // An absent or null member leaves `out` untouched, so the default in PickerOptions stays. Both
    // helpers dereference `o`, which the checks above have shown to be an object.
    auto flag = [&](std::string_view key, bool& out) -> std::expected<void, std::string> {
        const json::Value* v = o->find(key);
        if (v == nullptr || v->is_null()) return {};
        if (!v->is_bool()) return std::unexpected(wrong_type(key, "a boolean", *v));
        out = v->as_bool();
        return {};
    };
    auto text = [&](std::string_view key, std::optional<std::string>& out) -> std::expected<void, std::string> {
        const json::Value* v = o->find(key);
        if (v == nullptr || v->is_null()) return {};
        if (!v->is_string()) return std::unexpected(wrong_type(key, "a string", *v));
        out = v->as_string();
        return {};
    };
    if (auto r = flag("directory", options.directory); !r) return std::unexpected(r.error());
    if (auto r = flag("multiple", options.multiple); !r) return std::unexpected(r.error());
    if (auto r = text("title", options.title); !r) return std::unexpected(r.error());
    if (auto r = text("defaultPath", options.default_path); !r) return std::unexpected(r.error());

    if (const json::Value* filters = o->find("filters"); filters != nullptr && !filters->is_null()) {
        if (!filters->is_array()) return std::unexpected(wrong_type("filters", "a list", *filters));
        for (const json::Value& f : filters->as_array()) {
            if (!f.is_object()) return std::unexpected(wrong_type("filters", "objects", f));
            FileFilter filter;
            if (const json::Value* name = f.find("name"); name != nullptr && !name->is_null()) {
                if (!name->is_string()) return std::unexpected(wrong_type("filters.name", "a string", *name));
                filter.name = name->as_string();
            }
            const json::Value* exts = f.find("extensions");
            // Unlike the other members, a filter's extension list is required: a missing or null
            // one is refused. When it is missing, an empty json::Value stands in so that the error
            // text has something to describe.
            if (exts == nullptr || !exts->is_array()) {
                return std::unexpected(
                    wrong_type("filters.extensions", "a list", exts != nullptr ? *exts : json::Value()));
            }
            for (const json::Value& e : exts->as_array()) {
                if (!e.is_string()) return std::unexpected(wrong_type("filters.extensions", "strings", e));
                std::string ext = e.as_string();
                // Drops a single leading dot: ".png" becomes "png" and ".tar.gz" becomes "tar.gz",
                // while "." ends up empty and is left out. A filter whose extensions all vanish is
                // still kept.
                if (ext.starts_with('.')) ext.erase(0, 1);
                if (!ext.empty()) filter.extensions.push_back(std::move(ext));
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

std::string extension_glob(std::string_view extension) {
    // Has to come before the loop, which would turn the star into "*.[*]", a pattern for a literal
    // star.
    if (extension == "*") return "*";
    std::string glob = "*.";
    for (char c : extension) {
        // Only ASCII letters get both cases, whatever the locale. Digits and the bytes of UTF-8
        // characters are copied as they are, so "mp4" gives "*.[mM][pP]4".
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
            const char u = static_cast<char>(l - 'a' + 'A');
            glob += '[';
            glob += l;
            glob += u;
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Glob characters inside an extension match themselves only.
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

std::expected<json::Value, std::string> normalise_picker_answer(const json::Value& answer, bool multiple) {
    if (answer.is_null()) return answer;
    if (answer.is_string()) return multiple ? json::Value(json::Array{answer}) : answer;
    if (answer.is_array()) {
        // The whole list is checked even when only its first path will be used, so a path followed
        // by a number is refused in either mode.
        for (const json::Value& p : answer.as_array()) {
            if (!p.is_string()) return std::unexpected("a picker answer holds paths only");
        }
        if (!multiple) {
            // An empty list counts as cancelled when one path is wanted; when several are wanted
            // it is passed on as an empty list.
            if (answer.as_array().empty()) return json::Value();
            return answer.as_array().front();
        }
        return answer;
    }
    return std::unexpected("a picker answers null, a path or a list of paths");
}

// Reads and parses the file again on every call, so edits between calls take effect. The chosen
// element is returned without a check of its type; normalise_picker_answer is what tests the
// shape.
std::expected<json::Value, std::string> scripted_picker_answer(const std::string& path, std::size_t index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(path + ": " + os_error_text(errno));
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    // Malformed JSON and JSON of another type share this text, so the parser's own message is not
    // passed on.
    if (!parsed || !parsed->is_array()) return std::unexpected(path + ": expected a JSON array of picker answers");
    const json::Array& answers = parsed->as_array();
    if (index >= answers.size()) return json::Value();
    return answers[index];
}

json::Value picker_request_record(std::string_view kind, const PickerOptions& options) {
    // Keeps an unset text apart from an empty one: the first is recorded as null, the second as
    // "".
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? json::Value(*text) : json::Value();
    };
    json::Array filters;
    for (const FileFilter& f : options.filters) {
        json::Array extensions(f.extensions.begin(), f.extensions.end());
        filters.emplace_back(json::Object{{"name", json::Value(f.name)}, {"extensions", json::Value(extensions)}});
    }
    return json::Value(json::Object{
        {"kind", json::Value(std::string(kind))},
        {"directory", json::Value(options.directory)},
        {"multiple", json::Value(options.multiple)},
        {"title", optional_text(options.title)},
        {"defaultPath", optional_text(options.default_path)},
        {"filters", json::Value(std::move(filters))},
    });
}

std::expected<void, std::string> append_picker_request(const std::string& path, const json::Value& record) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // The flush pushes the line out now, so that a failed write shows in the test below; left to
    // the destructor, the failure would go unnoticed. When the file did not open, the write is
    // skipped and the same test reports it.
    if (out) out << json::to_string(record) << '\n' << std::flush;
    if (!out) return std::unexpected(path + ": " + os_error_text(errno));
    return {};
}

}  // namespace tarnelo::shell
