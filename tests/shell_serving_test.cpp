// How requests on our own scheme are answered from the page asset table.
#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/serving.h"

namespace tarnelo::shell {
namespace {

std::string brotli(const std::string& in) {
    // The size goes in as the room available and comes back as the length written, which is why
    // the buffer is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const std::uint8_t*>(in.data()),
                          &size, reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small asset table built at run time: it compresses the files given and lays them out in the
// slots their perfect hash assigns. The table is made from this object's members, and each test
// keeps its Page alive while it uses the table.
class Page {
public:
    explicit Page(std::vector<std::pair<std::string, std::string>> files) {
        std::vector<std::string> paths;
        for (auto& f : files) paths.push_back(f.first);
        // The paths must differ from one another, since no perfect hash can tell equal ones apart.
        hash_ = *build_perfect_hash(paths);
        paths_.resize(files.size());
        streams_.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The hash decides the order, not the list: if slot_of[0] is 2, the first file's path
            // and stream go to index 2. Both vectors get their full size beforehand because slots
            // are filled out of order.
            paths_[hash_.slot_of[i]] = files[i].first;
            streams_[hash_.slot_of[i]] = brotli(files[i].second);
        }
        // Entry s must describe slot s, so the entries are made only once every slot is filled.
        for (std::size_t s = 0; s < files.size(); ++s) entries_.push_back({paths_[s], streams_[s]});
    }
    FrontEndAssetTable table() const { return FrontEndAssetTable(entries_, hash_.key, hash_.displacements, {}); }
    void damage(std::string_view path) {
        for (std::size_t s = 0; s < paths_.size(); ++s) {
            if (paths_[s] == path) streams_[s] = "\x1b\x03\x00\xf8garbage";
        }
        // The entries are made anew from the changed streams. Paths and hash stay as they were, so
        // the damaged file is still found under its name and only its content fails.
        entries_.clear();
        for (std::size_t s = 0; s < paths_.size(); ++s) entries_.push_back({paths_[s], streams_[s]});
    }

private:
    PerfectHash hash_;
    std::vector<std::string> paths_, streams_;
    std::vector<AssetEntry> entries_;
};

const std::vector<std::pair<std::string, std::string>> files = {
    {"/index.html", "<!doctype html><div id=app></div>"},
    {"/assets/index-rJl6sNa6.js", "export const main = 1;"},
    {"/assets/index-Cs5U4Jdi.css", "#app{height:100%}"},
    {"/assets/KaTeX_Main-Bold-Jm3AIy58.woff", "wOFF..."},
    {"/help.html", "<html>help</html>"},
    {"/guide/index.html", "<html>guide</html>"},
    {"/澜卷阁.txt", "text"},
    {"/LICENSE", "<!DOCTYPE html>licence"},
    {"/blob", "\x01\x02"},
};

TEST(ShellServing, RequestsFindTheirFileOrFallBack) {
    const Page page(files);
    const FrontEndAssetTable table = page.table();
    struct Case {
        std::string url_path, served, type;
    };
    // One trailing slash is dropped, two are not: "index-rJl6sNa6.js/" gives the script,
    // "index-rJl6sNa6.js//" the index. A path that names no file is also tried with ".html" and
    // with "/index.html" added, as "/help" and "/guide" show, before the index answers for the
    // page's own routes. File names are case-sensitive, so ".JS" ends at the index too.
    const std::vector<Case> cases = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"//", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/index-rJl6sNa6.js", "/assets/index-rJl6sNa6.js", "text/javascript"},
        {"/assets/index-rJl6sNa6.js/", "/assets/index-rJl6sNa6.js", "text/javascript"},
        {"/assets/index-Cs5U4Jdi.css", "/assets/index-Cs5U4Jdi.css", "text/css"},
        {"/assets/KaTeX%5FMain-Bold-Jm3AIy58.woff", "/assets/KaTeX_Main-Bold-Jm3AIy58.woff", "font/woff"},
        {"/assets/KaTeX%5fMain-Bold-Jm3AIy58.woff", "/assets/KaTeX_Main-Bold-Jm3AIy58.woff", "font/woff"},
        {"/%E6%BE%9C%E5%8D%B7%E9%98%81.txt", "/澜卷阁.txt", "text/plain"},
        {"/help", "/help.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/app/settings", "/index.html", "text/html"},
        {"/login", "/index.html", "text/html"},
        {"/assets/index-rJl6sNa6.JS", "/index.html", "text/html"},
        {"/assets/index-rJl6sNa6.js//", "/index.html", "text/html"},
        {"/LICENSE", "/LICENSE", "text/html"},
        {"/blob", "/blob", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        auto served = serve_request(table, c.url_path);
        // There are two layers to the answer: the outer one is empty when no file was found, the
        // inner one when the file was found but could not be unpacked.
        ASSERT_TRUE(served.has_value()) << c.url_path;
        ASSERT_TRUE(served->has_value()) << c.url_path;
        EXPECT_EQ((*served)->path, c.served) << c.url_path;
        EXPECT_EQ((*served)->content_type, c.type) << c.url_path;
        std::string expected;
        // The expected text is looked up by the served name. No file in the list is empty, so a
        // mistyped name in a case fails the comparison instead of passing unnoticed.
        for (const auto& f : files) {
            if (f.first == c.served) expected = f.second;
        }
        EXPECT_EQ((*served)->body, expected) << c.url_path;
    }
}

TEST(ShellServing, WithoutAnIndexAnUnknownPathIsNotFound) {
    const Page page(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "1"}});
    // Both paths rely on the index as their fallback, and this table holds only a script.
    EXPECT_FALSE(serve_request(page.table(), "/app").has_value());
    EXPECT_FALSE(serve_request(page.table(), "/").has_value());
    EXPECT_TRUE(serve_request(page.table(), "/assets/a.js").has_value());
}

TEST(ShellServing, ADamagedStreamIsAnErrorNotAnEmptyFile) {
    Page page(files);
    page.damage("/assets/index-rJl6sNa6.js");
    auto served = serve_request(page.table(), "/assets/index-rJl6sNa6.js");
    // The file counts as found, so the failure shows in the inner layer and cannot be mistaken for
    // a missing path.
    ASSERT_TRUE(served.has_value());
    EXPECT_FALSE(served->has_value());
}

TEST(ShellServing, PercentDecoding) {
    // A percent sign without two hex digits after it stays as it is, and reading goes on at the
    // very next character: in "%%5F" the first sign is kept and the second starts an escape,
    // giving "%_". Escapes stand for bytes, so three of them make up one Chinese character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%5F", "_"},   {"%5f", "_"},        {"a%20b", "a b"}, {"%", "%"},         {"%4", "%4"}, {"%zz", "%zz"},
        {"%%5F", "%_"}, {"%E6%BE%9C", "澜"}, {"%2F", "/"},     {"plain", "plain"}, {"%5", "%5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(ShellServing, ContentTypes) {
    // The rows with an extension give no bytes, so their type can come only from the name, in
    // either letter case. Without an extension the first bytes decide, and a dot in a directory's
    // name does not count as one.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/a.html", "", "text/html"},
        {"/a.JS", "", "text/javascript"},
        {"/a.mjs", "", "text/javascript"},
        {"/a.css", "", "text/css"},
        {"/f.woff2", "", "font/woff2"},
        {"/f.ttf", "", "font/ttf"},
        {"/i.svg", "", "image/svg+xml"},
        {"/i.png", "", "image/png"},
        {"/a.unknown", "", "application/octet-stream"},
        {"/no-extension", "<html><body>", "text/html"},
        {"/no-extension", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/no-extension", "just bytes", "application/octet-stream"},
        {"/dir.d/no-extension", "", "application/octet-stream"},
    };
    for (const auto& [path, bytes, type] : cases) EXPECT_EQ(content_type_for(path, bytes), type) << path;
}

}  // namespace
}  // namespace tarnelo::shell
