// The library's pictures as the painting view is shown them: fitted to the
// box they are painted in, upright, in their colours and profile; a picture
// that fits, or that cannot be read, is shown as it is.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shell/export/served_picture.h"

namespace tarnelo::shell {
namespace {

// A picture of one colour `rgba` (its alpha counts when it has transparency).
GdkPixbuf* plain(int width, int height, std::uint32_t rgba, bool has_alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, has_alpha, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    return pixbuf;
}

std::string encoded(GdkPixbuf* pixbuf, const char* type, const char* profile = nullptr) {
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = profile != nullptr ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr,
                                                                      "icc-profile", profile, nullptr)
                                          : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved);
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

// `jpeg` with an EXIF orientation tag (1 to 8) right after its start.
std::string with_orientation(const std::string& jpeg, std::uint8_t orientation) {
    const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\x01\0", 2) +  // one entry
                             std::string("\x12\x01\x03\0\x01\0\0\0", 8) + static_cast<char>(orientation) +
                             std::string("\0\0\0", 3) + std::string("\0\0\0\0", 4);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = body.size() + 2;
    const std::string segment =
        std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

struct Read {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::string profile;
    std::uint8_t red = 0, green = 0, blue = 0;  // of the middle pixel
};

Read read(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr));
    EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Read out;
    if (pixbuf != nullptr) {
        out.width = gdk_pixbuf_get_width(pixbuf);
        out.height = gdk_pixbuf_get_height(pixbuf);
        out.alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const gchar* profile = gdk_pixbuf_get_option(pixbuf, "icc-profile");
        out.profile = profile != nullptr ? profile : "";
        const guchar* middle = gdk_pixbuf_get_pixels(pixbuf) + (out.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                               (out.width / 2) * gdk_pixbuf_get_n_channels(pixbuf);
        out.red = middle[0];
        out.green = middle[1];
        out.blue = middle[2];
    }
    g_object_unref(loader);
    return out;
}

TEST(ShellServedPicture, FitsALargerPictureToItsBoxKeepingItsProportionsAndColour) {
    const auto fitted = fit_picture(encoded(plain(4000, 3000, 0x3c78dcff, false), "jpeg"), 747, 560);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->mime_type, "image/jpeg");
    const Read got = read(fitted->bytes);
    EXPECT_EQ(got.width, 747);
    EXPECT_EQ(got.height, 560);
    EXPECT_NEAR(got.red, 0x3c, 3);
    EXPECT_NEAR(got.green, 0x78, 3);
    EXPECT_NEAR(got.blue, 0xdc, 3);

    // Fitted by the side that limits it.
    const auto tall = fit_picture(encoded(plain(1000, 4000, 0x808080ff, false), "jpeg"), 500, 500);
    ASSERT_TRUE(tall);
    EXPECT_EQ(read(tall->bytes).width, 125);
    EXPECT_EQ(read(tall->bytes).height, 500);
    const auto wide = fit_picture(encoded(plain(1000, 500, 0x808080ff, false), "jpeg"), 400, 600);
    ASSERT_TRUE(wide);
    EXPECT_EQ(read(wide->bytes).width, 400);
    EXPECT_EQ(read(wide->bytes).height, 200);
}

TEST(ShellServedPicture, TurnsAPictureUprightAsItsOrientationTagSays) {
    // Stored 800 x 400, to be shown turned a quarter: 400 x 800.
    const std::string stored = with_orientation(encoded(plain(800, 400, 0xc06020ff, false), "jpeg"), 6);
    const auto fitted = fit_picture(stored, 100, 100);
    ASSERT_TRUE(fitted);
    const Read got = read(fitted->bytes);
    EXPECT_EQ(got.width, 50);
    EXPECT_EQ(got.height, 100);
}

TEST(ShellServedPicture, KeepsTransparencyInAPngAndTheColourProfileInAJpeg) {
    const auto clear = fit_picture(encoded(plain(1200, 1200, 0xff000080, true), "png"), 300, 300);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->mime_type, "image/png");
    const Read png = read(clear->bytes);
    EXPECT_EQ(png.width, 300);
    EXPECT_TRUE(png.alpha);

    // The camera's colour profile (a header and no tags here) goes along unchanged.
    std::string icc(132, '\0');
    icc[3] = static_cast<char>(icc.size());
    icc.replace(36, 4, "acsp");
    icc.replace(40, 4, "APPL");
    gchar* profile = g_base64_encode(reinterpret_cast<const guchar*>(icc.data()), icc.size());
    const auto fitted = fit_picture(encoded(plain(1600, 1200, 0x20a040ff, false), "jpeg", profile), 400, 400);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(read(fitted->bytes).profile, profile);
    g_free(profile);
}

TEST(ShellServedPicture, LeavesAPictureThatFitsOrCannotBeReadAsItIs) {
    EXPECT_FALSE(fit_picture(encoded(plain(240, 120, 0x4078dcff, false), "png"), 480, 240));
    EXPECT_FALSE(fit_picture(encoded(plain(747, 560, 0x4078dcff, false), "jpeg"), 747, 560));
    // One that would fit only if it were turned a quarter is not: it may be.
    EXPECT_FALSE(fit_picture(encoded(plain(600, 300, 0x4078dcff, false), "jpeg"), 300, 600));
    EXPECT_FALSE(fit_picture("no picture at all", 100, 100));
    EXPECT_FALSE(fit_picture(encoded(plain(2000, 2000, 0x4078dcff, false), "jpeg"), 0, 100));
}

}  // namespace
}  // namespace tarnelo::shell
