// The library's pictures as the painting view is shown them: no larger than
// the box they are painted in, since the web view holds every picture it has
// painted decoded at its full size (48 MB for a photo of 12 million pixels).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnelo::shell {

struct FittedPicture {
    std::string bytes;
    std::string mime_type;
};

// The picture `bytes` fitted into a box of `width` x `height` pixels,
// keeping its proportions and turned upright as its orientation tag says
// (as the web view shows it), encoded as a JPEG of quality 95 with the
// source's colour profile, or as a PNG when it has transparency. None when
// the picture fits the box as it is, or cannot be read: it is then shown
// as it is. Holds the picture decoded only at about the box's size.
std::optional<FittedPicture> fit_picture(std::string_view bytes, int width, int height);

}  // namespace tarnelo::shell
