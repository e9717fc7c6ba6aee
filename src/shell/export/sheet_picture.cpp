/*
 * Checks the page's request for sheet pictures and supplies the pure arithmetic, pixel and text
 * steps with which they are painted. `read_sheet_picture_request` settles the scale and the
 * sheet's size first, since the picture's width, its height in rows and the limits of the bands
 * are all worked out from them. A band is then covered by `cover_band`, `sheet_transform` gives
 * the CSS that shifts the sheet to a picture pixel, and `copy_snapshot` lays a snapshot's pixels
 * into the picture. `split_body` cuts the document the request carries into frame and body. The
 * functions share no state beyond constants, and bad requests come back as texts for the teacher.
 */
#include "shell/export/sheet_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace tarnelo::shell {

namespace {

// Bounds on the lists of a request: entries of `bands`, entries of `media`, and bytes of one
// query's text.
constexpr std::size_t max_bands = 10000;
constexpr std::size_t max_media_queries = 4096;
constexpr std::size_t max_media_query_size = 4096;

// A request the page should never send: a fault of the page, told as such.
std::string wrong(std::string_view what) { return "导出请求无效：" + std::string(what); }

// The figure of a bound as the teacher reads it: 65000, 1 亿.
std::string pixels_text(std::int64_t pixels) {
    // 100,000,000 becomes "1 亿", while 2^31 is no multiple of it and is written out as 2147483648.
    if (pixels % 100'000'000 == 0) return std::to_string(pixels / 100'000'000) + " 亿";
    return std::to_string(pixels);
}

// A JSON number as a double; none for anything else.
std::optional<double> number_of(const json::Value* v) {
    // A null pointer stands for a member that was not found, so callers can pass the answer of
    // `find` straight in. Whole numbers beyond 2^53 may be rounded on their way to double.
    if (v == nullptr) return std::nullopt;
    if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
    if (v->is_negative()) return static_cast<double>(v->as_negative());
    if (v->is_float() && std::isfinite(v->as_float())) return v->as_float();
    return std::nullopt;
}

// A whole JSON number within [low, high].
std::optional<int> whole_of(const json::Value* v, int low, int high) {
    // It is the value that must be whole, not its JSON form: 3.0 gives 3 and 3.5 gives none. The
    // range is checked before the cast, so the cast cannot overflow an int.
    auto n = number_of(v);
    if (!n || *n != std::floor(*n) || *n < low || *n > high) return std::nullopt;
    return static_cast<int>(*n);
}

// Appends `value` with `digits` digits after a decimal point.
void append_fixed(std::string& out, double value, int digits) {
    // A number whose text needs more than these 64 characters appends nothing, as the range then
    // runs from `text` to `text`.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    out.append(text, error == std::errc() ? end : text);
}

}  // namespace

std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(const json::Value& args) {
    // The copy is a temporary, which selects the overload below and leaves the caller's document
    // in place.
    return read_sheet_picture_request(json::Value(args));
}

std::expected<SheetPictureRequest, std::string> read_sheet_picture_request(json::Value&& args) {
    SheetPictureRequest request;
    json::Value* html = args.find("html");
    if (html == nullptr || !html->is_string() || html->as_string().empty()) {
        return std::unexpected(wrong("没有页面副本"));
    }
    // Checked while the text still belongs to `args`, so a document that is too long is neither
    // moved nor copied. The shift turns bytes into the 64 of "64 MB".
    if (html->as_string().size() > max_document_bytes) {
        return std::unexpected("导出内容过大：版面超过 " + std::to_string(max_document_bytes >> 20) +
                               " MB 的上限，请减少题目后再导出");
    }
    // From here on `args` no longer holds its document, even when a later check refuses the
    // request.
    request.html = std::move(html->as_string());

    const std::optional<double> scale = number_of(args.find("scale"));
    if (!scale || *scale < min_sheet_picture_scale || *scale > max_sheet_picture_scale) {
        return std::unexpected(wrong("图片比例须在 1 到 2 之间"));
    }
    request.scale = *scale;

    const json::Value* sheet = args.find("sheet");
    auto sw = number_of(sheet != nullptr ? sheet->find("width") : nullptr);
    auto sh = number_of(sheet != nullptr ? sheet->find("height") : nullptr);
    if (!sw || !sh || *sw <= 0 || *sh <= 0) return std::unexpected(wrong("导出区域的尺寸不对"));
    // This bound and the next also keep the later conversions to int in range: the height in rows
    // comes to at most 2^20.
    if (*sw * request.scale > max_picture_side) {
        return std::unexpected("导出区域过宽：即使缩小到屏幕上的大小，图片仍宽于 " + std::to_string(max_picture_side) +
                               " 像素的上限");
    }
    if (*sh * request.scale > max_sheet_rows) {
        return std::unexpected("导出区域过高：即使缩小到屏幕上的大小，也高于 " + std::to_string(max_sheet_rows) +
                               " 像素的上限");
    }
    request.sheet_width = *sw;
    request.sheet_height = *sh;

    auto pw = whole_of(args.find("pictureWidth"), 1, max_picture_side);
    // One pixel of play leaves the page free to round either way: a sheet 793.7 wide at scale 2
    // makes 1587.4, so 1587 and 1588 pass and 1586 does not.
    if (!pw || std::abs(*pw - request.sheet_width * request.scale) > 1) {
        return std::unexpected(wrong("图片宽度与导出区域不符"));
    }
    request.picture_width = *pw;

    // Rounded up so that a last, partly covered row still counts: 1122.52 at scale 2 makes
    // 2245.04, hence 2246 rows. Size and scale are above zero, so there is at least one row.
    const int picture_height = static_cast<int>(std::ceil(request.sheet_height * request.scale));
    const json::Value* bands = args.find("bands");
    if (bands == nullptr || !bands->is_array() || bands->as_array().empty()) {
        return std::unexpected(wrong("没有要生成的图片"));
    }
    if (bands->as_array().size() > max_bands) {
        return std::unexpected("导出页数过多：超过 " + std::to_string(max_bands) + " 页的上限");
    }
    std::int64_t pixels = 0;
    for (const json::Value& band : bands->as_array()) {
        // The room for `rows` depends on `top`: with 2246 rows in all, a band from row 2000 may
        // have at most 246. Bands are not compared with one another, so they may overlap, leave
        // gaps or come in any order.
        auto top = whole_of(band.find("top"), 0, picture_height - 1);
        auto rows = top ? whole_of(band.find("rows"), 1, picture_height - *top) : std::nullopt;
        if (!top || !rows) return std::unexpected(wrong("图片不在导出区域之内"));
        if (*rows > max_picture_side) {
            return std::unexpected("导出区域过高：即使缩小到屏幕上的大小，图片仍高于 " +
                                   std::to_string(max_picture_side) + " 像素的上限");
        }
        // Widened before multiplying, because 65000 x 65000 is 4,225,000,000 and does not fit a
        // 32-bit int.
        const std::int64_t band_pixels = std::int64_t{*rows} * request.picture_width;
        if (band_pixels > max_picture_pixels) {
            return std::unexpected("导出区域过大：即使缩小到屏幕上的大小，一张图片仍多于 " +
                                   pixels_text(max_picture_pixels) + "像素的上限");
        }
        pixels += band_pixels;
        // Tested after each band, so the sum passes the bound by less than one band before the
        // request is refused.
        if (pixels > max_request_pixels) {
            return std::unexpected("导出区域过大：所有图片合计多于 " + pixels_text(max_request_pixels) + " 像素的上限");
        }
        request.bands.push_back({*top, *rows});
    }

    const json::Value* media = args.find("media");
    // A null counts as left out and leaves `request.media` unset. An empty array does set it, to
    // an empty list.
    if (media != nullptr && !media->is_null()) {
        if (!media->is_array() || media->as_array().size() > max_media_queries) {
            return std::unexpected(wrong("样式条件的列表不对"));
        }
        std::vector<std::pair<std::string, bool>> queries;
        for (const json::Value& entry : media->as_array()) {
            const json::Value* query = entry.find("query");
            const json::Value* matches = entry.find("matches");
            if (query == nullptr || !query->is_string() || query->as_string().size() > max_media_query_size ||
                matches == nullptr || !matches->is_bool()) {
                return std::unexpected(wrong("样式条件的列表不对"));
            }
            queries.emplace_back(query->as_string(), matches->as_bool());
        }
        // Set only once the whole list has been read.
        request.media = std::move(queries);
    }

    const json::Value* quality = args.find("quality");
    if (quality != nullptr && !quality->is_null()) {
        auto q = number_of(quality);
        if (!q || *q <= 0 || *q > 1) return std::unexpected(wrong("图片质量须大于 0、至多为 1"));
        // 0.92 becomes 92. A tiny value such as 0.004 would round to 0, so it is raised to 1.
        // Without a quality the request keeps its default of 95.
        request.quality = std::clamp(static_cast<int>(std::lround(*q * 100)), 1, 100);
    }
    return request;
}

std::vector<PictureTile> cover_band(int picture_width, int rows, int tile_width, int tile_height) {
    std::vector<PictureTile> tiles;
    // Besides having nothing to cover, a tile side of zero would keep the loops below from
    // advancing.
    if (picture_width <= 0 || rows <= 0 || tile_width <= 0 || tile_height <= 0) return tiles;
    for (int y = 0; y < rows; y += tile_height) {
        for (int x = 0; x < picture_width; x += tile_width) {
            // Tiles at the right and bottom edges are cut to what is left: 2500 x 1000 in tiles of
            // 1024 x 600 gives widths 1024, 1024 and 452 and heights 600 and 400, six tiles in
            // all.
            tiles.push_back({x, y, std::min(tile_width, picture_width - x), std::min(tile_height, rows - y)});
        }
    }
    return tiles;
}

void copy_snapshot(const std::uint8_t* argb, int stride, bool opaque, int width, int height, RgbPicture& into, int x,
                   int y) {
    // Clips at the right and bottom edges only; a negative `x` or `y` copies nothing at all.
    const int columns = std::min(width, into.width - x);
    const int rows = std::min(height, into.height - y);
    if (x < 0 || y < 0 || columns <= 0 || rows <= 0) return;
    for (int r = 0; r < rows; ++r) {
        // `stride` counts bytes, so the row is found before the cast to pixels. Read as native
        // 32-bit words, alpha is the top byte on either byte order.
        const auto* from = reinterpret_cast<const std::uint32_t*>(argb + static_cast<std::size_t>(r) * stride);
        std::uint8_t* to = into.pixels.data() + (static_cast<std::size_t>(y + r) * into.width + x) * 3;
        for (int c = 0; c < columns; ++c, to += 3) {
            const std::uint32_t p = from[c];
            // Premultiplied over white: colour + (255 - alpha).
            const std::uint32_t ground = opaque ? 0 : 255 - (p >> 24);
            // 0x80400000 has alpha 128 and red 64, so the ground adds 127 and red becomes 191. The
            // cap matters where a colour exceeds its alpha: without it the byte would wrap round
            // to a dark value.
            to[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p >> 16) & 0xff) + ground));
            to[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p >> 8) & 0xff) + ground));
            to[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p & 0xff) + ground));
        }
    }
}

bool is_blank(const RgbPicture& picture) {
    // A picture without pixels counts as blank too.
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](std::uint8_t b) { return b == 0xff; });
}

std::string sheet_transform(double sheet_left, double sheet_top, int x, int y, double scale, int device_scale) {
    // `x` and `y` count picture pixels, each drawn on one device pixel, hence the division by
    // `device`. A device scale below 1 is taken as 1.
    const int device = std::max(1, device_scale);
    const double k = scale / device;
    // Written without the C library's locale, whose decimal mark may be a
    // comma, which CSS does not read.
    std::string text = "translate(";
    // CSS applies the scale first and the shift after it, so the shift is not scaled. For a sheet
    // at (8, 16), pixel (0, 1024), scale 2 and device scale 2, the text is "translate(-8.0000px,
    // -528.0000px) scale(1.000000)".
    append_fixed(text, -sheet_left - static_cast<double>(x) / device, 4);
    text += "px, ";
    append_fixed(text, -sheet_top - static_cast<double>(y) / device, 4);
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
    // `name` must be given in lower case, as only the document's letters are lowered for the
    // comparison.
    for (std::size_t at = 0;; ++at) {
        at = html.find('<', at);
        // Room for '<', the name and one character more, which keeps the read of `after` inside
        // the text. A later '<' would have less room still, so the search can end here.
        if (at == std::string_view::npos || html.size() - at < name.size() + 2) return std::nullopt;
        const std::string_view tag = html.substr(at + 1, name.size());
        const bool same =
            std::equal(tag.begin(), tag.end(), name.begin(), [](char a, char b) { return lower(a) == b; });
        const char after = html[at + 1 + name.size()];
        // The character after the name must end it, or "<bodyx>" would pass for "<body>".
        if (same && (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r')) {
            const std::size_t end = html.find('>', at);
            if (end == std::string_view::npos) return std::nullopt;
            return std::pair{at, end + 1};
        }
    }
}

}  // namespace

namespace {

// Where the body's content begins and ends in `html`, or none when it has
// no body.
std::optional<std::pair<std::size_t, std::size_t>> body_content(std::string_view html) {
    const auto body = start_tag(html, "body");
    if (!body) return std::nullopt;
    // Stays at the end of the text when no closing tag is found: the body then runs to the end.
    std::size_t close = html.size();
    // Searched from the back, so a "</body>" earlier in the content does not cut it short. The
    // loop stops at the start of the content and does not reach into the start tag.
    for (std::size_t at = html.size(); at-- > body->second;) {
        if (html[at] != '<' || html.size() - at < 7) continue;
        const std::string_view tag = html.substr(at, 7);
        if (std::equal(tag.begin(), tag.end(), "</body>", [](char a, char b) { return lower(a) == b; })) {
            close = at;
            break;
        }
    }
    return std::pair{body->second, close};
}

// Both body tags lie outside `content`, so they stay in the frame.
std::string frame_of(std::string_view html, std::pair<std::size_t, std::size_t> content) {
    std::string frame;
    frame.reserve(content.first + (html.size() - content.second));
    frame.append(html.substr(0, content.first));
    frame.append(html.substr(content.second));
    return frame;
}

}  // namespace

std::expected<DocumentParts, std::string> split_body(std::string_view html) {
    const auto content = body_content(html);
    if (!content) return std::unexpected(wrong("页面副本没有正文"));
    DocumentParts parts;
    // "<html><body>Hi</body></html>" has its content at [12, 14): the frame is
    // "<html><body></body></html>" and the body "Hi".
    parts.frame = frame_of(html, *content);
    parts.body = std::string(html.substr(content->first, content->second - content->first));
    return parts;
}

std::expected<DocumentParts, std::string> split_body(std::string&& html) {
    const auto content = body_content(html);
    if (!content) return std::unexpected(wrong("页面副本没有正文"));
    DocumentParts parts;
    // Built before the cuts below, as it needs the text on both sides. A document without a body
    // is refused before this and keeps its text.
    parts.frame = frame_of(html, *content);
    // The body stays where it is: what comes before and after it goes.
    html.erase(content->second);
    // The front goes last, since removing it first would shift the position at which the end is
    // cut.
    html.erase(0, content->first);
    parts.body = std::move(html);
    return parts;
}

}  // namespace tarnelo::shell
