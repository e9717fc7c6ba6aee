// The addresses at which the painting view is shown the library's pictures:
// the box they are painted in, then their library path.
#include <gtest/gtest.h>

#include "shell/export/picture_address.h"

namespace tarnelo::shell {
namespace {

std::string read(std::string_view path) {
    const auto address = read_picture_address(path);
    if (!address) return "none";
    return std::to_string(address->width) + "x" + std::to_string(address->height) + " " + address->library_path;
}

TEST(ShellPictureAddress, ReadsTheBoxAndThePercentDecodedLibraryPath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/library-picture/747x560/assets/images/2025-abc.jpg", "747x560 assets/images/2025-abc.jpg"},
        {"/library-picture/1x65000/assets/thumbs/%E7%85%A7%E7%89%87%20%231.JPG", "1x65000 assets/thumbs/照片 #1.JPG"},
        // What the path names is the opener's to check, decoded as it is.
        {"/library-picture/10x10/assets/images/%2e%2e/%2E%2E/tarnelo.sqlite",
         "10x10 assets/images/../../tarnelo.sqlite"},
        {"/library-picture/10x10/a%2Fb", "10x10 a/b"},
        // Anything else is no picture's address.
        {"/sheet-picture-copy", "none"},
        {"/library-picture", "none"},
        {"/library-picture/", "none"},
        {"/library-picture/assets/images/2025-abc.jpg", "none"},
        {"/library-picture/747x560", "none"},
        {"/library-picture/747x560/", "none"},
        {"/library-picture/0x560/assets/images/a.jpg", "none"},
        {"/library-picture/747x0/assets/images/a.jpg", "none"},
        {"/library-picture/65001x10/assets/images/a.jpg", "none"},
        {"/library-picture/0747x560/assets/images/a.jpg", "none"},
        {"/library-picture/-7x560/assets/images/a.jpg", "none"},
        {"/library-picture/7.5x560/assets/images/a.jpg", "none"},
        {"/library-picture/747X560/assets/images/a.jpg", "none"},
        {"/library-picture/747x560x3/assets/images/a.jpg", "none"},
        {"/Library-picture/747x560/assets/images/a.jpg", "none"},
        {"/x/library-picture/747x560/assets/images/a.jpg", "none"},
    };
    for (const auto& [path, wanted] : cases) EXPECT_EQ(read(path), wanted) << path;
}

}  // namespace
}  // namespace tarnelo::shell
