/*
 * Turns the page's JSON request for a picture of its sheet into checked values and supplies the
 * steps for painting it. The reader builds each limit on the one before: the sheet's size bounds
 * the picture's width and height, and these bound the bands. cover_band cuts a band into tiles,
 * sheet_transform brings a picture pixel to the view's corner, and copy_snapshot writes a
 * snapshot's pixels into an RGB picture. split_body and with_painting_policy work on the
 * document's text through one tag search. The functions keep no state between calls.
 */
#include "shell/sheet_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace tarnelo::shell {

namespace {

constexpr int max_viewport_side = 16384;
// Checked before the list is walked, so an oversized list is refused without reading its entries.
constexpr std::size_t max_bands = 10000;
constexpr std::size_t max_media_queries = 4096;
constexpr std::size_t max_media_query_size = 4096;

// What the painting view may load: the program's own style sheets, fonts and
// pictures, and pictures given as data; no script, no frame, no connection.
constexpr std::string_view painting_policy =
    "default-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data: blob:; base-uri 'none'; form-action 'none'";

std::string wrong(std::string_view member, std::string_view expected) {
    return "invalid sheet picture request: `" + std::string(member) + "` must be " + std::string(expected);
}

// A JSON number as a double; none for anything else.
std::optional<double> number_of(const json::Value* v) {
    // A missing member arrives here as null, so callers can pass a lookup's result straight on and
    // treat absent and mistyped alike.
    if (v == nullptr) return std::nullopt;
    if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
    if (v->is_negative()) return static_cast<double>(v->as_negative());
    if (v->is_float() && std::isfinite(v->as_float())) return v->as_float();
    return std::nullopt;
}

// A whole JSON number within [low, high].
std::optional<int> whole_of(const json::Value* v, int low, int high) {
    auto n = number_of(v);
    // The range is tested on the double, before the cast, because casting a value that int cannot
    // hold is undefined. 3.0 passes as 3; 3.5 does not.
    if (!n || *n != std::floor(*n) || *n < low || *n > high) return std::nullopt;
    return static_cast<int>(*n);
}

// Appends `value` with `digits` digits after a decimal point.
void append_fixed(std::string& out, double value, int digits) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    // When the number does not fit the buffer, the range is empty and nothing is appended.
    out.append(text, error == std::errc() ? end : text);
}

}  // namespace

// Stops at the first member that fails. The order matters: pictureWidth is compared with the
// sheet's width, and the bands need both the picture's width and its height.
std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(const json::Value& args) {
    SheetPictureRequest request;
    const json::Value* html = args.find("html");
    if (html == nullptr || !html->is_string() || html->as_string().empty()) {
        return std::unexpected(wrong("html", "a document"));
    }
    request.html = html->as_string();

    const json::Value* viewport = args.find("viewport");
    auto vw = whole_of(viewport != nullptr ? viewport->find("width") : nullptr, 1, max_viewport_side);
    auto vh = whole_of(viewport != nullptr ? viewport->find("height") : nullptr, 1, max_viewport_side);
    if (!vw || !vh) return std::unexpected(wrong("viewport", "{width, height} in whole CSS pixels"));
    request.viewport_width = *vw;
    request.viewport_height = *vh;

    const json::Value* sheet = args.find("sheet");
    auto sw = number_of(sheet != nullptr ? sheet->find("width") : nullptr);
    auto sh = number_of(sheet != nullptr ? sheet->find("height") : nullptr);
    // At scale 2 these come to 16000 CSS pixels across and 524288 down. They also keep the later
    // conversion of the height to int in range.
    constexpr double widest = static_cast<double>(max_picture_side) / sheet_picture_scale;
    constexpr double tallest = static_cast<double>(max_sheet_rows) / sheet_picture_scale;
    if (!sw || !sh || *sw <= 0 || *sh <= 0 || *sw > widest || *sh > tallest) {
        return std::unexpected(wrong("sheet", "{width, height} in CSS pixels, within the largest sheet"));
    }
    request.sheet_width = *sw;
    request.sheet_height = *sh;

    auto pw = whole_of(args.find("pictureWidth"), 1, max_picture_side);
    // One pixel of slack lets the page round either way: a sheet 794.4 wide gives 1588.8, so 1588
    // and 1589 pass while 1587 and 1590 fail.
    if (!pw || std::abs(*pw - request.sheet_width * sheet_picture_scale) > 1) {
        return std::unexpected(wrong("pictureWidth", "the sheet's width at the picture scale"));
    }
    request.picture_width = *pw;

    // Rounded up so that a partly covered last row still belongs to the picture: a height of
    // 1122.6 gives 2245.2, hence 2246 rows, and a band's top may be at most 2245.
    const int picture_height = static_cast<int>(std::ceil(request.sheet_height * sheet_picture_scale));
    const json::Value* bands = args.find("bands");
    if (bands == nullptr || !bands->is_array() || bands->as_array().empty() || bands->as_array().size() > max_bands) {
        return std::unexpected(wrong("bands", "a list of {top, rows}"));
    }
    std::int64_t pixels = 0;
    for (const json::Value& band : bands->as_array()) {
        auto top = whole_of(band.find("top"), 0, picture_height - 1);
        auto rows =
            top ? whole_of(band.find("rows"), 1, std::min(max_picture_side, picture_height - *top)) : std::nullopt;
        if (!top || !rows) return std::unexpected(wrong("bands", "rows of the sheet's picture"));
        // Summed in 64 bits and checked after each band, so the total cannot overflow. Bands may
        // overlap or come in any order; shared rows count once for each band.
        pixels += std::int64_t{*rows} * request.picture_width;
        if (pixels > max_request_pixels) return std::unexpected(wrong("bands", "within the largest request"));
        request.bands.push_back({*top, *rows});
    }

    const json::Value* media = args.find("media");
    // Null counts as left out and keeps request.media unset. An empty list is different: it sets
    // an empty set of queries.
    if (media != nullptr && !media->is_null()) {
        if (!media->is_array() || media->as_array().size() > max_media_queries) {
            return std::unexpected(wrong("media", "a list of {query, matches}"));
        }
        std::vector<std::pair<std::string, bool>> queries;
        for (const json::Value& entry : media->as_array()) {
            const json::Value* query = entry.find("query");
            const json::Value* matches = entry.find("matches");
            if (query == nullptr || !query->is_string() || query->as_string().size() > max_media_query_size ||
                matches == nullptr || !matches->is_bool()) {
                return std::unexpected(wrong("media", "a list of {query, matches}"));
            }
            queries.emplace_back(query->as_string(), matches->as_bool());
        }
        request.media = std::move(queries);
    }

    const json::Value* quality = args.find("quality");
    if (quality != nullptr && !quality->is_null()) {
        auto q = number_of(quality);
        if (!q || *q <= 0 || *q > 1) return std::unexpected(wrong("quality", "a number above 0, at most 1"));
        // The lower clamp matters for tiny values: 0.92 becomes 92, but 0.004 rounds to 0 and is
        // raised to 1.
        request.quality = std::clamp(static_cast<int>(std::lround(*q * 100)), 1, 100);
    }
    return request;
}

std::vector<PictureTile> cover_band(int picture_width, int rows, int tile_width, int tile_height) {
    std::vector<PictureTile> tiles;
    // A tile side of zero would keep the loops below from advancing, so such sizes yield no tiles.
    if (picture_width <= 0 || rows <= 0 || tile_width <= 0 || tile_height <= 0) return tiles;
    for (int y = 0; y < rows; y += tile_height) {
        for (int x = 0; x < picture_width; x += tile_width) {
            // The last column and row shrink to what is left: a width of 1588 with tiles of 1000
            // gives widths 1000 and 588.
            tiles.push_back({x, y, std::min(tile_width, picture_width - x), std::min(tile_height, rows - y)});
        }
    }
    return tiles;
}

void copy_snapshot(const std::uint8_t* argb, int stride, bool opaque, int width, int height, RgbPicture& into, int x,
                   int y) {
    const int columns = std::min(width, into.width - x);
    const int rows = std::min(height, into.height - y);
    // Must come before any pointer is formed. Only the right and bottom edges are clipped; a
    // negative x or y copies nothing.
    if (x < 0 || y < 0 || columns <= 0 || rows <= 0) return;
    for (int r = 0; r < rows; ++r) {
        // The stride counts bytes and may include padding, so the row is found in bytes first and
        // only then read as 32-bit pixels.
        const auto* from = reinterpret_cast<const std::uint32_t*>(argb + static_cast<std::size_t>(r) * stride);
        std::uint8_t* to = into.pixels.data() + (static_cast<std::size_t>(y + r) * into.width + x) * 3;
        for (int c = 0; c < columns; ++c, to += 3) {
            const std::uint32_t p = from[c];
            // Premultiplied over white: colour + (255 - alpha).
            const std::uint32_t ground = opaque ? 0 : 255 - (p >> 24);
            // For 0x80400000, alpha is 128 and the ground 127, so red becomes 64 + 127 = 191 and
            // green and blue 127. The cap stops a colour larger than its alpha from wrapping round
            // to dark.
            to[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p >> 16) & 0xff) + ground));
            to[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p >> 8) & 0xff) + ground));
            to[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p & 0xff) + ground));
        }
    }
}

bool is_blank(const RgbPicture& picture) {
    // Works because a new RgbPicture starts out white. A picture without pixels counts as blank
    // too.
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](std::uint8_t b) { return b == 0xff; });
}

std::string sheet_transform(double sheet_left, double sheet_top, int x, int y, int device_scale) {
    const int scale = std::max(1, device_scale);
    // CSS applies the scale first and the translation after it, so the offsets are in already
    // scaled CSS pixels. With the sheet's left at 8 and x = 1000, device scale 1 gives -1008 and
    // scale 2, device scale 2 gives -508 and scale 1.
    const double k = static_cast<double>(sheet_picture_scale) / scale;
    // Written without the C library's locale, whose decimal mark may be a
    // comma, which CSS does not read.
    std::string text = "translate(";
    append_fixed(text, -sheet_left - static_cast<double>(x) / scale, 4);
    text += "px, ";
    append_fixed(text, -sheet_top - static_cast<double>(y) / scale, 4);
    text += "px) scale(";
    append_fixed(text, k, 6);
    text += ')';
    return text;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the first `<name>` or `<name ...>` start tag of `html` begins and
// ends (just past its '>'), in any letter case.
std::optional<std::pair<std::size_t, std::size_t>> start_tag(std::string_view html, std::string_view name) {
    for (std::size_t at = 0;; ++at) {
        at = html.find('<', at);
        // Leaves room for '<', the name and one character after it, which the reads below rely on.
        if (at == std::string_view::npos || html.size() - at < name.size() + 2) return std::nullopt;
        const std::string_view tag = html.substr(at + 1, name.size());
        const bool same =
            std::equal(tag.begin(), tag.end(), name.begin(), [](char a, char b) { return lower(a) == b; });
        const char after = html[at + 1 + name.size()];
        // The character after the name must end it; otherwise a search for "head" would stop at
        // "<header>".
        if (same && (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r')) {
            const std::size_t end = html.find('>', at);
            if (end == std::string_view::npos) return std::nullopt;
            return std::pair{at, end + 1};
        }
    }
}

}  // namespace

std::expected<DocumentParts, std::string> split_body(std::string_view html) {
    const auto body = start_tag(html, "body");
    if (!body) return std::unexpected("invalid sheet picture request: the document has no body");
    // Without a closing tag the body runs to the end of the text.
    std::size_t close = html.size();
    // Searches backwards, so an earlier "</body>" inside the content stays part of the body. The
    // decrement happens within the test, which keeps the unsigned index from passing below the
    // start tag's end.
    for (std::size_t at = html.size(); at-- > body->second;) {
        if (html[at] != '<' || html.size() - at < 7) continue;
        const std::string_view tag = html.substr(at, 7);
        if (std::equal(tag.begin(), tag.end(), "</body>", [](char a, char b) { return lower(a) == b; })) {
            close = at;
            break;
        }
    }
    DocumentParts parts;
    parts.frame.reserve(body->second + (html.size() - close));
    // Both tags stay in the frame: "<body><p>x</p></body>" gives the frame "<body></body>" and the
    // body "<p>x</p>".
    parts.frame.append(html.substr(0, body->second));
    parts.frame.append(html.substr(close));
    parts.body = std::string(html.substr(body->second, close - body->second));
    return parts;
}

std::expected<std::string, std::string> with_painting_policy(std::string_view html) {
    const auto head = start_tag(html, "head");
    if (!head) return std::unexpected("invalid sheet picture request: the document has no head");
    // The index of the tag's '>'. The policy goes directly behind it, ahead of the rest of the
    // head, because a policy in a meta element does not cover what was loaded before it.
    const std::size_t end = head->second - 1;
    std::string out;
    out.reserve(html.size() + painting_policy.size() + 64);
    out.append(html.substr(0, end + 1));
    out.append("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // The policy text holds single quotes only, so it fits the double-quoted attribute without
    // escaping.
    out.append(painting_policy);
    out.append("\">");
    out.append(html.substr(end + 1));
    return out;
}

}  // namespace tarnelo::shell
