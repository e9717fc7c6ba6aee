/*
 * Reads a picture's box size and name from a URL path shaped as prefix, WIDTHxHEIGHT, slash, name,
 * answering nothing as soon as a part does not fit.
 */
#include "shell/export/picture_address.h"

#include <charconv>
#include <system_error>

#include "shell/export/sheet_picture.h"
#include "shell/serving.h"

namespace tarnelo::shell {

namespace {

// A whole number of 1 to max_picture_side written in plain digits.
std::optional<int> side_of(std::string_view digits) {
    int value = 0;
    // The first-digit test refuses signs, zero and leading zeros ("-5", "007"); five digits at
    // most keep the value within int.
    if (digits.empty() || digits.size() > 5 || digits.front() < '1' || digits.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at a non-digit, so "64a" gives 64 and only the end check refuses
    // it.
    if (error != std::errc() || end != digits.data() + digits.size() || value > max_picture_side) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PictureAddress> read_picture_address(std::string_view url_path) {
    if (!url_path.starts_with(library_picture_prefix)) return std::nullopt;
    url_path.remove_prefix(library_picture_prefix.size());
    const std::size_t slash = url_path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view box = url_path.substr(0, slash);
    const std::size_t by = box.find('x');
    if (by == std::string_view::npos) return std::nullopt;
    const auto width = side_of(box.substr(0, by));
    const auto height = side_of(box.substr(by + 1));
    if (!width || !height || slash + 1 == url_path.size()) return std::nullopt;
    // Decoded only after the split, so an escaped slash (%2F) never ends the box part.
    return PictureAddress{*width, *height, percent_decode(url_path.substr(slash + 1))};
}

}  // namespace tarnelo::shell
