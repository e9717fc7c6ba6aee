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

// Picture pixels per CSS pixel of the sheet: twice the sheet's CSS size,
// or less for a sheet whose picture would not fit the bounds below, but
// never less than the sheet's CSS size (one picture pixel per CSS pixel, as
// a screen of device scale 1 shows it).
inline constexpr double max_sheet_picture_scale = 2;
inline constexpr double min_sheet_picture_scale = 1;

// The attribute that marks the sheet in the page's copy of its document.
inline constexpr std::string_view sheet_picture_attribute = "data-sheet-picture";

// The bounds of one request. Its pictures are painted and encoded one after
// another, so what the program holds at once is: the copy of the document
// (a few times over, while it is handed on), the pictures being painted and
// encoded (at most `max_pixels_in_flight` pixels of 3 bytes), a few frames
// of the painting view, and the encoded pictures (at most
// `max_encoded_bytes`, several times over while the answer is handed to the
// page). Requests at each bound took the program to 650 MB at most.
//
// The longest document the page may send, in bytes: its markup (the
// library's pictures are named in it, not held).
inline constexpr std::size_t max_document_bytes = std::size_t{64} << 20;
// The tallest and the widest picture, in pixels (a JPEG holds at most 65,500
// either way).
inline constexpr int max_picture_side = 65000;
// The most pixels of one picture (300 MB of RGB while it is painted).
inline constexpr std::int64_t max_picture_pixels = 100'000'000;
// The tallest sheet, in picture rows (some 460 portrait A4 pages): a sheet
// taller than one picture is painted in bands.
inline constexpr int max_sheet_rows = 1 << 20;
// The most pixels all pictures of one request may hold together.
inline constexpr std::int64_t max_request_pixels = std::int64_t{1} << 31;
// The most pixels of the pictures being painted and encoded at once.
inline constexpr std::int64_t max_pixels_in_flight = max_picture_pixels;
// The most bytes all encoded pictures of one request may take together (a
// page of a paper takes some hundreds of kilobytes).
inline constexpr std::int64_t max_encoded_bytes = std::int64_t{48} << 20;

// The path of our own scheme at which the painting view is shown the copy's
// frame, with `painting_content_security_policy` as its policy.
inline constexpr std::string_view painting_copy_path = "/sheet-picture-copy";

// What the copy may load: the program's own style sheets, fonts and
// pictures, and pictures and fonts given as data; no script, no frame, no
// connection, no form, no other base.
inline constexpr std::string_view painting_content_security_policy =
    "default-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data: blob:; base-uri 'none'; form-action 'none'";

// The content rules (WebKit's content blocker rules) of the painting view:
// it loads nothing but what is of our own origin, data: and blob: URLs.
// They hold below the policy above, for every load, also the connections a
// document asks to be opened ahead of time, which no policy governs.
inline constexpr std::string_view painting_content_rules =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^tarnelo://localhost/"},"action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^blob:"},"action":{"type":"ignore-previous-rules"}}])";

// Rows [top, top + rows) of the sheet's picture, across its whole width.
struct PictureBand {
    int top = 0;
    int rows = 0;
};

struct SheetPictureRequest {
    // The page's copy of its document, the sheet marked with the attribute
    // above; laid out by a view of its own (as wide as the calling view, so
    // that it breaks its lines where the screen does), never running its
    // scripts.
    std::string html;
    // The sheet's CSS size on screen; the copy must come out the same.
    double sheet_width = 0;
    double sheet_height = 0;
    // Picture pixels per CSS pixel, within the scales above.
    double scale = max_sheet_picture_scale;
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

// Reads {html, sheet: {width, height}, scale, pictureWidth, bands: [{top,
// rows}], quality, media: [{query, matches}]} (quality 0 < q <= 1, as a
// canvas takes it; media may be left out; any other member is no concern of
// it). Every band must lie within the sheet's picture (sheet height at the
// picture scale, rounded up), and the document, the sheet and the pictures
// within the bounds above. Fails with a Chinese text for the teacher that
// says what is wrong (and names the bound a sheet is beyond). Arguments
// handed over give their document to the request rather than a copy of it.
std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(const json::Value& args);
std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(json::Value&& args);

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
// the view's top left, and draws the sheet at `scale` picture pixels per CSS
// pixel on a view of `device_scale` device pixels per CSS pixel.
std::string sheet_transform(double sheet_left, double sheet_top, int x, int y, double scale, int device_scale);

// A document cut in two: the whole of it with an empty body, and what its
// body holds.
struct DocumentParts {
    std::string frame;
    std::string body;
};

// Cuts `html` at its first body start tag (any letter case, with or without
// attributes) and at its last "</body>". Fails (with a Chinese text) when it
// has no body. Only where the body comes in depends on this reading: what
// the copy may load is its policy's concern, whatever its text says. A
// document handed over keeps its text for the body (nothing is copied but
// the frame); it is left empty.
std::expected<DocumentParts, std::string> split_body(std::string_view html);
std::expected<DocumentParts, std::string> split_body(std::string&& html);

}  // namespace tarnelo::shell
