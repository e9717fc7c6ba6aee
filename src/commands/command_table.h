// How a command row is declared: its name, its argument keys in decoding
// order and its implementation. The implementation's parameter types decide
// how each argument is decoded, its result type how the answer is written.
//
//   command<&login>("login", {"account", "password"})
//
// Implementations are plain functions returning std::expected<T, std::string>;
// the first parameter is `const AppHandle&` for every command that takes the
// application handle. Supported argument types: std::string, std::int64_t,
// std::optional of either, std::vector<std::int64_t>, and records (with their
// std::vector where a list reader exists). Answer types: bool (written as
// true), std::string (a JSON string), records with to_answer_body, and
// std::vector of records with to_json.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/records.h"

namespace tarnelo::commands {

// The answer body, or the rejection message (plain text, not yet JSON).
using Outcome = std::expected<std::string, std::string>;

struct CommandEntry {
    std::string_view name;
    std::array<std::string_view, 4> keys;
    Outcome (*run)(const CommandEntry&, const AppHandle&, const CommandArguments&);
};

// The rows of each subsystem's commands.
std::span<const CommandEntry> storage_commands();
std::span<const CommandEntry> question_commands();
std::span<const CommandEntry> file_commands();

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename F>
struct fn_traits;
template <typename R, typename... A>
struct fn_traits<R (*)(A...)> {
    using result = R;
    using args = std::tuple<std::decay_t<A>...>;
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Reads a present, non-null value by the kind of T.
template <typename T>
std::expected<T, std::string> read_kind(const json::Value& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return decode_string(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return decode_i64(v);
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
        return decode_i64_list(v);
    } else if constexpr (is_vector<T>::value) {
        using R = typename T::value_type;
        if (!v.is_array()) return std::unexpected(invalid_type_text(v, "a sequence"));
        return R::list_from_json(v.as_array());
    } else {
        return read_record<T>(v);
    }
}

// Decodes one argument: the reason without the "invalid args" wrapper.
template <typename T>
std::expected<T, std::string> decode_argument(const CommandArguments& args, std::string_view command,
                                              std::string_view key) {
    if (std::holds_alternative<std::string>(args)) return std::unexpected(bytes_payload_text(command, key));
    const json::Value* member = std::get<json::Value>(args).find(key);
    if constexpr (is_optional<T>::value) {
        if (member == nullptr || member->is_null()) return T{};
        auto inner = read_kind<typename T::value_type>(*member);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else {
        if (member == nullptr) return std::unexpected(missing_key_text(command, key));
        return read_kind<T>(*member);
    }
}

template <typename T>
void write_answer(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += "true";
    } else if constexpr (std::is_same_v<T, std::string>) {
        json::write_string(out, value);
    } else if constexpr (is_vector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            value[i].to_json(out);
        }
        out += ']';
    } else {
        out += value.to_answer_body();
    }
}

template <auto Impl>
Outcome run(const CommandEntry& entry, const AppHandle& app, const CommandArguments& args) {
    using Traits = fn_traits<decltype(Impl)>;
    using Params = typename Traits::args;
    constexpr bool takes_app =
        std::tuple_size_v<Params> > 0 && std::is_same_v<std::tuple_element_t<0, Params>, AppHandle>;
    constexpr std::size_t first = takes_app ? 1 : 0;
    constexpr std::size_t count = std::tuple_size_v<Params> - first;

    return [&]<std::size_t... I>(std::index_sequence<I...>) -> Outcome {
        std::tuple<std::optional<std::tuple_element_t<first + I, Params>>...> decoded;
        std::optional<std::string> failure;
        // Decode in order; the first failing argument stops the call.
        (
            [&] {
                if (failure) return;
                auto value = decode_argument<std::tuple_element_t<first + I, Params>>(args, entry.name,
                                                                                    entry.keys[I]);
                if (!value) {
                    failure = invalid_args_text(entry.keys[I], entry.name, value.error());
                } else {
                    std::get<I>(decoded).emplace(std::move(*value));
                }
            }(),
            ...);
        if (failure) return std::unexpected(std::move(*failure));
        try {
            auto result = [&] {
                if constexpr (takes_app) {
                    return Impl(app, std::move(*std::get<I>(decoded))...);
                } else {
                    (void)app;
                    return Impl(std::move(*std::get<I>(decoded))...);
                }
            }();
            if (!result) return std::unexpected(std::move(result.error()));
            std::string body;
            write_answer(body, *result);
            return body;
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected(std::string("unexpected internal error"));
        }
    }(std::make_index_sequence<count>{});
}

}  // namespace detail

template <auto Impl>
constexpr CommandEntry command(std::string_view name, std::array<std::string_view, 4> keys = {}) {
    return CommandEntry{name, keys, &detail::run<Impl>};
}

}  // namespace tarnelo::commands
