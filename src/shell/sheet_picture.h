// Pictures of an export sheet, painted by the web view itself: what the page
// asks for, how a picture is covered with snapshots of the painting view, and
// the pixels' way from a snapshot into the picture. No GTK types here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tarnelo::shell {

// Picture pixels per CSS pixel of the sheet.
inline constexpr int sheet_picture_scale = 2;

// The attribute that marks the sheet in the page's copy of its document.
inline constexpr std::string_view sheet_picture_attribute = "data-sheet-picture";

// The tallest and the widest picture asked for, in pixels (a JPEG holds at
// most 65,535 either way; this leaves room and bounds the memory of one).
inline constexpr int max_picture_side = 32000;
// The tallest sheet, in picture rows (some 460 portrait A4 pages): a sheet
// taller than one picture is painted in bands.
inline constexpr int max_sheet_rows = 1 << 20;
// The most pixels all pictures of one request may hold together.
inline constexpr std::int64_t max_request_pixels = std::int64_t{1} << 31;

// Rows [top, top + rows) of the sheet's picture, across its whole width.
struct PictureBand {
    int top = 0;
    int rows = 0;
};

struct SheetPictureRequest {
    // The page's copy of its document, the sheet marked with the attribute
    // above; laid out by a view of its own, never running its scripts.
    std::string html;
    // The CSS size of the view the sheet is shown in: the copy is laid out
    // at this width, so that it breaks its lines where the screen does.
    int viewport_width = 0;
    int viewport_height = 0;
    // The sheet's CSS size on screen; the copy must come out the same.
    double sheet_width = 0;
    double sheet_height = 0;
    // The picture's width in pixels: the sheet's width at the picture scale.
    int picture_width = 0;
    std::vector<PictureBand> bands;
    int quality = 95;  // JPEG quality, 1..100
    // Every media query of the page's style sheets and whether it holds in
    // the calling view. Given, the copy may be laid out in a wider view (the
    // sheet's width is pinned in it) as long as each query holds there as it
    // does on screen; not given, it is laid out at the calling view's width.
    std::optional<std::vector<std::pair<std::string, bool>>> media;
};

// Reads {html, viewport: {width, height}, sheet: {width, height},
// pictureWidth, bands: [{top, rows}], quality, media: [{query, matches}]}
// (quality 0 < q <= 1, as a canvas takes it; media may be left out). Every band must lie within the sheet's picture
// (sheet height at the picture scale, rounded up), and the sheet and the
// pictures within the bounds above. Fails with a text naming what is wrong.
std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(const json::Value& args);

// A rectangle of a picture, in its pixels.
struct PictureTile {
    int x = 0;
    int y = 0;  // from the band's top
    int width = 0;
    int height = 0;
};

// The tiles, each at most `tile_width` by `tile_height`, that cover a band of
// `rows` rows and `picture_width` columns, row by row from the top left.
std::vector<PictureTile> cover_band(int picture_width, int rows, int tile_width, int tile_height);

// A picture as 8-bit RGB rows without padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbPicture() = default;
    RgbPicture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3, 0xff) {}
};

// Copies `width` by `height` pixels from the top left of a snapshot (32-bit
// native-endian premultiplied ARGB rows, `stride` bytes apart; with
// `opaque`, the alpha byte is meaningless and every pixel counts as opaque)
// into `into` at (x, y), over a white ground. Whatever falls outside `into`
// is left out.
void copy_snapshot(const std::uint8_t* argb, int stride, bool opaque, int width, int height, RgbPicture& into, int x,
                   int y);

// True when every pixel is white: nothing was painted.
bool is_blank(const RgbPicture& picture);

// The CSS transform (about the sheet's top left) that brings picture pixel
// (x, y) of a sheet laid out at (`sheet_left`, `sheet_top`) in the view to
// the view's top left, and draws the sheet at the picture scale on a view of
// `device_scale` device pixels per CSS pixel.
std::string sheet_transform(double sheet_left, double sheet_top, int x, int y, int device_scale);

// A document cut in two: the whole of it with an empty body, and what its
// body holds.
struct DocumentParts {
    std::string frame;
    std::string body;
};

// Cuts `html` at its first body start tag (any letter case, with or without
// attributes) and at its last "</body>". Fails when it has no body.
std::expected<DocumentParts, std::string> split_body(std::string_view html);

// The page's document with a content security policy for the painting view
// put in its head: nothing but the program's own style sheets, fonts and
// pictures loads, nothing runs. Fails when the text has no head element.
std::expected<std::string, std::string> with_painting_policy(std::string_view html);

}  // namespace tarnelo::shell
