// How a command row is declared: its name, its argument keys in decoding
// order and its implementation. The implementation's parameter types decide
// how each argument is decoded, its result type how the answer is written.
//
//   command<&login>("login", {"account", "password"})
//
// A row names exactly one key per decoded parameter; any other count does
// not compile. Implementations are plain functions returning Result<T> (or
// std::expected<T, std::string>); the first parameter is `const AppHandle&`
// for every command that takes the application handle. Argument types:
// std::string, std::int64_t, std::optional of either, std::vector of
// std::int64_t or of a record, and records (forms/records.h). Answer types:
// bool (written as true), std::string (a JSON string), records and
// std::vector of records.
#pragma once

#include <array>
#include <cstddef>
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

#include "base/error.h"
#include "commands/dispatcher.h"
#include "forms/records.h"

namespace tarnelo::commands {

// The answer body, or the rejection message (plain text, not yet JSON).
using Outcome = std::expected<std::string, std::string>;

// The most arguments a command decodes.
inline constexpr std::size_t max_keys = 4;

struct CommandEntry {
    std::string_view name;
    std::array<std::string_view, max_keys> keys;  // the first `key_count` are used
    std::size_t key_count = 0;
    // Decodes the arguments, taking their texts and lists over, and runs the
    // command.
    Outcome (*run)(const CommandEntry&, const AppHandle&, CommandArguments&) = nullptr;
    // Appends the row's description (see describe_commands) to `out`.
    void (*describe)(const CommandEntry&, std::string& out) = nullptr;
};

// The rows of each subsystem's commands, in the order of the command table.
std::span<const CommandEntry> storage_commands();
std::span<const CommandEntry> question_commands();
std::span<const CommandEntry> file_commands();

namespace detail {

template <typename F>
struct fn_traits;
template <typename R, typename... A>
struct fn_traits<R (*)(A...)> {
    using result = R;
    using args = std::tuple<std::decay_t<A>...>;
};

template <auto Impl>
struct signature {
    using params = typename fn_traits<decltype(Impl)>::args;
    using answer = typename fn_traits<decltype(Impl)>::result::value_type;
    static constexpr bool takes_app =
        std::tuple_size_v<params> > 0 && std::is_same_v<std::tuple_element_t<0, params>, AppHandle>;
    static constexpr std::size_t first = takes_app ? 1 : 0;
    static constexpr std::size_t arity = std::tuple_size_v<params> - first;
    template <std::size_t I>
    using arg = std::tuple_element_t<first + I, params>;
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

inline std::string error_text(std::string text) { return text; }
inline std::string error_text(const Error& error) { return error.text(); }

// Decodes one argument: the reason without the "invalid args" wrapper. The
// member's texts and lists are taken over, not copied: a long text (a data
// URL, a board) is held once.
template <typename T>
std::expected<T, std::string> decode_argument(CommandArguments& args, std::string_view command, std::string_view key) {
    if (std::holds_alternative<std::string>(args)) return std::unexpected(bytes_payload_text(command, key));
    json::Value* member = std::get<json::Value>(args).find(key);
    if constexpr (forms::is_optional<T>::value) {
        if (member == nullptr) return T{};
    } else {
        if (member == nullptr) return std::unexpected(missing_key_text(command, key));
    }
    return read_value<T>(std::move(*member));
}

// The kind of an argument as the command description names it.
template <typename T>
std::string argument_kind() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "integer";
    } else if constexpr (forms::is_optional<T>::value) {
        return "optional " + argument_kind<typename T::value_type>();
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
        return "list of integers";
    } else if constexpr (forms::is_vector<T>::value) {
        return "list of " + std::string(record_name<typename T::value_type>());
    } else {
        return "record " + std::string(record_name<T>());
    }
}

// The kind of an answer as the command description names it.
template <typename T>
std::string answer_kind() {
    if constexpr (std::is_same_v<T, bool>) {
        return "true";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (forms::is_vector<T>::value) {
        return "array of " + std::string(record_name<typename T::value_type>());
    } else {
        return std::string(record_name<T>());
    }
}

template <auto Impl>
void describe(const CommandEntry& entry, std::string& out) {
    using S = signature<Impl>;
    out += "{\"name\":";
    json::write_string(out, entry.name);
    out += ",\"arguments\":[";
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                if (I) out += ',';
                out += "{\"key\":";
                json::write_string(out, entry.keys[I]);
                out += ",\"kind\":";
                json::write_string(out, argument_kind<typename S::template arg<I>>());
                out += '}';
            }(),
            ...);
    }
    (std::make_index_sequence<S::arity>{});
    out += "],\"answer\":";
    json::write_string(out, answer_kind<typename S::answer>());
    out += '}';
}

template <auto Impl>
Outcome run(const CommandEntry& entry, const AppHandle& app, CommandArguments& args) {
    using S = signature<Impl>;
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Outcome {
        std::tuple<std::optional<typename S::template arg<I>>...> decoded;
        std::optional<std::string> failure;
        // Decode in order; the first failing argument stops the call.
        (
            [&] {
                if (failure) return;
                auto value = decode_argument<typename S::template arg<I>>(args, entry.name, entry.keys[I]);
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
                if constexpr (S::takes_app) {
                    return Impl(app, std::move(*std::get<I>(decoded))...);
                } else {
                    (void)app;
                    return Impl(std::move(*std::get<I>(decoded))...);
                }
            }();
            if (!result) return std::unexpected(error_text(std::move(result.error())));
            std::string body;
            if constexpr (std::is_same_v<typename S::answer, bool>) {
                body = "true";  // deletes and reorders confirm with true
            } else {
                write_value(body, *result);
            }
            return body;
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected(std::string("unexpected internal error"));
        }
    }
    (std::make_index_sequence<S::arity>{});
}

}  // namespace detail

// A row for a command without arguments.
template <auto Impl>
consteval CommandEntry command(std::string_view name) {
    static_assert(detail::signature<Impl>::arity == 0, "the row names no key, but the command takes arguments");
    return CommandEntry{name, {}, 0, &detail::run<Impl>, &detail::describe<Impl>};
}

// A row whose arguments are decoded from `keys`, in order: one key per
// parameter of the implementation after the application handle.
template <auto Impl, std::size_t N>
consteval CommandEntry command(std::string_view name, const std::string_view (&keys)[N]) {
    static_assert(N == detail::signature<Impl>::arity, "the row must name one key per argument of the command");
    static_assert(N <= max_keys, "a command decodes at most max_keys arguments");
    CommandEntry entry{name, {}, N, &detail::run<Impl>, &detail::describe<Impl>};
    for (std::size_t i = 0; i < N; ++i) entry.keys[i] = keys[i];
    return entry;
}

}  // namespace tarnelo::commands
