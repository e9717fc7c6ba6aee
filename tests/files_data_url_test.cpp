// Base64 and data URLs, MIME types, library paths and the commands that move
// pictures and exports in and out.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file_names.h"
#include "files/assets.h"
#include "files/data_url.h"
#include "files/pretty_json.h"
#include "support/harness.h"

namespace tarnelo {
namespace {

namespace fs = std::filesystem;
using testing::call;

// {"key":"text"} with the text escaped as JSON.
std::string args(std::string_view key, std::string_view text) {
    // The escaping matters for paths with backslashes. Pasted raw into JSON,
    // assets\..\..\secret.png would be an invalid escape and never reach the path check.
    std::string out = "{";
    json::write_string(out, key);
    out += ':';
    json::write_string(out, text);
    return out + "}";
}

// Reads in binary so that picture bytes compare exactly. A file that cannot be opened gives an
// empty text, just like an empty file, so only a comparison with something non-empty also proves
// that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Base64, DecodesCanonicalTextAndNamesEachFailure) {
    struct Case {
        std::string_view input;
        // Holds the decoded bytes when ok is true and the exact error text otherwise.
        std::string_view bytes_or_error;
        bool ok;
    };
    // Symbols are named by their decimal byte value and offsets count from 0, so 61 is the equals
    // sign and 10 a line break. In aGVsbG9= the last symbol is refused because 9 stands for 61,
    // binary 111101, and its two lowest bits belong to no byte; the canonical 8 stands for 60,
    // which leaves them zero. Accepting both would let two texts decode to the same bytes.
    const Case cases[] = {
        {"", "", true},
        {"aGVsbG8=", "hello", true},
        {"aGVsbA==", "hell", true},
        {"aGVs", "hel", true},
        {"aGVsbG8", "Invalid padding", false},
        {"aGVsbA", "Invalid padding", false},
        {"aGVsbA=", "Invalid padding", false},
        {"aGVsb", "Invalid input length: 5", false},
        // A trailing line break is named where it stands.
        {"aGVsbG8=\n", "Invalid symbol 10, offset 8.", false},
        {"aGVsbG8=A", "Invalid symbol 61, offset 7.", false},
        // Padding where the last group needs a symbol, or bytes after padding.
        {"aGVsb=", "Invalid symbol 61, offset 5.", false},
        {"aGVsb===", "Invalid symbol 61, offset 5.", false},
        {"aGVsbG=\n", "Invalid symbol 61, offset 6.", false},
        {"aGVsbG=A", "Invalid symbol 61, offset 6.", false},
        {"aGVs\nbG8=", "Invalid symbol 10, offset 4.", false},
        {"aG=sbG8=", "Invalid symbol 61, offset 2.", false},
        {"aGVsbG=8", "Invalid symbol 61, offset 6.", false},
        {"aGVs bG8=", "Invalid symbol 32, offset 4.", false},
        {"aGVsbG9=", "Invalid last symbol 57, offset 6.", false},
        {"aGVsbB==", "Invalid last symbol 66, offset 5.", false},
        {"aGVs-G8=", "Invalid symbol 45, offset 4.", false},
        {"====", "Invalid symbol 61, offset 0.", false},
    };
    for (const auto& c : cases) {
        auto got = base64_decode(c.input);
        if (c.ok) {
            // The fatal checks keep the next line from reading a value or an error that the result
            // does not hold.
            ASSERT_TRUE(got) << c.input << ": " << got.error();
            EXPECT_EQ(*got, c.bytes_or_error) << c.input;
        } else {
            ASSERT_FALSE(got) << c.input;
            EXPECT_EQ(got.error(), c.bytes_or_error) << c.input;
        }
    }
}

// The lengths cover all three remainders modulo 3, and so no padding, one sign and two signs. The
// empty input is among them, and 255 and 256 bring in the high byte values.
TEST(Base64, EncodesEveryByteValueAndReadsItBack) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string bytes = all.substr(0, len);
        const std::string text = base64_encode(bytes);
        // Output comes in whole groups of four: 256 bytes make 86 groups, or 344 characters, with
        // the last group padded.
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, bytes);
    }
    // A fixed pair is needed besides the round trip, which would also pass if both directions
    // shared the same wrong alphabet.
    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
}

// Whatever stands before the first comma is dropped unchecked, and a text without a comma is taken
// as payload. Only the first comma splits: in data:x,aG,k= the second one belongs to the payload
// and is refused there as symbol 44.
TEST(DataUrl, DecodesAfterTheFirstCommaOrTheWholeText) {
    EXPECT_EQ(decode_data_url("data:image/png;base64,aGk=").value(), "hi");
    EXPECT_EQ(decode_data_url("aGk=").value(), "hi");
    EXPECT_EQ(decode_data_url("anything at all,aGk=").value(), "hi");
    // Offsets count within the payload, not the whole URL.
    EXPECT_EQ(decode_data_url("data:x,aG,k=").error(), "Invalid symbol 44, offset 2.");
}

// The extension comes without its dot. Unknown ones and the empty one fall back to image/png, so
// even bmp is answered as image/png.
TEST(MimeForExtension, MapsByLowerCaseExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"jpg", "image/jpeg"}, {"JPG", "image/jpeg"}, {"jPeG", "image/jpeg"}, {"webp", "image/webp"},
        {"GIF", "image/gif"},  {"png", "image/png"},  {"", "image/png"},      {"bmp", "image/png"},
    };
    for (auto [ext, mime] : cases) EXPECT_EQ(mime_for_extension(ext), mime) << ext;
}

// The flag says whether a backslash counts as a separator. A dot or an empty part is accepted
// inside a path but a leading dot is not, so a/./b passes while ./a fails. Parent steps, absolute
// paths and drive prefixes are refused.
TEST(LibraryPaths, PlainRelativePathsOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"assets/images/a.png", true},
        {"a/./b", true},
        {"a//b", true},
        {"dir/", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"./a", false},
        {".", false},
        {"C:/x", false},
        {"c:x", false},
        {"a\\b", false},
    };
    for (auto [path, plain] : cases) EXPECT_EQ(is_plain_relative_path(path, false), plain) << path;
    // With the flag set, backslashes split the path before the rules apply. That makes the parent
    // steps visible in the next case and turns a leading backslash into an absolute path.
    EXPECT_TRUE(is_plain_relative_path("assets\\images\\a.png", true));
    EXPECT_FALSE(is_plain_relative_path("assets\\..\\..\\x", true));
    EXPECT_FALSE(is_plain_relative_path("\\x", true));
}

// The digits go in front of the extension, so the file keeps its type, or at the end if there is
// none. A folder occupies a name just as a file does.
TEST(UniquePath, FreeNamesStayTakenNamesGetEightHexDigits) {
    testing::TempDir dir;
    EXPECT_EQ(unique_path(dir.path(), "tarnelo-backup-1.zip"), dir.path() / "tarnelo-backup-1.zip");
    std::ofstream(dir.path() / "tarnelo-backup-1.zip") << "x";
    fs::create_directory(dir.path() / "export-1");
    const std::string zip = unique_path(dir.path(), "tarnelo-backup-1.zip").filename().string();
    // The length is checked first because the substr below needs it: the prefix takes 17
    // characters, then come the 8 digits.
    ASSERT_EQ(zip.size(), std::string("tarnelo-backup-1-12345678.zip").size()) << zip;
    EXPECT_TRUE(zip.starts_with("tarnelo-backup-1-") && zip.ends_with(".zip")) << zip;
    EXPECT_EQ(zip.substr(17, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << zip;
    const std::string folder = unique_path(dir.path(), "export-1").filename().string();
    EXPECT_TRUE(folder.starts_with("export-1-") && folder.size() == 17) << folder;
}

// The string value holds a comma, a colon, brackets and an escaped quote. A formatter that lost
// track of being inside a string would break the line there. Empty arrays and objects stay on one
// line, and b stays before a.
TEST(PrettyJson, ReindentsWithoutReorderingOrTouchingStrings) {
    EXPECT_EQ(pretty_json(R"({"b":1,"a":[],"c":[1,{"x":"a,b:{c}\"[]"}],"d":{},"e":null})"),
              "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": [\n    1,\n    {\n      \"x\": \"a,b:{c}\\\"[]\"\n    }\n  ],\n"
              "  \"d\": {},\n  \"e\": null\n}");
}

class FileCommands : public testing::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // The library path is read back from the answer instead of being assumed, since the
        // commands report and use that one. A fatal failure in SetUp makes GoogleTest skip the
        // test body, so no test runs without a library.
        auto made = call("init_data_library_dir", R"({"path":")" + (root() / "lib").string() + R"("})");
        ASSERT_TRUE(made.ok) << made.json;
        library = made.value().find("dataLibraryPath")->as_string();
    }
    fs::path library;
};

// The stored name ends in the first 12 hex digits of the content's hash and the extension as it
// was written: JPG keeps its capitals in the name, while the MIME type ignores case.
TEST_F(FileCommands, ImportAssetCopiesTwiceAndRecordsTheRow) {
    const fs::path picture = root() / "Photo.JPG";
    std::ofstream(picture, std::ios::binary) << std::string("\xFF\xD8\xFF picture bytes", 17);
    auto answer = call("import_asset", R"({"sourcePath":")" + picture.string() + R"(","questionId":7})");
    ASSERT_TRUE(answer.ok) << answer.json;
    const json::Value v = answer.value();
    const std::string hash = sha256_hex(slurp(picture));
    const std::string file = v.find("filePath")->as_string();
    EXPECT_TRUE(file.starts_with("assets/images/")) << file;
    EXPECT_TRUE(file.ends_with("-" + hash.substr(0, 12) + ".JPG")) << file;
    // Both copies share one file name: substr(14) cuts off assets/images/, which is 14 characters
    // long.
    EXPECT_EQ(v.find("thumbPath")->as_string(), "assets/thumbs/" + file.substr(14));
    EXPECT_EQ(v.find("mimeType")->as_string(), "image/jpeg");
    EXPECT_EQ(v.find("hashValue")->as_string(), hash);
    EXPECT_EQ(v.find("questionId")->as_unsigned(), 7u);
    EXPECT_EQ(v.find("size")->as_unsigned(), 17u);
    EXPECT_EQ(v.find("width")->as_unsigned(), 0u);
    EXPECT_EQ(slurp(library / file), slurp(picture));
    // The thumbnail is the same bytes as the picture, not a smaller rendering.
    EXPECT_EQ(slurp(library / v.find("thumbPath")->as_string()), slurp(picture));

    // The page reads it back under the same MIME type.
    auto read = call("read_asset_data_url", R"({"relativePath":"  )" + file + R"(  "})");
    // The blanks put around the path in the request are trimmed before the file is looked up.
    ASSERT_TRUE(read.ok) << read.json;
    EXPECT_EQ(read.value().find("dataUrl")->as_string(), "data:image/jpeg;base64," + base64_encode(slurp(picture)));

    const fs::path plain = root() / "noext";
    std::ofstream(plain) << "x";
    auto bare = call("import_asset", R"({"sourcePath":")" + plain.string() + R"(","questionId":null})");
    ASSERT_TRUE(bare.ok) << bare.json;
    // A source without an extension is stored as .png, in line with the fallback of the MIME
    // lookup.
    EXPECT_TRUE(bare.value().find("filePath")->as_string().ends_with(".png"));
    EXPECT_TRUE(bare.value().find("questionId")->is_null());

    // The folder exists, but only a regular file will do, so it gets the same answer as a path
    // that leads nowhere.
    EXPECT_EQ(call("import_asset", R"({"sourcePath":")" + root().string() + R"("})").error(), "图片文件不存在");
    EXPECT_EQ(call("import_asset", R"({"sourcePath":"/no/such/file.png"})").error(), "图片文件不存在");
}

TEST_F(FileCommands, SaveBoardStoresTextAndPreviewOrNothingOnBadPreview) {
    auto answer =
        call("save_board", R"({"boardJson":"{\"strokes\":[]}","previewDataUrl":"data:image/png;base64,iVBORw0KGgo="})");
    ASSERT_TRUE(answer.ok) << answer.json;
    const json::Value v = answer.value();
    const std::string board = v.find("filePath")->as_string();
    // The name is 36 characters plus the 5 of .json.
    ASSERT_EQ(board.size(), std::string("assets/boards/").size() + 36 + 5) << board;
    EXPECT_EQ(v.find("assetType")->as_string(), "canvas");
    EXPECT_EQ(v.find("mimeType")->as_string(), "application/json");
    // The board text is stored exactly as sent, without new formatting, and the hash checked below
    // is that of this text and not of the preview.
    EXPECT_EQ(slurp(library / board), "{\"strokes\":[]}");
    EXPECT_EQ(slurp(library / v.find("thumbPath")->as_string()), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(v.find("hashValue")->as_string(), sha256_hex("{\"strokes\":[]}"));

    // Counts the files so that the refused call can be shown to leave none behind. The board text
    // of that call is fine and only its preview lacks the final padding sign, so saving the board
    // ahead of the preview check would show here.
    const auto boards_before =
        std::distance(fs::directory_iterator(library / "assets/boards"), fs::directory_iterator());
    EXPECT_EQ(call("save_board", R"({"boardJson":"{}","previewDataUrl":"data:image/png;base64,iVBORw0KGgo"})").error(),
              "Invalid padding");
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "assets/boards"), fs::directory_iterator()),
              boards_before);
}

// The file is compared as a whole, so the field order, the indentation and the defaults of fields
// that were not sent, such as categoryId null and difficulty 0, are all fixed. In the stem the
// tab, the quotes and the control character must be escaped again while the slash stays plain.
TEST_F(FileCommands, ExportQuestionWritesPrettyJsonInRecordOrder) {
    auto saved = call(
        "question_save",
        R"({"question":{"title":"标题","stem":"a\tb \"q\" \u0001/","imageText":"","year":"2024","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})");
    ASSERT_TRUE(saved.ok) << saved.json;
    const std::int64_t id = static_cast<std::int64_t>(saved.value().find("id")->as_unsigned());
    auto exported = call("export_question", R"({"id":)" + std::to_string(id) + "}");
    ASSERT_TRUE(exported.ok) << exported.json;
    const fs::path file = exported.value().as_string();
    EXPECT_EQ(file.parent_path(), library / "assets/exports");
    EXPECT_TRUE(file.filename().string().starts_with("question-" + std::to_string(id) + "-")) << file;
    const std::string text = slurp(file);
    // The times are set during the save, so they are taken from its answer and put into the
    // expected text.
    const std::string created = saved.value().find("createdAt")->as_string();
    const std::string updated = saved.value().find("updatedAt")->as_string();
    EXPECT_EQ(text,
              "{\n  \"id\": " + std::to_string(id) +
                  ",\n  \"categoryId\": null,\n  \"title\": \"标题\",\n  \"stem\": \"a\\tb \\\"q\\\" \\u0001/\",\n"
                  "  \"imageText\": \"\",\n  \"year\": \"2024\",\n  \"questionNo\": \"\",\n  \"questionType\": \"\",\n"
                  "  \"difficulty\": 0,\n  \"answer\": \"\",\n  \"analysis\": \"\",\n  \"createdBy\": \"\",\n"
                  "  \"createdAt\": \"" +
                  created + "\",\n  \"updatedAt\": \"" + updated +
                  "\",\n"
                  "  \"options\": [],\n  \"tags\": [],\n  \"knowledgePoints\": [],\n  \"knowledgePointIds\": []\n}");

    const auto files_before =
        std::distance(fs::directory_iterator(library / "assets/exports"), fs::directory_iterator());
    // An unknown id must fail without leaving an empty or partial file in the exports folder.
    EXPECT_EQ(call("export_question", R"({"id":999999})").error(), "Query returned no rows");
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "assets/exports"), fs::directory_iterator()),
              files_before);
}

// The order shows in the case with both a missing folder and bad data: it has to report the
// folder. The root and a path ending in two dots name no file. A relative name is refused with the
// missing folder message.
TEST_F(FileCommands, SaveExportFileChecksTheTargetBeforeTheData) {
    const fs::path target = root() / "paper.pdf";
    const struct {
        std::string target;
        std::string data_url;
        std::string error;
    } refusals[] = {
        {"   ", "aGk=", "保存路径不能为空"},
        {(root() / "..").string(), "aGk=", "保存路径不合法"},
        {"/", "aGk=", "保存路径不合法"},
        {(root() / "missing/paper.pdf").string(), "not base64 at all", "保存目录不存在"},
        {"paper.pdf", "aGk=", "保存目录不存在"},
        {target.string(), "data:application/pdf;base64,aGk", "Invalid padding"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(call("save_export_file", R"({"targetPath":")" + r.target + R"(","dataUrl":")" + r.data_url + R"("})")
                      .error(),
                  r.error)
            << r.target;
    }
    // The last refusal had a good target and bad data, so this shows that nothing is created
    // before the data has been decoded.
    EXPECT_FALSE(fs::exists(target));
    auto saved = call("save_export_file",
                      R"({"targetPath":" )" + target.string() + R"( ","dataUrl":"data:application/pdf;base64,aGk="})");
    ASSERT_TRUE(saved.ok) << saved.json;
    // The blanks around the target are trimmed, and the answer is the trimmed path.
    EXPECT_EQ(saved.value().as_string(), target.string());
    EXPECT_EQ(slurp(target), "hi");
}

TEST_F(FileCommands, ReadAssetDataUrlRefusesPathsThatLeaveTheLibrary) {
    // The file outside the library really exists, so a refusal cannot come from the file merely
    // being absent.
    std::ofstream(root() / "secret.png") << "secret";
    // The link's own path looks harmless and lies inside the library. Only a check that follows
    // the link can see that it leads outside.
    fs::create_symlink(root() / "secret.png", library / "assets/images/link.png");
    // Two answers are kept apart: a path that is malformed or leads outside is illegal, while a
    // proper path to nothing, or to a folder, is reported as a picture that does not exist.
    const std::pair<std::string, std::string> refusals[] = {
        {"", "资源路径不能为空"},
        {"  ", "资源路径不能为空"},
        {"../secret.png", "资源路径不合法"},
        {"assets/../../secret.png", "资源路径不合法"},
        {"assets\\..\\..\\secret.png", "资源路径不合法"},
        {(root() / "secret.png").string(), "资源路径不合法"},
        {"./assets", "资源路径不合法"},
        {"assets/images/link.png", "资源路径不合法"},
        {"assets/images", "图片不存在"},
        {"assets/images/none.png", "图片不存在"},
    };
    for (const auto& [path, error] : refusals) {
        EXPECT_EQ(call("read_asset_data_url", args("relativePath", path)).error(), error) << path;
    }
    // Path checks come before the library lookup.
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", (root() / "other-config").c_str(), 1);
    // The configuration folder now points to a place the test never created, so no library is
    // known there. The path error must still be the one reported.
    EXPECT_EQ(call("read_asset_data_url", R"({"relativePath":"../x"})").error(), "资源路径不合法");
}

}  // namespace
}  // namespace tarnelo
