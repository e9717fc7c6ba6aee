// How a record's JSON form is declared, and the one reader and writer that
// serve every record. Include forms/records.h, which declares the form of
// each record, rather than this header.
//
// A form lists the record's fields in declaration order: each with its key,
// its member, its presence rule (what reading does when it is missing) and
// its output rule. The reader takes a record from a JSON object (keys visited
// in ascending byte order, unknown keys skipped unread, the first value that
// does not fit stops it, then the first missing required field in
// declaration order is reported) or from an array of the field values in
// declaration order. The writer appends a compact object whose members follow
// the declaration order. Reasons are the texts the page is told, as
// "missing field `title`" or "invalid type: null, expected a string".
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace tarnelo {

namespace forms {

// What reading does with a field that is missing from the object form, or
// that the array form ends before.
enum class Presence {
    required,   // fails: "missing field `key`", or "invalid length N, expected ..."
    optional,   // an optional kind: none in the object form; the array form fails as for required
    defaulted,  // the member keeps its default in both forms
};

// Whether the writer writes a field.
enum class Output {
    always,
    unless_empty,  // left out when the value is empty (the teacher's password)
};

template <typename Owner, typename T>
struct Field {
    using value_type = T;
    std::string_view key;
    T Owner::*member;
    Presence presence;
    Output output;
};

// One field of a form. `member` may belong to a base of the record.
template <typename Owner, typename T>
constexpr Field<Owner, T> field(std::string_view key, T Owner::*member, Presence presence = Presence::defaulted,
                                Output output = Output::always) {
    return {key, member, presence, output};
}

template <typename R, typename... Fs>
struct Form;

template <typename T>
struct is_form : std::false_type {};
template <typename R, typename... Fs>
struct is_form<Form<R, Fs...>> : std::true_type {};

// Not a record: form_of has no form for T.
struct NoForm {};

}  // namespace forms

// The form of record R, declared for each record in forms/records.h.
template <typename R>
inline constexpr auto form_of = forms::NoForm{};

template <typename R>
concept Record = forms::is_form<std::remove_cvref_t<decltype(form_of<R>)>>::value;

// The reason for a value of the wrong kind: "invalid type: " with what `v`
// is, ", expected " and `expected`.
std::string invalid_type_text(const json::Value& v, std::string_view expected);

namespace forms {

// A JSON value, read in place (an lvalue) or handed over (an rvalue), in
// which case the reader takes its texts and lists over instead of copying
// them and leaves it emptied.
template <typename V>
concept JsonValue = std::same_as<std::remove_cvref_t<V>, json::Value>;

// True when a value was passed as V&& with V deduced from an rvalue.
template <typename V>
inline constexpr bool handed_over = !std::is_reference_v<V> && !std::is_const_v<V>;

// A part of a value passed as V: moved on when the value was handed over,
// else read in place.
template <typename V, typename P>
constexpr auto&& pass_on(P& part) {
    if constexpr (handed_over<V>) {
        return std::move(part);
    } else {
        return std::as_const(part);
    }
}

}  // namespace forms

// Reads a present value by the kind of T: std::int64_t ("i64"), std::string
// ("a string"), bool ("a boolean"), std::optional of a kind (null is none),
// std::vector of a kind ("a sequence"; the first failing element's reason),
// or a record (an object or an array by its form, anything else fails with
// "struct NAME" expected). Answers the value or the reason. A value handed
// over (std::move) gives its texts to the answer, whether or not the read
// succeeds; one read in place is left as it was.
template <typename T, forms::JsonValue V>
std::expected<T, std::string> read_value(V&& v);

// Appends the compact JSON of `value`, a value of any kind read_value reads.
template <typename T>
void write_value(std::string& out, const T& value);

namespace forms {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename T>
bool is_empty(const T& value) {
    if constexpr (requires { value.empty(); }) {
        return value.empty();
    } else {
        return false;
    }
}

template <typename R, typename... Fs>
struct Form {
    std::string_view name;  // "Teacher": reasons say "struct Teacher"
    std::tuple<Fs...> fields;

    static constexpr std::size_t count = sizeof...(Fs);

    // The position of the field named `key` (exact, case-sensitive), or
    // `count` for any other key.
    constexpr std::size_t index_of(std::string_view key) const {
        std::size_t found = count;
        std::size_t i = 0;
        std::apply([&](const auto&... f) { ((f.key == key&& found == count ? found = i : 0, ++i), ...); }, fields);
        return found;
    }

    std::string description() const { return "struct " + std::string(name); }

    // Reads an array or an object; one handed over gives its texts and lists
    // to the record.
    template <JsonValue V>
    std::expected<R, std::string> read(V&& v) const {
        if (v.is_array()) return read_array<V>(v.as_array());
        if (v.is_object()) return read_object<V>(v.as_object());
        return std::unexpected(invalid_type_text(v, description()));
    }

    // `obj` is the object of a value passed as V (see read).
    template <typename V = const json::Value&, typename O>
    std::expected<R, std::string> read_object(O& obj) const {
        R record{};
        std::array<bool, count> seen{};
        for (auto& [key, value] : obj) {
            const std::size_t index = index_of(key);
            if (index == count) continue;
            std::optional<std::string> failure;
            visit(index, [&](const auto& f) { failure = decode_into(pass_on<V>(value), record.*(f.member)); });
            if (failure) return std::unexpected(std::move(*failure));
            seen[index] = true;
        }
        std::optional<std::string> missing;
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                ((!missing && !seen[i] && f.presence == Presence::required
                      ? (void)(missing = "missing field `" + std::string(f.key) + "`")
                      : void(),
                  ++i),
                 ...);
            },
            fields);
        if (missing) return std::unexpected(std::move(*missing));
        return record;
    }

    // `arr` is the array of a value passed as V (see read).
    template <typename V = const json::Value&, typename A>
    std::expected<R, std::string> read_array(A& arr) const {
        R record{};
        std::size_t next = 0;
        std::optional<std::string> failure;
        std::size_t position = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        if (failure) return;
                        if (next < arr.size()) {
                            failure = decode_into(pass_on<V>(arr[next++]), record.*(f.member));
                        } else if (f.presence != Presence::defaulted) {
                            failure = "invalid length " + std::to_string(position) + ", expected " + description() +
                                      " with " + std::to_string(count) + " elements";
                        }
                        ++position;
                    }(),
                    ...);
            },
            fields);
        if (failure) return std::unexpected(std::move(*failure));
        if (next < arr.size()) {
            return std::unexpected("invalid length " + std::to_string(arr.size()) +
                                   ", expected fewer elements in array");
        }
        return record;
    }

    void write(std::string& out, const R& record) const {
        out += '{';
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        const auto& value = record.*(f.member);
                        if (f.output == Output::unless_empty && is_empty(value)) return;
                        if (!first) out += ',';
                        first = false;
                        json::write_string(out, f.key);
                        out += ':';
                        write_value(out, value);
                    }(),
                    ...);
            },
            fields);
        out += '}';
    }

private:
    template <typename F>
    void visit(std::size_t index, F&& f) const {
        std::size_t i = 0;
        std::apply([&](const auto&... fs) { ((i++ == index ? f(fs) : void()), ...); }, fields);
    }

    // Decodes `v` into `out`; the reason when it does not fit.
    template <JsonValue V, typename T>
    static std::optional<std::string> decode_into(V&& v, T& out) {
        auto value = read_value<T>(std::forward<V>(v));
        if (!value) return std::move(value.error());
        out = std::move(*value);
        return std::nullopt;
    }
};

// The form of R with `fields` in declaration order; `name` is the record's
// name as reasons give it.
template <typename R, typename... Fs>
constexpr Form<R, Fs...> form(std::string_view name, Fs... fields) {
    return {name, std::tuple<Fs...>{fields...}};
}

}  // namespace forms

template <typename T, forms::JsonValue V>
std::expected<T, std::string> read_value(V&& v) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (v.is_negative()) return v.as_negative();
        if (v.is_unsigned()) {
            const auto u = v.as_unsigned();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected("invalid value: " + json::describe(v) + ", expected i64");
            }
            return static_cast<std::int64_t>(u);
        }
        return std::unexpected(invalid_type_text(v, "i64"));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return std::string(forms::pass_on<V>(v.as_string()));
        return std::unexpected(invalid_type_text(v, "a string"));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_bool()) return v.as_bool();
        return std::unexpected(invalid_type_text(v, "a boolean"));
    } else if constexpr (forms::is_optional<T>::value) {
        if (v.is_null()) return T{};
        auto inner = read_value<typename T::value_type>(std::forward<V>(v));
        if (!inner) return error_of(inner);
        return T{std::move(*inner)};
    } else if constexpr (forms::is_vector<T>::value) {
        if (!v.is_array()) return std::unexpected(invalid_type_text(v, "a sequence"));
        T list;
        list.reserve(v.as_array().size());
        for (auto& element : v.as_array()) {
            auto item = read_value<typename T::value_type>(forms::pass_on<V>(element));
            if (!item) return error_of(item);
            list.push_back(std::move(*item));
        }
        return list;
    } else {
        static_assert(Record<T>, "read_value reads integers, texts, booleans, optionals, lists and records");
        return form_of<T>.read(std::forward<V>(v));
    }
}

template <typename T>
void write_value(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        json::write_string(out, value);
    } else if constexpr (forms::is_optional<T>::value) {
        if (value) {
            write_value(out, *value);
        } else {
            out += "null";
        }
    } else if constexpr (forms::is_vector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            write_value(out, value[i]);
        }
        out += ']';
    } else {
        static_assert(Record<T>, "write_value writes integers, texts, booleans, optionals, lists and records");
        form_of<T>.write(out, value);
    }
}

// Reads a record value: an array by the array form, an object by the object
// form, anything else fails with "invalid type: ..., expected struct R".
template <Record R, forms::JsonValue V>
std::expected<R, std::string> read_record(V&& v) {
    return form_of<R>.read(std::forward<V>(v));
}

// The compact JSON object of `record`.
template <Record R>
std::string record_json(const R& record) {
    std::string out;
    form_of<R>.write(out, record);
    return out;
}

// The position of the field named `key` in R's declaration order, or the
// number of fields for any other key.
template <Record R>
constexpr std::size_t field_index(std::string_view key) {
    return form_of<R>.index_of(key);
}

// The record's name as reasons and the command description give it.
template <Record R>
constexpr std::string_view record_name() {
    return form_of<R>.name;
}

}  // namespace tarnelo
