// The addresses at which the painting view is shown the library's own
// pictures, so that their bytes never travel in a request. No GTK types
// here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnelo::shell {

// The path of our own scheme under which the painting view of the running
// request, and no other view, is shown the library's pictures: this, the
// box the picture is painted in, in picture pixels ("747x560"), "/", and
// the picture's library path ("assets/images/NAME", each name
// percent-encoded). The page's copy names each picture it read from the
// library so.
inline constexpr std::string_view library_picture_prefix = "/library-picture/";

struct PictureAddress {
    // The box the picture is painted in, in picture pixels: it need not be
    // served larger.
    int width = 0;
    int height = 0;
    std::string library_path;  // percent-decoded; checked by whoever opens it
};

// Reads a URL path of our scheme as the request wrote it. None for a path
// outside library_picture_prefix, and for one whose box is not two whole
// numbers of 1 to 65000 (a picture's widest side) joined by "x", or that
// names no library path after it.
std::optional<PictureAddress> read_picture_address(std::string_view url_path);

}  // namespace tarnelo::shell
