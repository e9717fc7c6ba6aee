// Pictures of an export sheet: the page's request, the tiles a picture is
// covered with, the pixels' way from a snapshot into the picture, the
// transform that brings a tile into the view, and what the painting view may
// load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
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
#include "shell/export/sheet_picture.h"
#include "shell/permissions.h"
#include "support/harness.h"

namespace tarnelo::shell {
namespace {

// ---- the request -------------------------------------------------------

// A request of a sheet 400.5 by 1000.25 CSS pixels at twice its size: its
// picture is 801 by 2001 pixels.
json::Object valid_request() {
    return json::Object{
        {"html", json::Value("<!DOCTYPE html><html><head></head><body><div data-sheet-picture></div></body></html>")},
        {"sheet", json::Value(json::Object{{"width", json::Value(400.5)}, {"height", json::Value(1000.25)}})},
        {"scale", json::Value(2)},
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

// The request with each member of `members` set.
json::Object with_members(json::Object request, std::vector<std::pair<std::string, json::Value>> members) {
    for (auto& [key, value] : members) request = with_member(std::move(request), key, std::move(value)).as_object();
    return request;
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
    EXPECT_DOUBLE_EQ(request->sheet_width, 400.5);
    EXPECT_DOUBLE_EQ(request->sheet_height, 1000.25);
    EXPECT_DOUBLE_EQ(request->scale, 2);
    EXPECT_EQ(request->picture_width, 801);
    ASSERT_EQ(request->bands.size(), 2u);
    EXPECT_EQ(request->bands[0].top, 0);
    EXPECT_EQ(request->bands[0].rows, 1500);
    EXPECT_EQ(request->bands[1].top, 1500);
    EXPECT_EQ(request->bands[1].rows, 501);  // down to the last row, 2001 = ceil(2 * 1000.25)
    EXPECT_EQ(request->quality, 90);
    EXPECT_FALSE(request->media.has_value());  // laid out at the calling view's width

    // The size the page says its view has is no concern of the painting:
    // the view is as large as the calling one, whatever the page says.
    auto huge = read_sheet_picture_request(
        with_member(valid_request(), "viewport", size(json::Value(1 << 30), json::Value(1 << 30))));
    ASSERT_TRUE(huge.has_value()) << huge.error();
}

TEST(ShellSheetPictureRequest, TakesTheDocumentOverAndKeepsItsBodyWhereItIs) {
    // The copy of a long document is held once, from the call's arguments to
    // the body the painting view is given.
    const std::string head = "<!DOCTYPE html><html><head></head><body>";
    std::string html = head + "<div data-sheet-picture>" + std::string(1 << 20, 'x') + "</div></body></html>";
    const char* where = html.data();
    auto request = read_sheet_picture_request(with_member(valid_request(), "html", json::Value(std::move(html))));
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->html.data(), where);
    auto parts = split_body(std::move(request->html));
    ASSERT_TRUE(parts.has_value()) << parts.error();
    EXPECT_EQ(parts->frame, "<!DOCTYPE html><html><head></head><body></body></html>");
    EXPECT_EQ(parts->body, "<div data-sheet-picture>" + std::string(1 << 20, 'x') + "</div>");
    EXPECT_EQ(parts->body.data(), where);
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

TEST(ShellSheetPictureRequest, TakesTheScaleThePageChoseBetweenTheScreensSizeAndTwice) {
    struct Case {
        double scale;
        int picture_width;  // of the 400.5 CSS pixels, rounded
        int last_row;       // ceil(1000.25 * scale) - 1
    };
    for (const Case& c : std::vector<Case>{{1, 401, 1000}, {1.5, 601, 1500}, {1.883, 754, 1883}, {2, 801, 2000}}) {
        SCOPED_TRACE(c.scale);
        const json::Object at_scale = with_members(valid_request(), {
                                                                        {"scale", json::Value(c.scale)},
                                                                        {"pictureWidth", json::Value(c.picture_width)},
                                                                    });
        auto whole = read_sheet_picture_request(
            with_member(at_scale, "bands", bands({band(json::Value(0), json::Value(c.last_row + 1))})));
        ASSERT_TRUE(whole.has_value()) << whole.error();
        EXPECT_DOUBLE_EQ(whole->scale, c.scale);
        EXPECT_EQ(whole->bands[0].rows, c.last_row + 1);
        // The picture ends at its last row at this scale.
        EXPECT_FALSE(read_sheet_picture_request(
                         with_member(at_scale, "bands", bands({band(json::Value(0), json::Value(c.last_row + 2))})))
                         .has_value());
        // The width at another scale is another layout.
        EXPECT_FALSE(
            read_sheet_picture_request(with_member(at_scale, "pictureWidth", json::Value(c.scale == 2 ? 601 : 801)))
                .has_value());
    }
}

TEST(ShellSheetPictureRequest, RefusesEachIllFormedMemberInChinese) {
    struct Case {
        std::string why;
        std::string key;
        std::optional<json::Value> value;  // none: left out
        std::string text;                  // what the teacher reads
    };
    const json::Value big = json::Value(static_cast<std::uint64_t>(1) << 40);
    const std::string no_copy = "导出请求无效：没有页面副本";
    const std::string bad_scale = "导出请求无效：图片比例须在 1 到 2 之间";
    const std::string bad_sheet = "导出请求无效：导出区域的尺寸不对";
    const std::string bad_width = "导出请求无效：图片宽度与导出区域不符";
    const std::string no_bands = "导出请求无效：没有要生成的图片";
    const std::string outside = "导出请求无效：图片不在导出区域之内";
    const std::string bad_media = "导出请求无效：样式条件的列表不对";
    const std::string bad_quality = "导出请求无效：图片质量须大于 0、至多为 1";
    const std::vector<Case> cases = {
        {"no html", "html", std::nullopt, no_copy},
        {"empty html", "html", json::Value(""), no_copy},
        {"html not text", "html", json::Value(5), no_copy},

        {"no scale", "scale", std::nullopt, bad_scale},
        {"scale below the screen's size", "scale", json::Value(0.99), bad_scale},
        {"scale zero", "scale", json::Value(0), bad_scale},
        {"scale above twice", "scale", json::Value(2.01), bad_scale},
        {"scale a text", "scale", json::Value("2"), bad_scale},

        {"no sheet", "sheet", std::nullopt, bad_sheet},
        {"sheet not an object", "sheet", json::Value(json::Array{}), bad_sheet},
        {"sheet width zero", "sheet", size(json::Value(0), json::Value(1000.25)), bad_sheet},
        {"sheet height negative", "sheet", size(json::Value(400.5), json::Value(-1.0)), bad_sheet},
        {"sheet width a boolean", "sheet", size(json::Value(true), json::Value(1000.25)), bad_sheet},
        {"sheet width huge", "sheet", size(big, json::Value(1000.25)),
         "导出区域过宽：即使缩小到屏幕上的大小，图片仍宽于 65000 像素的上限"},

        {"no picture width", "pictureWidth", std::nullopt, bad_width},
        {"picture width fractional", "pictureWidth", json::Value(801.5), bad_width},
        {"picture width a text", "pictureWidth", json::Value("801"), bad_width},
        // The sheet's width at the picture scale is 801: a pixel more or less
        // is rounding, two is another layout.
        {"picture width two pixels narrow", "pictureWidth", json::Value(799), bad_width},
        {"picture width two pixels wide", "pictureWidth", json::Value(803), bad_width},
        {"picture width the sheet's CSS width", "pictureWidth", json::Value(400), bad_width},

        {"no bands", "bands", std::nullopt, no_bands},
        {"bands empty", "bands", bands({}), no_bands},
        {"bands not a list", "bands", band(json::Value(0), json::Value(1)), no_bands},
        {"band not an object", "bands", bands({json::Value(3)}), outside},
        {"band without rows", "bands", bands({json::Value(json::Object{{"top", json::Value(0)}})}), outside},
        {"band without top", "bands", bands({json::Value(json::Object{{"rows", json::Value(5)}})}), outside},
        {"band of no rows", "bands", bands({band(json::Value(0), json::Value(0))}), outside},
        {"band above the picture", "bands", bands({band(json::Value(-1), json::Value(10))}), outside},
        {"band from below the picture", "bands", bands({band(json::Value(2001), json::Value(1))}), outside},
        {"band past the picture's last row", "bands", bands({band(json::Value(1000), json::Value(1002))}), outside},
        {"second band past the last row", "bands",
         bands({band(json::Value(0), json::Value(1500)), band(json::Value(1500), json::Value(502))}), outside},
        {"band rows fractional", "bands", bands({band(json::Value(0), json::Value(10.5))}), outside},
        {"band top a text", "bands", bands({band(json::Value("0"), json::Value(10))}), outside},
        {"more bands than pages", "bands", bands(std::vector<json::Value>(10001, band(json::Value(0), json::Value(1)))),
         "导出页数过多：超过 10000 页的上限"},

        {"media not a list", "media", json::Value("(width <= 1180px)"), bad_media},
        {"media entry not an object", "media", json::Value(json::Array{json::Value("print")}), bad_media},
        {"media entry without matches", "media",
         json::Value(json::Array{json::Value(json::Object{{"query", json::Value("print")}})}), bad_media},
        {"media matches not a boolean", "media",
         json::Value(
             json::Array{json::Value(json::Object{{"query", json::Value("print")}, {"matches", json::Value(1)}})}),
         bad_media},
        {"media query not text", "media",
         json::Value(json::Array{json::Value(json::Object{{"query", json::Value(5)}, {"matches", json::Value(true)}})}),
         bad_media},

        {"quality zero", "quality", json::Value(0), bad_quality},
        {"quality negative", "quality", json::Value(-0.5), bad_quality},
        {"quality above one", "quality", json::Value(1.01), bad_quality},
        {"quality as a percentage", "quality", json::Value(95), bad_quality},
        {"quality a text", "quality", json::Value("0.9"), bad_quality},
    };
    for (const Case& c : cases) {
        auto request = read_sheet_picture_request(with_member(valid_request(), c.key, c.value));
        ASSERT_FALSE(request.has_value()) << c.why;
        EXPECT_EQ(request.error(), c.text) << c.why;
    }
    for (const json::Value& args : {json::Value(), json::Value("{}"), json::Value(json::Array{})}) {
        auto request = read_sheet_picture_request(args);
        ASSERT_FALSE(request.has_value()) << json::to_string(args);
        EXPECT_EQ(request.error(), no_copy) << json::to_string(args);
    }
}

TEST(ShellSheetPictureRequest, BoundsTheDocumentItsPicturesAndAllTogetherNamingTheBound) {
    // A document of the largest size is taken, a byte more is not.
    const std::string frame = "<html><head></head><body></body></html>";
    std::string largest = frame;
    largest.insert(frame.find("</body>"), max_document_bytes - frame.size(), 'x');
    ASSERT_EQ(largest.size(), max_document_bytes);
    auto taken = read_sheet_picture_request(with_member(valid_request(), "html", json::Value(largest)));
    EXPECT_TRUE(taken.has_value()) << taken.error();
    largest.insert(frame.size() - 7, "x");
    auto refused = read_sheet_picture_request(with_member(valid_request(), "html", json::Value(std::move(largest))));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "导出内容过大：版面超过 64 MB 的上限，请减少题目后再导出");

    struct Case {
        std::string why;
        double width, height, scale;  // the sheet
        std::vector<std::array<int, 2>> bands;
        std::string text;  // empty: taken
    };
    // 65,000 rows of a sheet 1,538 px wide at the screen's size hold
    // 99,970,000 pixels, within 1e8; 1,539 px wide, 100,035,000.
    const std::string too_tall = "导出区域过高：即使缩小到屏幕上的大小，图片仍高于 65000 像素的上限";
    const std::string too_many = "导出区域过大：即使缩小到屏幕上的大小，一张图片仍多于 1 亿像素的上限";
    const std::vector<Case> cases = {
        {"the tallest picture", 1000, 65000, 1, {{0, 65000}}, ""},
        {"a row taller", 1000, 65001, 1, {{0, 65001}}, too_tall},
        {"the tallest at twice the size", 500, 32500, 2, {{0, 65000}}, ""},
        {"a row taller at twice the size", 500, 32500.5, 2, {{0, 65001}}, too_tall},
        {"the tallest sheet in pages", 1000, 1 << 19, 2, {{0, 2000}, {(1 << 20) - 2000, 2000}}, ""},
        {"a sheet taller than the tallest",
         1000,
         (1 << 19) + 0.5,
         2,
         {{0, 2000}},
         "导出区域过高：即使缩小到屏幕上的大小，也高于 1048576 像素的上限"},
        {"the most pixels of one picture", 1538, 65000, 1, {{0, 65000}}, ""},
        {"a column more", 1539, 65000, 1, {{0, 65000}}, too_many},
        // 2^31 pixels: 22 pictures of 1538 by 65,000 are 2,199,340,000.
        {"all pictures together", 1538, 65000, 1, std::vector<std::array<int, 2>>(22, {0, 65000}),
         "导出区域过大：所有图片合计多于 2147483648 像素的上限"},
        {"as many pixels as a request may hold", 1538, 65000, 1, std::vector<std::array<int, 2>>(21, {0, 65000}), ""},
    };
    for (const Case& c : cases) {
        json::Array list;
        for (auto [top, rows] : c.bands) list.push_back(band(json::Value(top), json::Value(rows)));
        const json::Object request =
            with_members(valid_request(),
                         {
                             {"sheet", size(json::Value(c.width), json::Value(c.height))},
                             {"scale", json::Value(c.scale)},
                             {"pictureWidth", json::Value(static_cast<std::int64_t>(std::lround(c.width * c.scale)))},
                             {"bands", json::Value(std::move(list))},
                         });
        auto read = read_sheet_picture_request(json::Value(request));
        if (c.text.empty()) {
            EXPECT_TRUE(read.has_value()) << c.why << ": " << read.error();
        } else {
            ASSERT_FALSE(read.has_value()) << c.why;
            EXPECT_EQ(read.error(), c.text) << c.why;
        }
    }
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
        // No device scale below one.
        {10, 20, 4, 8, 0, "translate(-14.0000px, -28.0000px) scale(2.000000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_transform(c.left, c.top, c.x, c.y, 2, c.device_scale), c.text);
    }
    // A sheet painted smaller than twice its size: only the scale differs,
    // the move to a picture pixel is the same.
    EXPECT_EQ(sheet_transform(120.5, 64, 0, 3000, 1.883, 1), "translate(-120.5000px, -3064.0000px) scale(1.883000)");
    EXPECT_EQ(sheet_transform(120.5, 64, 2560, 3001, 1, 2), "translate(-1400.5000px, -1564.5000px) scale(0.500000)");

    // What the text means: with the origin at the sheet's top left, a sheet
    // point p (CSS pixels) lands at left + tx + k * p in the view, which is
    // device pixel scale * that. Picture pixel (x, y) is sheet point
    // (x, y) / picture scale, so it must land on device pixel (0, 0), and
    // every other picture pixel keeps its distance from it: the snapshot
    // holds the picture's pixels one for one.
    for (double scale : {2.0, 1.5, 1.883, 1.0}) {
        for (int device_scale : {1, 2, 3}) {
            for (auto [left, top, x, y] : std::vector<std::array<double, 4>>{
                     {0, 0, 0, 0}, {120.5, 64, 2560, 3001}, {33.25, 7.75, 1, 31999}, {8, 0, 799, 4097}}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", device scale " + std::to_string(device_scale) +
                             ", tile at " + std::to_string(x) + ", " + std::to_string(y));
                const Transform t = parse_transform(
                    sheet_transform(left, top, static_cast<int>(x), static_cast<int>(y), scale, device_scale));
                EXPECT_NEAR(t.k * device_scale, scale, 1e-5);
                const auto device_x = [&](double picture_x) {
                    return device_scale * (left + t.tx + t.k * picture_x / scale);
                };
                const auto device_y = [&](double picture_y) {
                    return device_scale * (top + t.ty + t.k * picture_y / scale);
                };
                EXPECT_NEAR(device_x(x), 0, 0.05);
                EXPECT_NEAR(device_y(y), 0, 0.05);
                EXPECT_NEAR(device_x(x + 2559), 2559, 0.05);
                EXPECT_NEAR(device_y(y + 4095), 4095, 0.05);
            }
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
    EXPECT_EQ(sheet_transform(120.5, 64, 2560, 3001, 2, 2), "translate(-1400.5000px, -1564.5000px) scale(1.000000)");
    EXPECT_EQ(sheet_transform(10, 20, 3, 7, 1.5, 3), "translate(-11.0000px, -22.3333px) scale(0.500000)");
}

// ---- what the painting view may load ------------------------------------

// The policy's directives, by name.
std::vector<std::pair<std::string, std::string>> directives_of(std::string_view policy) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string::npos) end = policy.size();
        std::string part(policy.substr(start, end - start));
        part.erase(0, part.find_first_not_of(' '));
        const std::size_t space = part.find(' ');
        if (!part.empty()) {
            out.emplace_back(part.substr(0, space), space == std::string::npos ? "" : part.substr(space + 1));
        }
        start = end + 1;
    }
    return out;
}

TEST(ShellSheetPicturePolicy, AllowsNoScriptAndNothingFromElsewhere) {
    const auto directives = directives_of(painting_content_security_policy);
    ASSERT_FALSE(directives.empty());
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

TEST(ShellSheetPicturePolicy, ContentRulesBlockEveryAddressButOurOwnDataAndBlob) {
    auto rules = json::parse(painting_content_rules);
    ASSERT_TRUE(rules.has_value()) << rules.error();
    ASSERT_TRUE(rules->is_array());
    const json::Array& list = rules->as_array();
    ASSERT_FALSE(list.empty());
    // The rules as WebKit applies them: in order, each later exception
    // undoing the blocks before it. Their patterns are of the kind WebKit
    // reads (no alternatives, no groups).
    struct Rule {
        std::regex pattern;
        bool block;
    };
    std::vector<Rule> read;
    for (const json::Value& rule : list) {
        const json::Value* trigger = rule.find("trigger");
        const json::Value* action = rule.find("action");
        ASSERT_TRUE(trigger != nullptr && action != nullptr);
        const std::string& pattern = trigger->find("url-filter")->as_string();
        EXPECT_EQ(pattern.find_first_of("|()"), std::string::npos) << pattern;
        const std::string& type = action->find("type")->as_string();
        ASSERT_TRUE(type == "block" || type == "ignore-previous-rules") << type;
        read.push_back({std::regex(pattern), type == "block"});
    }
    EXPECT_TRUE(read.front().block) << "everything is blocked first";
    const auto blocked = [&](const std::string& url) {
        bool block = false;
        for (const Rule& rule : read) {
            if (std::regex_search(url, rule.pattern)) block = rule.block;
        }
        return block;
    };
    for (const std::string& url :
         {std::string(own_origin) + "/assets/index.css", std::string(own_origin) + "/sheet-picture-copy",
          std::string("data:image/png;base64,iVBORw0KGgo="),
          std::string("blob:tarnelo://localhost/6f1c0e3a-7a55-4d1b-9f0e-0c7d1b0a9e21")}) {
        EXPECT_FALSE(blocked(url)) << url;
    }
    for (const char* url : {"http://127.0.0.1:8080/a.css", "https://example.com/font.woff2", "file:///etc/passwd",
                            "ws://127.0.0.1/", "ftp://example.com/x", "tarnelo://elsewhere/x", "about:blank",
                            "http://tarnelo://localhost/", "javascript:alert(1)"}) {
        EXPECT_TRUE(blocked(url)) << url;
    }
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
        EXPECT_EQ(parts.error(), "导出请求无效：页面副本没有正文") << html;
    }
}

}  // namespace
}  // namespace tarnelo::shell
