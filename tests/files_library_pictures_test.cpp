// The library's picture files opened by their library path: only regular
// files below assets/images, assets/boards and assets/thumbs, whatever the
// path says and wherever its links lead.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files/library_pictures.h"
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

namespace fs = std::filesystem;

// Builds a small library on disk for each fixture test, opens paths in it through
// open_library_picture and compares each result as one line of text. The fixture's SetUp lays out
// pictures, a folder, a pipe and links before a test body runs. open passes a path to the code
// under test, outcome turns the result into text, and content_of reads the opened file for it. A
// last suite runs without use_library to show which check comes first.
void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a later step opens it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The whole content of an open file, from its start.
std::string content_of(const FileDescriptor& file) {
    std::string bytes;
    char piece[4096];
    for (off_t at = 0;;) {
        // Reads at an explicit offset, so the descriptor's own position neither matters nor moves.
        // A read error ends the loop just as the end of the file does, and shows up as short
        // content.
        const ssize_t n = ::pread(file.get(), piece, sizeof piece, at);
        if (n <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
        at += n;
    }
    return bytes;
}

// Success and failure share one string form, so a table row can expect either: photo.jpg gives
// "opened image/jpeg jpeg bytes", a refusal gives its message alone.
std::string outcome(const Result<LibraryPicture>& opened) {
    return opened ? "opened " + opened->mime_type + " " + content_of(opened->file) : opened.error().text();
}

class LibraryPictures : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        use_library();
        const fs::path assets = library_root() / "assets";
        write(assets / "images" / "photo.jpg", "jpeg bytes");
        write(assets / "images" / "scan.PNG", "png bytes");
        write(assets / "images" / "older" / "deep.webp", "webp bytes");
        write(assets / "thumbs" / "photo.jpg", "thumb bytes");
        write(assets / "boards" / "board.json", "{\"board\":1}");
        write(assets / "exports" / "question-1.json", "export");
        write(root() / "outside.png", "outside bytes");
        fs::create_directories(assets / "images" / "folder.png");
        // Nothing writes to this pipe, so a plain blocking open for reading would hang the test
        // instead of failing it.
        ASSERT_EQ(::mkfifo((assets / "images" / "pipe.png").c_str(), 0600), 0);
        // Links that stay among the pictures, and links out of them.
        fs::create_symlink("photo.jpg", assets / "images" / "same.jpg");
        fs::create_symlink("../thumbs/photo.jpg", assets / "images" / "thumb.jpg");
        fs::create_symlink(root() / "outside.png", assets / "images" / "outside.png");
        // A relative target is resolved from the folder that holds the link: from assets/images,
        // two steps up is the library folder.
        fs::create_symlink("../../tarnelo.sqlite", assets / "images" / "database.png");
        fs::create_symlink("../exports/question-1.json", assets / "images" / "export.png");
        fs::create_symlink("../images/older", assets / "thumbs" / "older");
        // Through this link assets/boards/up/outside.png names an existing regular file, so only
        // where it lies can be the reason to refuse it.
        fs::create_symlink(root(), assets / "boards" / "up");
        fs::create_symlink("none.png", assets / "images" / "broken.png");
    }

    static Result<LibraryPicture> open(std::string_view path) { return open_library_picture(AppHandle{}, path); }
};

TEST_F(LibraryPictures, OpensTheFilesOfThePictureFoldersAndTheirLinksThatStayThere) {
    // The upper-case .PNG still gives image/png, and board.json is expected as image/png too,
    // although it holds JSON.
    const std::pair<std::string_view, std::string> cases[] = {
        {"assets/images/photo.jpg", "opened image/jpeg jpeg bytes"},
        {"assets/images/scan.PNG", "opened image/png png bytes"},
        {"assets/images/older/deep.webp", "opened image/webp webp bytes"},
        {"assets/thumbs/photo.jpg", "opened image/jpeg thumb bytes"},
        {"assets/boards/board.json", "opened image/png {\"board\":1}"},
        {"assets/images/same.jpg", "opened image/jpeg jpeg bytes"},
        {"assets/images/thumb.jpg", "opened image/jpeg thumb bytes"},
        {"assets/thumbs/older/deep.webp", "opened image/webp webp bytes"},
    };
    for (const auto& [path, wanted] : cases) EXPECT_EQ(outcome(open(path)), wanted) << path;
    auto opened = open("assets/images/photo.jpg");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size, 10u);
}

TEST_F(LibraryPictures, RefusesEveryOtherPathAndEveryFileALinkLeadsOutTo) {
    using namespace std::string_literals;
    // The paths are std::string so that the row with the s suffix keeps its zero byte and the
    // ".png" after it. As a plain literal it would end at photo.jpg, which opens.
    const std::pair<std::string, std::string_view> cases[] = {
        // Not a picture folder's path.
        {"", "资源路径不合法"},
        {"tarnelo.sqlite", "资源路径不合法"},
        {"/etc/hostname", "资源路径不合法"},
        {"assets/images", "资源路径不合法"},
        {"assets/images/", "资源路径不合法"},
        {"assets/exports/question-1.json", "资源路径不合法"},
        {"Assets/images/photo.jpg", "资源路径不合法"},
        {"assets/images/../../tarnelo.sqlite", "资源路径不合法"},
        {"assets/images/../exports/question-1.json", "资源路径不合法"},
        {"assets/../assets/images/photo.jpg", "资源路径不合法"},
        {"assets/images/./photo.jpg", "资源路径不合法"},
        {"assets//images/photo.jpg", "资源路径不合法"},
        {"assets\\images\\photo.jpg", "资源路径不合法"},
        {"assets/images/photo.jpg\0.png"s, "资源路径不合法"},
        // Not a regular file.
        {"assets/images/none.jpg", "图片不存在"},
        {"assets/images/broken.png", "图片不存在"},
        {"assets/images/folder.png", "图片不存在"},
        {"assets/images/pipe.png", "图片不存在"},
        // Led out of the picture folders.
        {"assets/images/outside.png", "资源路径不合法"},
        {"assets/images/database.png", "资源路径不合法"},
        {"assets/images/export.png", "资源路径不合法"},
        {"assets/boards/up/outside.png", "资源路径不合法"},
    };
    for (const auto& [path, wanted] : cases) EXPECT_EQ(outcome(open(path)), wanted) << path;
}

TEST_F(LibraryPictures, RefusesALibraryWhosePictureFolderLeadsOutOfIt) {
    const fs::path images = library_root() / "assets" / "images";
    fs::rename(images, root() / "moved-images");
    // photo.jpg can still be reached through this link with its bytes unchanged, so the refusal
    // comes from the folder's new place and not from a missing file.
    fs::create_symlink(root() / "moved-images", images);
    EXPECT_EQ(outcome(open("assets/images/photo.jpg")), "资源路径不合法");
}

using LibraryPicturesWithoutALibrary = StorageTest;

TEST_F(LibraryPicturesWithoutALibrary, RefuseABadPathBeforeTheLibraryIsLookedUp) {
    // Both calls fail without a library, and the messages tell the order: the exports path is
    // refused for itself, while the well-formed images path gets as far as the library lookup.
    EXPECT_EQ(open_library_picture(AppHandle{}, "assets/exports/x.png").error().text(), "资源路径不合法");
    EXPECT_EQ(open_library_picture(AppHandle{}, "assets/images/x.png").error().text(), "请先选择基础数据仓库目录");
}

}  // namespace
}  // namespace tarnelo::testing
