// Pictures of an export sheet: the page's request, the tiles a picture is
// covered with, the pixels' way from a snapshot into the picture, the
// transform that brings a tile into the view, and the painting view's policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "shell/sheet_picture.h"
#include "support/harness.h"

namespace tarnelo::shell {
namespace {

// ---- the request -------------------------------------------------------

// A request of a sheet 400.5 by 1000.25 CSS pixels: its picture is 801 by
// 2001 pixels.
json::Object valid_request() {
    return json::Object{
        {"html", json::Value("<!DOCTYPE html><html><head></head><body><div data-sheet-picture></div></body></html>")},
        {"viewport", json::Value(json::Object{{"width", json::Value(1280)}, {"height", json::Value(800)}})},
        {"sheet", json::Value(json::Object{{"width", json::Value(400.5)}, {"height", json::Value(1000.25)}})},
        {"pictureWidth", json::Value(801)},
        {"bands", json::Value(json::Array{
                      json::Value(json::Object{{"top", json::Value(0)}, {"rows", json::Value(1500)}}),
                      json::Value(json::Object{{"top", json::Value(1500)}, {"rows", json::Value(501)}}),
                  })},
        {"quality", json::Value(0.9)},
    };
}

// The request with member `key` set to `value` (or left out, for none).
json::Value with_member(json::Object request, const std::string& key, std::optional<json::Value> value) {
    std::erase_if(request, [&](const auto& entry) { return entry.first == key; });
    if (value) request.emplace_back(key, std::move(*value));
    return json::Value(std::move(request));
}

json::Value band(json::Value top, json::Value rows) {
    return json::Value(json::Object{{"top", std::move(top)}, {"rows", std::move(rows)}});
}

json::Value bands(std::vector<json::Value> list) { return json::Value(json::Array(std::move(list))); }

json::Value size(json::Value width, json::Value height) {
    return json::Value(json::Object{{"width", std::move(width)}, {"height", std::move(height)}});
}

TEST(ShellSheetPictureRequest, ReadsAValidRequest) {
    auto request = read_sheet_picture_request(json::Value(valid_request()));
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->html, "<!DOCTYPE html><html><head></head><body><div data-sheet-picture></div></body></html>");
    EXPECT_EQ(request->viewport_width, 1280);
    EXPECT_EQ(request->viewport_height, 800);
    EXPECT_DOUBLE_EQ(request->sheet_width, 400.5);
    EXPECT_DOUBLE_EQ(request->sheet_height, 1000.25);
    EXPECT_EQ(request->picture_width, 801);
    ASSERT_EQ(request->bands.size(), 2u);
    EXPECT_EQ(request->bands[0].top, 0);
    EXPECT_EQ(request->bands[0].rows, 1500);
    EXPECT_EQ(request->bands[1].top, 1500);
    EXPECT_EQ(request->bands[1].rows, 501);  // down to the last row, 2001 = ceil(2 * 1000.25)
    EXPECT_EQ(request->quality, 90);
    EXPECT_FALSE(request->media.has_value());  // laid out at the calling view's width
}

TEST(ShellSheetPictureRequest, ReadsTheMediaQueriesAsTheScreenAnswersThem) {
    const json::Value media(json::Array{
        json::Value(json::Object{{"query", json::Value("(width <= 1180px)")}, {"matches", json::Value(false)}}),
        json::Value(json::Object{{"query", json::Value("print")}, {"matches", json::Value(true)}}),
    });
    auto request = read_sheet_picture_request(with_member(valid_request(), "media", media));
    ASSERT_TRUE(request.has_value()) << request.error();
    ASSERT_TRUE(request->media.has_value());
    const std::vector<std::pair<std::string, bool>> expected = {{"(width <= 1180px)", false}, {"print", true}};
    EXPECT_EQ(*request->media, expected);

    // An empty list: no query can tell the widths apart.
    auto none = read_sheet_picture_request(with_member(valid_request(), "media", json::Value(json::Array{})));
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->media.has_value() && none->media->empty());
}

TEST(ShellSheetPictureRequest, QualityIsACanvasFractionOrLeftOut) {
    struct Case {
        std::optional<json::Value> quality;
        int expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 95},
        {json::Value(), 95},
        {json::Value(1), 100},
        {json::Value(1.0), 100},
        {json::Value(0.5), 50},
        {json::Value(0.923), 92},
        // Never 0, which the encoder does not take.
        {json::Value(0.001), 1},
    };
    for (const Case& c : cases) {
        auto request = read_sheet_picture_request(with_member(valid_request(), "quality", c.quality));
        const std::string what = c.quality ? json::to_string(*c.quality) : "(left out)";
        ASSERT_TRUE(request.has_value()) << what << ": " << request.error();
        EXPECT_EQ(request->quality, c.expected) << what;
    }
}

TEST(ShellSheetPictureRequest, AcceptsEveryBandWithinThePictureAndAPictureWidthRoundedEitherWay) {
    struct Case {
        std::string key;
        json::Value value;
    };
    const std::vector<Case> cases = {
        // 2 * 400.5 = 801 exactly; 2 * 400.3 = 800.6, taken as 800 or 801.
        {"sheet", size(json::Value(400.3), json::Value(1000.25))},
        // The last row alone, and the whole picture in one band.
        {"bands", bands({band(json::Value(2000), json::Value(1))})},
        {"bands", bands({band(json::Value(0), json::Value(2001))})},
        // Whole numbers written with a fraction.
        {"bands", bands({band(json::Value(10.0), json::Value(20.0))})},
        {"viewport", size(json::Value(1.0), json::Value(16384))},
    };
    for (const Case& c : cases) {
        auto request = read_sheet_picture_request(with_member(valid_request(), c.key, c.value));
        EXPECT_TRUE(request.has_value()) << c.key << " = " << json::to_string(c.value) << ": " << request.error();
    }
    const json::Object narrower =
        with_member(valid_request(), "sheet", size(json::Value(400.3), json::Value(1000.25))).as_object();
    for (int width : {800, 801}) {
        auto request = read_sheet_picture_request(with_member(narrower, "pictureWidth", json::Value(width)));
        EXPECT_TRUE(request.has_value()) << width << ": " << request.error();
    }
}

TEST(ShellSheetPictureRequest, RefusesEachIllFormedMemberNamingIt) {
    struct Case {
        std::string why;
        std::string key;
        std::optional<json::Value> value;  // none: left out
        std::string named;                 // the member the error names
    };
    const json::Value big = json::Value(static_cast<std::uint64_t>(1) << 40);
    const std::vector<Case> cases = {
        {"no html", "html", std::nullopt, "`html`"},
        {"empty html", "html", json::Value(""), "`html`"},
        {"html not text", "html", json::Value(5), "`html`"},

        {"no viewport", "viewport", std::nullopt, "`viewport`"},
        {"viewport not an object", "viewport", json::Value(1280), "`viewport`"},
        {"viewport without height", "viewport", json::Value(json::Object{{"width", json::Value(1280)}}), "`viewport`"},
        {"viewport width zero", "viewport", size(json::Value(0), json::Value(800)), "`viewport`"},
        {"viewport width negative", "viewport", size(json::Value(-5), json::Value(800)), "`viewport`"},
        {"viewport width fractional", "viewport", size(json::Value(1280.5), json::Value(800)), "`viewport`"},
        {"viewport height too large", "viewport", size(json::Value(1280), json::Value(16385)), "`viewport`"},
        {"viewport width a text", "viewport", size(json::Value("1280"), json::Value(800)), "`viewport`"},
        {"viewport width huge", "viewport", size(big, json::Value(800)), "`viewport`"},

        {"no sheet", "sheet", std::nullopt, "`sheet`"},
        {"sheet not an object", "sheet", json::Value(json::Array{}), "`sheet`"},
        {"sheet width zero", "sheet", size(json::Value(0), json::Value(1000.25)), "`sheet`"},
        {"sheet height negative", "sheet", size(json::Value(400.5), json::Value(-1.0)), "`sheet`"},
        {"sheet width a boolean", "sheet", size(json::Value(true), json::Value(1000.25)), "`sheet`"},
        // At the picture scale the sheet must fit the widest picture and the tallest sheet.
        {"sheet taller than the tallest sheet", "sheet",
         size(json::Value(400.5), json::Value(max_sheet_rows / sheet_picture_scale + 0.5)), "`sheet`"},
        {"sheet wider than the widest picture", "sheet",
         size(json::Value(max_picture_side / sheet_picture_scale + 1), json::Value(1000.25)), "`sheet`"},

        {"no picture width", "pictureWidth", std::nullopt, "`pictureWidth`"},
        {"picture width fractional", "pictureWidth", json::Value(801.5), "`pictureWidth`"},
        {"picture width a text", "pictureWidth", json::Value("801"), "`pictureWidth`"},
        // The sheet's width at the picture scale is 801: a pixel more or less
        // is rounding, two is another layout.
        {"picture width two pixels narrow", "pictureWidth", json::Value(799), "`pictureWidth`"},
        {"picture width two pixels wide", "pictureWidth", json::Value(803), "`pictureWidth`"},
        {"picture width the sheet's CSS width", "pictureWidth", json::Value(400), "`pictureWidth`"},

        {"no bands", "bands", std::nullopt, "`bands`"},
        {"bands empty", "bands", bands({}), "`bands`"},
        {"bands not a list", "bands", band(json::Value(0), json::Value(1)), "`bands`"},
        {"band not an object", "bands", bands({json::Value(3)}), "`bands`"},
        {"band without rows", "bands", bands({json::Value(json::Object{{"top", json::Value(0)}})}), "`bands`"},
        {"band without top", "bands", bands({json::Value(json::Object{{"rows", json::Value(5)}})}), "`bands`"},
        {"band of no rows", "bands", bands({band(json::Value(0), json::Value(0))}), "`bands`"},
        {"band above the picture", "bands", bands({band(json::Value(-1), json::Value(10))}), "`bands`"},
        {"band from below the picture", "bands", bands({band(json::Value(2001), json::Value(1))}), "`bands`"},
        {"band past the picture's last row", "bands", bands({band(json::Value(1000), json::Value(1002))}), "`bands`"},
        {"second band past the last row", "bands",
         bands({band(json::Value(0), json::Value(1500)), band(json::Value(1500), json::Value(502))}), "`bands`"},
        {"band rows fractional", "bands", bands({band(json::Value(0), json::Value(10.5))}), "`bands`"},
        {"band top a text", "bands", bands({band(json::Value("0"), json::Value(10))}), "`bands`"},

        {"media not a list", "media", json::Value("(width <= 1180px)"), "`media`"},
        {"media entry not an object", "media", json::Value(json::Array{json::Value("print")}), "`media`"},
        {"media entry without matches", "media",
         json::Value(json::Array{json::Value(json::Object{{"query", json::Value("print")}})}), "`media`"},
        {"media matches not a boolean", "media",
         json::Value(
             json::Array{json::Value(json::Object{{"query", json::Value("print")}, {"matches", json::Value(1)}})}),
         "`media`"},
        {"media query not text", "media",
         json::Value(json::Array{json::Value(json::Object{{"query", json::Value(5)}, {"matches", json::Value(true)}})}),
         "`media`"},

        {"quality zero", "quality", json::Value(0), "`quality`"},
        {"quality negative", "quality", json::Value(-0.5), "`quality`"},
        {"quality above one", "quality", json::Value(1.01), "`quality`"},
        {"quality as a percentage", "quality", json::Value(95), "`quality`"},
        {"quality a text", "quality", json::Value("0.9"), "`quality`"},
    };
    for (const Case& c : cases) {
        auto request = read_sheet_picture_request(with_member(valid_request(), c.key, c.value));
        ASSERT_FALSE(request.has_value()) << c.why;
        EXPECT_NE(request.error().find("invalid sheet picture request: " + c.named), std::string::npos)
            << c.why << ": " << request.error();
    }
    for (const json::Value& args : {json::Value(), json::Value("{}"), json::Value(json::Array{})}) {
        EXPECT_FALSE(read_sheet_picture_request(args).has_value()) << json::to_string(args);
    }
}

TEST(ShellSheetPictureRequest, BoundsThePixelsOfAllPicturesTogether) {
    // The widest and tallest sheet: every picture of it is 32000 wide, and
    // one band of all its rows holds 1.024e9 pixels.
    const double side = static_cast<double>(max_picture_side) / sheet_picture_scale;
    json::Object largest = valid_request();
    largest = with_member(largest, "sheet", size(json::Value(side), json::Value(side))).as_object();
    largest = with_member(largest, "pictureWidth", json::Value(max_picture_side)).as_object();
    const json::Value whole = band(json::Value(0), json::Value(max_picture_side));

    auto one = read_sheet_picture_request(with_member(largest, "bands", bands({whole})));
    ASSERT_TRUE(one.has_value()) << one.error();
    EXPECT_EQ(one->bands[0].rows, max_picture_side);

    // Twice the whole sheet is 2.048e9 pixels, within 2^31.
    auto two = read_sheet_picture_request(with_member(largest, "bands", bands({whole, whole})));
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_LE(2 * std::int64_t{max_picture_side} * max_picture_side, max_request_pixels);

    // 2^31 / 32000 = 67108.864 rows: one row more than that is refused.
    const int rows_within = static_cast<int>(max_request_pixels / max_picture_side);  // 67108
    const int extra = rows_within - 2 * max_picture_side;                             // 3108
    auto exact = read_sheet_picture_request(
        with_member(largest, "bands", bands({whole, whole, band(json::Value(0), json::Value(extra))})));
    EXPECT_TRUE(exact.has_value()) << exact.error();
    auto over = read_sheet_picture_request(
        with_member(largest, "bands", bands({whole, whole, band(json::Value(0), json::Value(extra + 1))})));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "invalid sheet picture request: `bands` must be within the largest request");
}

TEST(ShellSheetPictureRequest, PaintsASheetTallerThanAPictureInBands) {
    // A paper of twenty pages and more: 45,300 rows, in bands of a page.
    json::Object paper = valid_request();
    paper = with_member(paper, "sheet", size(json::Value(400.5), json::Value(22650.0))).as_object();
    json::Array pages;
    for (int top = 0; top < 45300; top += 2265) pages.push_back(band(json::Value(top), json::Value(2265)));
    auto request = read_sheet_picture_request(with_member(paper, "bands", json::Value(pages)));
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->bands.size(), 20u);
    EXPECT_EQ(request->bands.back().top, 43035);

    // A band never holds more rows than the tallest picture.
    auto taller = read_sheet_picture_request(
        with_member(paper, "bands", bands({band(json::Value(0), json::Value(max_picture_side + 1))})));
    ASSERT_FALSE(taller.has_value());
    EXPECT_EQ(taller.error(), "invalid sheet picture request: `bands` must be rows of the sheet's picture");
    auto tallest = read_sheet_picture_request(
        with_member(paper, "bands", bands({band(json::Value(1), json::Value(max_picture_side))})));
    EXPECT_TRUE(tallest.has_value()) << tallest.error();
}

// ---- covering a band with tiles -----------------------------------------

// Checks that `tiles` cover a `width` by `rows` band exactly once, each
// within `tile_width` by `tile_height`, row by row from the top left.
void expect_exact_cover(const std::vector<PictureTile>& tiles, int width, int rows, int tile_width, int tile_height) {
    std::vector<int> covered(static_cast<std::size_t>(width) * rows, 0);
    for (const PictureTile& t : tiles) {
        ASSERT_GT(t.width, 0);
        ASSERT_GT(t.height, 0);
        ASSERT_LE(t.width, tile_width);
        ASSERT_LE(t.height, tile_height);
        ASSERT_GE(t.x, 0);
        ASSERT_GE(t.y, 0);
        ASSERT_LE(t.x + t.width, width);
        ASSERT_LE(t.y + t.height, rows);
        for (int y = t.y; y < t.y + t.height; ++y) {
            for (int x = t.x; x < t.x + t.width; ++x) ++covered[static_cast<std::size_t>(y) * width + x];
        }
    }
    for (std::size_t i = 0; i < covered.size(); ++i) {
        ASSERT_EQ(covered[i], 1) << "pixel (" << i % width << ", " << i / width << ")";
    }
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        const PictureTile& a = tiles[i - 1];
        const PictureTile& b = tiles[i];
        EXPECT_TRUE(b.y > a.y || (b.y == a.y && b.x > a.x)) << "tile " << i << " comes before the one ahead of it";
    }
}

TEST(ShellSheetPictureCover, CoversABandExactlyWithSmallerTilesAtTheEdges) {
    struct Case {
        int width, rows, tile_width, tile_height;
        std::size_t tiles;
        PictureTile last;
    };
    const std::vector<Case> cases = {
        // Tiles that fit exactly.
        {800, 600, 400, 300, 4, {400, 300, 400, 300}},
        // Edge tiles smaller at the right and at the bottom.
        {1001, 650, 400, 300, 9, {800, 600, 201, 50}},
        // A band narrower and shorter than one tile: one tile, the band.
        {300, 120, 2560, 4096, 1, {0, 0, 300, 120}},
        // Narrower than a tile, taller than several.
        {300, 9000, 2560, 4096, 3, {0, 8192, 300, 808}},
        // Wider than several, shorter than one.
        {6000, 10, 2560, 4096, 3, {5120, 0, 880, 10}},
        // One pixel.
        {1, 1, 1, 1, 1, {0, 0, 1, 1}},
        // Tiles of a few pixels, the last one a single pixel.
        {7, 5, 3, 2, 9, {6, 4, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.rows) + " by " + std::to_string(c.tile_width) +
                     "x" + std::to_string(c.tile_height));
        const auto tiles = cover_band(c.width, c.rows, c.tile_width, c.tile_height);
        ASSERT_EQ(tiles.size(), c.tiles);
        expect_exact_cover(tiles, c.width, c.rows, c.tile_width, c.tile_height);
        EXPECT_EQ(tiles.front().x, 0);
        EXPECT_EQ(tiles.front().y, 0);
        EXPECT_EQ(tiles.back().x, c.last.x);
        EXPECT_EQ(tiles.back().y, c.last.y);
        EXPECT_EQ(tiles.back().width, c.last.width);
        EXPECT_EQ(tiles.back().height, c.last.height);
    }
}

TEST(ShellSheetPictureCover, NothingToCoverOrNoTileGivesNoTiles) {
    for (auto [w, r, tw, th] : std::vector<std::array<int, 4>>{
             {0, 10, 4, 4}, {10, 0, 4, 4}, {10, 10, 0, 4}, {10, 10, 4, 0}, {-1, 10, 4, 4}, {10, 10, -4, 4}}) {
        EXPECT_TRUE(cover_band(w, r, tw, th).empty()) << w << " " << r << " " << tw << " " << th;
    }
}

// ---- from a snapshot into the picture -----------------------------------

// A snapshot as cairo holds one: 32-bit native-endian ARGB words, each row
// `stride` bytes, the padding past `width` words filled with garbage.
struct Snapshot {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint32_t> words;

    Snapshot(int w, int h, int padding_words) : width(w), height(h), stride((w + padding_words) * 4) {
        words.assign(static_cast<std::size_t>(w + padding_words) * h, 0xdeadbeef);
    }
    std::uint32_t& at(int x, int y) { return words[static_cast<std::size_t>(y) * (stride / 4) + x]; }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
};

std::array<int, 3> rgb_at(const RgbPicture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
    return {picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
}

TEST(ShellSheetPictureCopy, PremultipliedPixelsComeOutOverWhite) {
    struct Case {
        std::string why;
        std::uint32_t argb;
        bool opaque;
        std::array<int, 3> rgb;
    };
    const std::vector<Case> cases = {
        {"opaque red", 0xffff0000, false, {255, 0, 0}},
        {"opaque colour", 0xff123456, false, {0x12, 0x34, 0x56}},
        {"fully transparent", 0x00000000, false, {255, 255, 255}},
        // Black at half coverage, premultiplied: colour 0, alpha 128 → grey.
        {"half-transparent black", 0x80000000, false, {127, 127, 127}},
        // Red at half coverage: (128, 0, 0) premultiplied, alpha 128.
        {"half-transparent red", 0x80800000, false, {255, 127, 127}},
        {"quarter blue", 0x40000040, false, {191, 191, 255}},
        // Without alpha, the byte counts for nothing.
        {"opaque snapshot ignores alpha", 0x00123456, true, {0x12, 0x34, 0x56}},
        {"opaque snapshot, garbage alpha", 0x7f000000, true, {0, 0, 0}},
        // A word that is not well premultiplied stays within a byte.
        {"colour above alpha", 0x10ffffff, false, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        Snapshot snapshot(1, 1, 0);
        snapshot.at(0, 0) = c.argb;
        RgbPicture picture(1, 1);
        copy_snapshot(snapshot.data(), snapshot.stride, c.opaque, 1, 1, picture, 0, 0);
        EXPECT_EQ(rgb_at(picture, 0, 0), c.rgb) << c.why;
    }
}

TEST(ShellSheetPictureCopy, ReadsRowsByStrideAndPlacesThemAtThePosition) {
    // 3 by 2 pixels in rows of 5 words: the padding must never be read.
    Snapshot snapshot(3, 2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) snapshot.at(x, y) = 0xff000000u | static_cast<std::uint32_t>(10 * y + x);
    }
    RgbPicture picture(6, 4);
    copy_snapshot(snapshot.data(), snapshot.stride, false, 3, 2, picture, 2, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const std::array<int, 3> expected =
                inside ? std::array<int, 3>{0, 0, 10 * (y - 1) + (x - 2)} : std::array<int, 3>{255, 255, 255};
            EXPECT_EQ(rgb_at(picture, x, y), expected) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(ShellSheetPictureCopy, LeavesOutWhatFallsOutsideThePicture) {
    // A 4 by 4 snapshot, each pixel telling its place, copied so that it
    // overhangs the right and bottom edges of a 5 by 3 picture.
    Snapshot snapshot(4, 4, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) snapshot.at(x, y) = 0xff000000u | static_cast<std::uint32_t>(x << 8 | y);
    }
    RgbPicture picture(5, 3);
    copy_snapshot(snapshot.data(), snapshot.stride, false, 4, 4, picture, 3, 1);
    ASSERT_EQ(picture.pixels.size(), 5u * 3 * 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 3 && y >= 1;
            const std::array<int, 3> expected =
                inside ? std::array<int, 3>{0, x - 3, y - 1} : std::array<int, 3>{255, 255, 255};
            EXPECT_EQ(rgb_at(picture, x, y), expected) << "(" << x << ", " << y << ")";
        }
    }

    // Wholly outside: nothing changes.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 0}, {0, 3}, {100, 100}}) {
        RgbPicture untouched(5, 3);
        copy_snapshot(snapshot.data(), snapshot.stride, false, 4, 4, untouched, x, y);
        EXPECT_TRUE(is_blank(untouched)) << x << ", " << y;
    }
}

TEST(ShellSheetPictureBlank, OnlyAllWhiteIsBlank) {
    RgbPicture picture(4, 3);
    EXPECT_TRUE(is_blank(picture));
    EXPECT_TRUE(is_blank(RgbPicture()));
    // A fully transparent snapshot leaves the picture blank.
    Snapshot clear(4, 3, 0);
    std::fill(clear.words.begin(), clear.words.end(), 0u);
    copy_snapshot(clear.data(), clear.stride, false, 4, 3, picture, 0, 0);
    EXPECT_TRUE(is_blank(picture));
    // One channel of the last pixel a step below white is painted.
    picture.pixels.back() = 0xfe;
    EXPECT_FALSE(is_blank(picture));
    RgbPicture first(4, 3);
    first.pixels.front() = 0;
    EXPECT_FALSE(is_blank(first));
}

// ---- the transform that brings a tile into the view ---------------------

struct Transform {
    double tx = 0, ty = 0, k = 0;
};

Transform parse_transform(const std::string& text) {
    static const std::regex form(
        R"(translate\((-?[0-9]+(?:\.[0-9]+)?)px, (-?[0-9]+(?:\.[0-9]+)?)px\) scale\(([0-9]+(?:\.[0-9]+)?)\))");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        ADD_FAILURE() << "not a CSS transform of the expected form: " << text;
        return {};
    }
    return {std::strtod(m[1].str().c_str(), nullptr), std::strtod(m[2].str().c_str(), nullptr),
            std::strtod(m[3].str().c_str(), nullptr)};
}

TEST(ShellSheetPictureTransform, BringsPicturePixelToTheViewsTopLeft) {
    struct Case {
        double left, top;
        int x, y, device_scale;
        std::string text;
    };
    const std::vector<Case> cases = {
        {120.5, 64, 0, 3000, 1, "translate(-120.5000px, -3064.0000px) scale(2.000000)"},
        {120.5, 64, 2560, 3001, 2, "translate(-1400.5000px, -1564.5000px) scale(1.000000)"},
        {10, 20, 3, 7, 3, "translate(-11.0000px, -22.3333px) scale(0.666667)"},
        // No scale below one.
        {10, 20, 4, 8, 0, "translate(-14.0000px, -28.0000px) scale(2.000000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_transform(c.left, c.top, c.x, c.y, c.device_scale), c.text);
    }

    // What the text means: with the origin at the sheet's top left, a sheet
    // point p (CSS pixels) lands at left + tx + k * p in the view, which is
    // device pixel scale * that. Picture pixel (x, y) is sheet point
    // (x, y) / 2, so it must land on device pixel (0, 0), and every other
    // picture pixel keeps its distance from it: the snapshot holds the
    // picture's pixels one for one.
    for (int device_scale : {1, 2, 3}) {
        for (auto [left, top, x, y] : std::vector<std::array<double, 4>>{
                 {0, 0, 0, 0}, {120.5, 64, 2560, 3001}, {33.25, 7.75, 1, 31999}, {8, 0, 799, 4097}}) {
            SCOPED_TRACE("device scale " + std::to_string(device_scale) + ", tile at " + std::to_string(x) + ", " +
                         std::to_string(y));
            const Transform t =
                parse_transform(sheet_transform(left, top, static_cast<int>(x), static_cast<int>(y), device_scale));
            EXPECT_NEAR(t.k * device_scale, sheet_picture_scale, 1e-5);
            const auto device_x = [&](double picture_x) {
                return device_scale * (left + t.tx + t.k * picture_x / sheet_picture_scale);
            };
            const auto device_y = [&](double picture_y) {
                return device_scale * (top + t.ty + t.k * picture_y / sheet_picture_scale);
            };
            EXPECT_NEAR(device_x(x), 0, 0.05);
            EXPECT_NEAR(device_y(y), 0, 0.05);
            EXPECT_NEAR(device_x(x + 2559), 2559, 0.05);
            EXPECT_NEAR(device_y(y + 4095), 4095, 0.05);
        }
    }
}

// A locale whose numbers are written with a decimal comma (as German ones
// are), built for the test; the window's toolkit takes the user's locale.
class CommaLocale {
public:
    CommaLocale() {
        std::ofstream(dir_.path() / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                    "grouping 3;3\nEND LC_NUMERIC\n";
        // Warns of the categories left out; whether it was made shows below.
        const std::string command = "localedef -c -i '" + (dir_.path() / "comma.src").string() +
                                    "' -f ANSI_X3.4-1968 '" + (dir_.path() / "comma").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        if (const char* was = std::getenv("LOCPATH")) locpath_ = was;
        ::setenv("LOCPATH", dir_.path().c_str(), 1);
        if (const char* was = std::setlocale(LC_NUMERIC, nullptr)) numeric_ = was;
        active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, numeric_.c_str());
        if (locpath_) {
            ::setenv("LOCPATH", locpath_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    tarnelo::testing::TempDir dir_;
    std::optional<std::string> locpath_;
    std::string numeric_ = "C";
    bool active_ = false;
};

TEST(ShellSheetPictureTransform, IsCssWhateverTheLocale) {
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma can be made here (localedef)";
    char written[32];
    std::snprintf(written, sizeof written, "%.1f", 1.5);
    ASSERT_STREQ(written, "1,5");  // the locale is in force
    EXPECT_EQ(sheet_transform(120.5, 64, 2560, 3001, 2), "translate(-1400.5000px, -1564.5000px) scale(1.000000)");
    EXPECT_EQ(sheet_transform(10, 20, 3, 7, 3), "translate(-11.0000px, -22.3333px) scale(0.666667)");
}

// ---- the painting view's policy -----------------------------------------

const std::string policy_meta_start = "<meta http-equiv=\"Content-Security-Policy\" content=\"";

// The policy's directives, by name.
std::vector<std::pair<std::string, std::string>> directives_of(const std::string& document) {
    const std::size_t at = document.find(policy_meta_start);
    if (at == std::string::npos) return {};
    const std::size_t from = at + policy_meta_start.size();
    const std::string policy = document.substr(from, document.find('"', from) - from);
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string::npos) end = policy.size();
        std::string part = policy.substr(start, end - start);
        part.erase(0, part.find_first_not_of(' '));
        const std::size_t space = part.find(' ');
        if (!part.empty()) {
            out.emplace_back(part.substr(0, space), space == std::string::npos ? "" : part.substr(space + 1));
        }
        start = end + 1;
    }
    return out;
}

TEST(ShellSheetPicturePolicy, PutsThePolicyRightAfterTheHeadStartTag) {
    struct Case {
        std::string html;
        std::string head_tag;  // the start tag the policy follows
    };
    const std::vector<Case> cases = {
        {"<!DOCTYPE html><html><head><title>x</title></head><body></body></html>", "<head>"},
        {"<!DOCTYPE html><html lang=\"zh-CN\"><head data-v=\"1\"><style>p{}</style></head><body></body></html>",
         "<head data-v=\"1\">"},
        {"<!doctype html><HTML><HEAD><TITLE>x</TITLE></HEAD><BODY></BODY></HTML>", "<HEAD>"},
        {"<html><Head\n  class=\"a\"><link rel=\"stylesheet\" href=\"/assets/a.css\"></Head></html>",
         "<Head\n  class=\"a\">"},
        // An element whose name begins with "head" is no head.
        {"<html><header>h</header><head><meta charset=\"utf-8\"></head></html>", "<head>"},
        {"<html><headline></headline><head\t></head></html>", "<head\t>"},
    };
    for (const Case& c : cases) {
        auto out = with_painting_policy(c.html);
        ASSERT_TRUE(out.has_value()) << c.html << ": " << out.error();
        const std::size_t tag = c.html.find(c.head_tag);
        ASSERT_NE(tag, std::string::npos);
        const std::size_t after = tag + c.head_tag.size();
        // Everything before and after the head's start tag as it was, the
        // policy's meta between them, before any element of the head.
        EXPECT_EQ(out->substr(0, after), c.html.substr(0, after)) << c.html;
        EXPECT_EQ(out->substr(after, policy_meta_start.size()), policy_meta_start) << c.html;
        const std::size_t meta_end = out->find("\">", after) + 2;
        EXPECT_EQ(out->substr(meta_end), c.html.substr(after)) << c.html;
        EXPECT_EQ(out->find(policy_meta_start, after + 1), std::string::npos) << "one policy only: " << c.html;
    }
}

TEST(ShellSheetPicturePolicy, RefusesADocumentWithoutHead) {
    for (std::string html : {"", "<", "<head", "<html><body>no head</body></html>", "<html><header></header></html>",
                             "<html><head", "text <heading> only"}) {
        auto out = with_painting_policy(html);
        ASSERT_FALSE(out.has_value()) << html;
        EXPECT_EQ(out.error(), "invalid sheet picture request: the document has no head") << html;
    }
}

TEST(ShellSheetPicturePolicy, AllowsNoScriptAndNothingFromElsewhere) {
    auto out = with_painting_policy("<html><head></head><body><script>alert(1)</script></body></html>");
    ASSERT_TRUE(out.has_value()) << out.error();
    const auto directives = directives_of(*out);
    ASSERT_FALSE(directives.empty()) << *out;
    const auto value_of = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [n, v] : directives) {
            if (n == name) return v;
        }
        return std::nullopt;
    };
    // Scripts fall back to the default, which allows nothing.
    EXPECT_EQ(value_of("default-src"), "'none'");
    for (const char* script : {"script-src", "script-src-elem", "script-src-attr", "worker-src", "connect-src",
                               "frame-src", "child-src", "object-src"}) {
        EXPECT_FALSE(value_of(script).has_value()) << script << " is allowed something";
    }
    // What may load comes from the program's own origin or the document.
    for (const auto& [name, value] : directives) {
        EXPECT_EQ(value.find('*'), std::string::npos) << name;
        EXPECT_EQ(value.find("http"), std::string::npos) << name;
        EXPECT_EQ(value.find("unsafe-eval"), std::string::npos) << name;
        if (value.find("'unsafe-inline'") != std::string::npos) {
            EXPECT_EQ(name, "style-src");
        }
    }
    EXPECT_EQ(value_of("base-uri"), "'none'");
    EXPECT_EQ(value_of("form-action"), "'none'");
    EXPECT_TRUE(value_of("style-src").has_value());
    EXPECT_TRUE(value_of("font-src").has_value());
    EXPECT_TRUE(value_of("img-src").has_value());
}

// ---- the copy's frame and its body ---------------------------------------

TEST(ShellSheetPictureParts, CutsTheDocumentAtItsBody) {
    struct Case {
        std::string html;
        std::string frame;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"<html><head><style>b{}</style></head><body><p>x</p></body></html>",
         "<html><head><style>b{}</style></head><body></body></html>", "<p>x</p>"},
        // Attributes and letter case; a "</body>" inside the content is not the end.
        {"<HTML><HEAD></HEAD><Body style=\"background:#fff\">a</body>b</BODY></HTML>",
         "<HTML><HEAD></HEAD><Body style=\"background:#fff\"></BODY></HTML>", "a</body>b"},
        // No closing tag: the body runs to the end.
        {"<html><head></head><body>\n<div>y</div>", "<html><head></head><body>", "\n<div>y</div>"},
        // <bodyguard> is not a body.
        {"<html><head></head><bodyguard></bodyguard><body\tclass=\"x\">z</body></html>",
         "<html><head></head><bodyguard></bodyguard><body\tclass=\"x\"></body></html>", "z"},
    };
    for (const Case& c : cases) {
        auto parts = split_body(c.html);
        ASSERT_TRUE(parts.has_value()) << c.html;
        EXPECT_EQ(parts->frame, c.frame) << c.html;
        EXPECT_EQ(parts->body, c.body) << c.html;
    }
    for (std::string html : {"", "<html><head></head></html>", "<html><body", "<bodyx>"}) {
        auto parts = split_body(html);
        ASSERT_FALSE(parts.has_value()) << html;
        EXPECT_EQ(parts.error(), "invalid sheet picture request: the document has no body") << html;
    }
}

}  // namespace
}  // namespace tarnelo::shell
