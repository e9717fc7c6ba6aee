// Files written whole or not at all, pictures stored as they were read, and
// the bound on a picture's size: each tried where writing fails (a limit on
// the size of a file, a full file system) or where memory is limited.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <set>

#include "backup_test_support.h"
#include "base/file_io.h"
#include "base/file_names.h"
#include "base/text.h"
#include "files/assets.h"
#include "files/data_url.h"
#include "files/exports.h"
#include "support/child.h"

namespace tarnelo::backup_testing {
namespace {

using testing::in_child;

std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

std::string outcome(const testing::CallResult& result) { return result.ok ? "ok" : result.error(); }

// Every file below `folder` (relative name and content), links and other
// things as their kind.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory()) continue;
        files[fs::relative(entry.path(), folder).generic_string()] =
            entry.is_regular_file() ? slurp(entry.path()) : "<not a file>";
    }
    return files;
}

// This process's address space in bytes.
rlim_t virtual_size() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// In a child: allows the address space to grow by `bytes` from here.
void limit_memory_growth(rlim_t bytes) {
    rlimit as{};
    ::getrlimit(RLIMIT_AS, &as);
    as.rlim_cur = virtual_size() + bytes;
    ::setrlimit(RLIMIT_AS, &as);
}

// A sparse file of `size` bytes: it takes no room on the disk.
void sparse_file(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

constexpr std::size_t mib = 1024 * 1024;

class FileWrites : public testing::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        auto made = testing::call("init_data_library_dir", arg("path", (root() / "lib").string()));
        ASSERT_TRUE(made.ok) << made.json;
        library = made.value().find("dataLibraryPath")->as_string();
    }

    std::string asset_rows() const { return query(library / "tarnelo.sqlite", "SELECT id, file_path FROM assets"); }

    fs::path library;
};

// Every writer of a whole file, failing part-way (a process that may write
// no file above 4 KiB): an earlier export at the target keeps its bytes,
// and no partial or temporary file is left, nor the board file of a board
// whose preview failed.
TEST_F(FileWrites, AWriteThatFailsPartWayLeavesTheEarlierFileAndNoOther) {
    const fs::path outside = root() / "out";
    fs::create_directories(outside);
    const fs::path target = outside / "paper.pdf";
    spit(target, "earlier export");
    const std::string big(8192, 'x');
    const fs::path picture = root() / "big.png";
    spit(picture, big);
    auto saved = testing::call(
        "question_save",
        R"({"question":{"title":"t","stem":")" + big +
            R"(","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})");
    ASSERT_TRUE(saved.ok) << saved.json;
    const std::string id = std::to_string(saved.value().find("id")->as_unsigned());
    const std::string small_preview = "data:image/png;base64,iVBORw0KGgo=";
    const struct {
        std::string command;
        std::string args;
    } writes[] = {
        {"save_export_file", R"({"targetPath":)" + json_text(target.string()) +
                                 R"(,"dataUrl":"data:application/pdf;base64,)" + base64_encode(big) + R"("})"},
        {"export_question", R"({"id":)" + id + "}"},
        {"save_board", R"({"boardJson":")" + big + R"(","previewDataUrl":")" + small_preview + R"("})"},
        {"save_board", R"({"boardJson":"{}","previewDataUrl":"data:image/png;base64,)" + base64_encode(big) + R"("})"},
        {"import_asset", arg("sourcePath", picture.string())},
    };
    const auto library_before = files_below(library / "assets");
    const auto rows_before = asset_rows();

    const std::string answers = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit fsize{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        std::string out;
        for (const auto& w : writes) out += w.command + ": " + outcome(testing::call(w.command, w.args)) + "\n";
        return out;
    });
    std::string expected;
    for (const auto& w : writes) expected += w.command + ": File too large (os error 27)\n";
    EXPECT_EQ(answers, expected);

    EXPECT_EQ(files_below(outside), (std::map<std::string, std::string>{{"paper.pdf", "earlier export"}}));
    EXPECT_EQ(files_below(library / "assets"), library_before);
    EXPECT_EQ(asset_rows(), rows_before);
}

// Everything below the library but the database's own files (its rows are
// compared instead): folders as "<folder>", files by their bytes (a long
// one by their SHA-256).
std::map<std::string, std::string> library_files(const fs::path& library) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(library)) {
        const std::string name = fs::relative(entry.path(), library).generic_string();
        if (name.starts_with("tarnelo.sqlite")) continue;
        if (entry.is_symlink() || !(entry.is_directory() || entry.is_regular_file())) {
            files[name] = "<neither folder nor file>";
        } else if (entry.is_directory()) {
            files[name] = "<folder>";
        } else {
            const std::string bytes = slurp(entry.path());
            files[name] = bytes.size() <= 64 ? bytes : "<sha256 " + sha256_hex(bytes) + ">";
        }
    }
    return files;
}

// Each command that writes files into the library (and a row), failing
// after its checks: a preview that does not decode, a folder that is a
// file where a file goes, the row refused by the database once the files
// are written, an earlier file under the name the import writes. The
// failed command leaves the library's files (names and bytes) and rows as
// they were.
TEST_F(FileWrites, AFailedCommandLeavesTheLibrarysFilesAndRowsAsTheyWere) {
    const fs::path picture = root() / "picture.png";
    const std::string picture_bytes = "\x89PNG a picture";
    spit(picture, picture_bytes);
    const std::string board = R"({"boardJson":"{\"s\":[]}","previewDataUrl":"data:image/png;base64,iVBORw0KGgo="})";
    // Something of each kind is there already, and must stay.
    const fs::path existing = root() / "existing.png";
    spit(existing, "\x89PNG an earlier picture");
    ASSERT_TRUE(testing::call("import_asset", arg("sourcePath", existing.string())).ok);
    ASSERT_TRUE(testing::call("save_board", board).ok);
    auto saved = testing::call(
        "question_save",
        R"({"question":{"title":"t","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})");
    ASSERT_TRUE(saved.ok) << saved.json;
    const std::string question = R"({"id":)" + std::to_string(saved.value().find("id")->as_unsigned()) + "}";
    auto exported = testing::call("export_data_backup");
    ASSERT_TRUE(exported.ok) << exported.json;
    const fs::path backup = exported.value().find("filePath")->as_string();
    const fs::path damaged = root() / "damaged.zip";
    spit(damaged, "PK not an archive");

    // A folder of the library made a file, and back.
    const auto folder_made_a_file = [&](const std::string& folder) {
        return [this, folder] {
            fs::rename(library / folder, root() / "aside");
            spit(library / folder, "a file");
        };
    };
    const auto folder_back = [&](const std::string& folder) {
        return [this, folder] {
            fs::remove(library / folder);
            fs::rename(root() / "aside", library / folder);
        };
    };
    const auto rows_refused = [&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_text(library / "tarnelo.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse_assets BEFORE INSERT ON assets "
                               "BEGIN SELECT RAISE(ABORT, '图片记录写入失败'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    const auto rows_taken = [&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_text(library / "tarnelo.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse_assets", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // Earlier files under the names the import gives the picture in this
    // second and the next few: a failed import must leave their bytes.
    std::vector<std::string> same_names;
    for (std::time_t t = std::time(nullptr), k = 0; k < 6; ++k) {
        same_names.push_back(local_time_text(t + k, "%Y%m%d%H%M%S") + "-" + sha256_hex(picture_bytes).substr(0, 12) +
                             ".png");
    }
    const auto earlier_files = [&] {
        rows_refused();
        for (const auto& name : same_names) {
            spit(library / "assets/images" / name, "an earlier picture");
            spit(library / "assets/thumbs" / name, "an earlier thumbnail");
        }
    };
    const auto no_earlier_files = [&] {
        rows_taken();
        for (const auto& name : same_names) {
            fs::remove(library / "assets/images" / name);
            fs::remove(library / "assets/thumbs" / name);
        }
    };
    const auto bad_name = [&] { spit(library / "assets/boards/bad-\xff.json", "x"); };
    const auto no_bad_name = [&] { fs::remove(library / "assets/boards/bad-\xff.json"); };
    const auto nothing = [] {};

    const struct {
        std::string what;
        std::function<void()> arrange, undo;
        std::string command, args, answer;
    } failures[] = {
        {"a preview that does not decode", nothing, nothing, "save_board",
         R"({"boardJson":"{\"s\":[]}","previewDataUrl":"data:image/png;base64,@@@@"})", "Invalid symbol 64, offset 0."},
        {"the thumbnail folder a file", folder_made_a_file("assets/thumbs"), folder_back("assets/thumbs"),
         "import_asset", arg("sourcePath", picture.string()), "Not a directory (os error 20)"},
        {"the thumbnail folder a file", folder_made_a_file("assets/thumbs"), folder_back("assets/thumbs"), "save_board",
         board, "Not a directory (os error 20)"},
        {"the row refused", rows_refused, rows_taken, "import_asset", arg("sourcePath", picture.string()),
         "图片记录写入失败"},
        {"the row refused", rows_refused, rows_taken, "save_board", board, "图片记录写入失败"},
        {"the row refused over earlier files", earlier_files, no_earlier_files, "import_asset",
         arg("sourcePath", picture.string()), "图片记录写入失败"},
        {"the export folder a file", folder_made_a_file("assets/exports"), folder_back("assets/exports"),
         "export_question", question, "File exists (os error 17)"},
        {"a file name that is not Unicode", bad_name, no_bad_name, "export_data_backup", "{}",
         "备份失败：文件名包含不支持的字符"},
        {"a damaged archive", nothing, nothing, "restore_data_backup", arg("sourcePath", damaged.string()),
         "invalid Zip archive: "},
        {"the thumbnail folder a file", folder_made_a_file("assets/thumbs"), folder_back("assets/thumbs"),
         "restore_data_backup", arg("sourcePath", backup.string()), "File exists (os error 17)"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.command + ", " + f.what);
        f.arrange();
        const auto files_before = library_files(library);
        const auto rows_before =
            query(library / "tarnelo.sqlite", "SELECT * FROM assets ORDER BY id") +
            query(library / "tarnelo.sqlite", "SELECT id, title, updated_at FROM questions ORDER BY id");
        const auto answer = testing::call(f.command, f.args);
        EXPECT_FALSE(answer.ok) << answer.json;
        EXPECT_TRUE(answer.error().starts_with(f.answer)) << answer.error();
        EXPECT_EQ(library_files(library), files_before);
        EXPECT_EQ(query(library / "tarnelo.sqlite", "SELECT * FROM assets ORDER BY id") +
                      query(library / "tarnelo.sqlite", "SELECT id, title, updated_at FROM questions ORDER BY id"),
                  rows_before);
        f.undo();
    }
    // With every fault taken away, each command goes through again.
    EXPECT_TRUE(testing::call("import_asset", arg("sourcePath", picture.string())).ok);
    EXPECT_TRUE(testing::call("save_board", board).ok);
}

// An export onto a full disk (a 1 MiB file system of its own, in a mount
// namespace) answers the system's text and keeps the earlier export whole.
TEST_F(FileWrites, AnExportOntoAFullDiskKeepsTheEarlierExport) {
    const fs::path mount_point = root() / "small";
    fs::create_directories(mount_point);
    if (run("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=1m tmpfs " + mount_point.string() +
            "'") != 0) {
        GTEST_SKIP() << "no mount namespace with a tmpfs here";
    }
    const fs::path target = mount_point / "paper.pdf";
    const fs::path batch = root() / "batch.jsonl";
    spit(batch, R"({"cmd":"save_export_file","args":{"targetPath":)" + json_text(target.string()) +
                    R"(,"dataUrl":"data:application/pdf;base64,)" +
                    base64_encode("%PDF-1.4" + std::string(2 * mib, 'p')) + "\"}}\n");
    const std::string script = "mount -t tmpfs -o size=1m tmpfs " + shell_quoted(mount_point.string()) +
                               " && printf 'earlier export' > " + shell_quoted(target.string()) + " && " +
                               shell_quoted(TARNELO_CALL_PATH) + " --batch < " + shell_quoted(batch.string()) +
                               " && ls -A " + shell_quoted(mount_point.string()) + " && cat " +
                               shell_quoted(target.string());
    std::string output;
    EXPECT_EQ(run("unshare --user --map-root-user --mount sh -c " + shell_quoted(script), &output), 0) << output;
    EXPECT_EQ(output, "{\"err\":\"No space left on device (os error 28)\"}\npaper.pdf\nearlier export");
}

// Folders made below a base never make the base: a missing one (written
// with or without a trailing separator) answers the system's text and
// nothing is made, a present one gets the folders below it.
TEST(FolderBelow, NeverMakesTheBase) {
    testing::TempDir dir;
    for (const std::string base : {"gone", "gone/", "gone/."}) {
        EXPECT_EQ(create_dir_below(dir.path() / base, "assets/images").error().text(),
                  "No such file or directory (os error 2)")
            << base;
        EXPECT_EQ(create_dir_below(dir.path() / base, "").error().text(), "No such file or directory (os error 2)")
            << base;
        EXPECT_FALSE(fs::exists(dir.path() / "gone")) << base;
    }
    fs::create_directories(dir.path() / "here");
    EXPECT_TRUE(create_dir_below(dir.path() / "here/", "assets/images"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "here/assets/images"));
    spit(dir.path() / "here/file", "x");
    EXPECT_EQ(create_dir_below(dir.path() / "here", "file/images").error().text(), "Not a directory (os error 20)");
}

// A picture imported into a library on a full disk (a 1 MiB file system of
// its own, in a mount namespace): the picture fits, its thumbnail does not.
// The import answers the system's text and leaves the library's files as
// they were, the picture in assets/images included.
TEST_F(FileWrites, AnImportOntoAFullDiskLeavesNoPictureBehind) {
    const fs::path mount_point = root() / "small";
    fs::create_directories(mount_point);
    if (run("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=1m tmpfs " + mount_point.string() +
            "'") != 0) {
        GTEST_SKIP() << "no mount namespace with a tmpfs here";
    }
    const fs::path picture = root() / "big.png";
    std::string bytes = "\x89PNG";
    for (std::size_t k = 0; bytes.size() < 600 * 1024; ++k) bytes += sha256_hex(std::to_string(k));
    spit(picture, bytes);
    const std::string call = shell_quoted(TARNELO_CALL_PATH);
    const std::string lib = shell_quoted((mount_point / "TarneloData").string());
    // Every file with its digest, and every folder, but the database's files.
    const std::string list = "(cd " + lib +
                             " && find . -type f ! -name 'tarnelo.sqlite*' -exec md5sum {} + | sort && find . -type d "
                             "| sort)";
    const std::string script = "mount -t tmpfs -o size=1m tmpfs " + shell_quoted(mount_point.string()) + " && " + call +
                               " init_data_library_dir " + shell_quoted(arg("path", mount_point.string())) +
                               " > /dev/null && " + list + " > " + shell_quoted((root() / "before").string()) +
                               " && { " + call + " import_asset " + shell_quoted(arg("sourcePath", picture.string())) +
                               "; " + list + " > " + shell_quoted((root() / "after").string()) + "; }";
    std::string output;
    EXPECT_EQ(run("unshare --user --map-root-user --mount sh -c " + shell_quoted(script), &output), 0) << output;
    EXPECT_EQ(output, "\"No space left on device (os error 28)\"\n");
    EXPECT_EQ(slurp(root() / "after"), slurp(root() / "before"));
    EXPECT_NE(slurp(root() / "before").find("./assets/thumbs\n"), std::string::npos);
}

// Targets that are no regular file (a pipe, a link to one, a folder): each
// write is refused at once, naming its target, and leaves it as it was,
// where opening the pipe to write would wait for a reader for good. The
// library's own files are written the same way: a pipe where the question
// export or the imported picture is going is refused too, and no row is
// stored. A link to a regular file is still written through and stays.
TEST_F(FileWrites, ATargetThatIsNoRegularFileIsRefusedUnopened) {
    const fs::path outside = root() / "out";
    fs::create_directories(outside / "folder.pdf");
    ASSERT_EQ(::mkfifo((outside / "pipe.pdf").c_str(), 0644), 0);
    fs::create_symlink(outside / "pipe.pdf", outside / "link-to-pipe.pdf");
    spit(outside / "real.pdf", "earlier export");
    fs::create_symlink(outside / "real.pdf", outside / "link.pdf");

    auto saved = testing::call(
        "question_save",
        R"({"question":{"title":"t","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})");
    ASSERT_TRUE(saved.ok) << saved.json;
    const std::string id = std::to_string(saved.value().find("id")->as_unsigned());
    const fs::path picture = root() / "picture.png";
    const std::string picture_bytes = "\x89PNG a picture";
    spit(picture, picture_bytes);
    // The names the export and the import give their files, for this
    // second and the next few.
    const std::string export_prefix = (library / "assets/exports/question-").string() + id + "-";
    const std::string image_prefix = (library / "assets/images/").string();
    for (std::time_t t = std::time(nullptr), k = 0; k < 6; ++k) {
        const std::string stamp = local_time_text(t + k, "%Y%m%d%H%M%S");
        ASSERT_EQ(::mkfifo((export_prefix + stamp + ".json").c_str(), 0644), 0);
        ASSERT_EQ(
            ::mkfifo((image_prefix + stamp + "-" + sha256_hex(picture_bytes).substr(0, 12) + ".png").c_str(), 0644), 0);
    }
    const auto rows_before = asset_rows();

    const auto save_to = [](const fs::path& target) {
        return outcome(testing::call("save_export_file", R"({"targetPath":)" + json_text(target.string()) +
                                                             R"(,"dataUrl":"data:application/pdf;base64,aGk="})"));
    };
    const std::string answers = in_child(
        [&] {
            return save_to(outside / "pipe.pdf") + "\n" + save_to(outside / "link-to-pipe.pdf") + "\n" +
                   save_to(outside / "folder.pdf") + "\n" + save_to(outside / "link.pdf") + "\n" +
                   outcome(testing::call("export_question", R"({"id":)" + id + "}")) + "\n" +
                   outcome(testing::call("import_asset", arg("sourcePath", picture.string()))) + "\n";
        },
        std::chrono::seconds(10));
    std::istringstream lines(answers);
    std::vector<std::string> answer;
    for (std::string line; std::getline(lines, line);) answer.push_back(line);
    ASSERT_EQ(answer.size(), 6u) << answers;
    const std::string refused = "导出目标不是普通文件：";
    EXPECT_EQ(answer[0], refused + (outside / "pipe.pdf").string());
    EXPECT_EQ(answer[1], refused + (outside / "link-to-pipe.pdf").string());
    EXPECT_EQ(answer[2], refused + (outside / "folder.pdf").string());
    EXPECT_EQ(answer[3], "ok");
    EXPECT_TRUE(answer[4].starts_with(refused + export_prefix) && answer[4].ends_with(".json")) << answer[4];
    EXPECT_TRUE(answer[5].starts_with("写入目标不是普通文件：" + image_prefix) && answer[5].ends_with(".png"))
        << answer[5];

    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(outside / "pipe.pdf")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(outside / "link-to-pipe.pdf")));
    EXPECT_TRUE(fs::is_directory(outside / "folder.pdf"));
    EXPECT_TRUE(fs::is_empty(outside / "folder.pdf"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(outside / "link.pdf")));
    EXPECT_EQ(slurp(outside / "real.pdf"), "hi");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"folder.pdf", "link-to-pipe.pdf", "link.pdf", "pipe.pdf", "real.pdf"}));
    EXPECT_EQ(asset_rows(), rows_before);
}

// A file whose size says otherwise than what it reads (/proc/version says
// 0): the stored copies hold exactly the bytes that were read and hashed.
TEST_F(FileWrites, AnImportedPictureIsStoredAsItWasReadAndHashed) {
    auto imported = testing::call("import_asset", arg("sourcePath", "/proc/version"));
    ASSERT_TRUE(imported.ok) << imported.json;
    const json::Value v = imported.value();
    for (const char* key : {"filePath", "thumbPath"}) {
        const std::string stored = slurp(library / v.find(key)->as_string());
        EXPECT_FALSE(stored.empty()) << key;
        EXPECT_EQ(stored.size(), v.find("size")->as_unsigned()) << key;
        EXPECT_EQ(sha256_hex(stored), v.find("hashValue")->as_string()) << key;
    }
}

// A picture just above the bound is refused at import and at reading, with
// its message, without being read: in a process that may not grow by even
// the bound, and leaving nothing stored.
TEST_F(FileWrites, APictureAboveTheBoundIsRefusedUnread) {
    const fs::path huge = root() / "huge.png";
    sparse_file(huge, picture_max_size + 1);
    sparse_file(library / "assets/images/huge.png", picture_max_size + 1);
    const auto before = files_below(library / "assets");
    const auto rows_before = asset_rows();
    const std::string answers = in_child([&] {
        limit_memory_growth(picture_max_size / 2);
        return outcome(testing::call("import_asset", arg("sourcePath", huge.string()))) + "\n" +
               outcome(testing::call("read_asset_data_url", arg("relativePath", "assets/images/huge.png")));
    });
    EXPECT_EQ(answers, "图片文件过大（超过 64 MB），无法导入\n图片文件过大（超过 64 MB），无法读取");
    EXPECT_EQ(files_below(library / "assets"), before);
    EXPECT_EQ(asset_rows(), rows_before);
}

// A picture of exactly the bound is taken in, and is handed out by a
// process that may grow by little more than the answer itself.
TEST_F(FileWrites, APictureOfExactlyTheBoundIsTakenInAndHandedOutInLittleMoreThanItsAnswer) {
    const fs::path largest = root() / "largest.png";
    sparse_file(largest, picture_max_size);
    auto imported = testing::call("import_asset", arg("sourcePath", largest.string()));
    ASSERT_TRUE(imported.ok) << imported.json;
    const std::string stored = imported.value().find("filePath")->as_string();
    EXPECT_EQ(imported.value().find("size")->as_unsigned(), picture_max_size);
    EXPECT_EQ(fs::file_size(library / stored), picture_max_size);
    EXPECT_EQ(fs::file_size(library / imported.value().find("thumbPath")->as_string()), picture_max_size);

    const std::string head = "data:image/png;base64,";
    const std::size_t answer_size = head.size() + base64_encoded_size(picture_max_size);
    const std::string answer = in_child([&] {
        const AppHandle app;
        limit_memory_growth(answer_size + 16 * mib);
        auto url = read_asset_data_url(app, stored);
        if (!url) return url.error().text();
        const std::string& text = url->data_url;
        // 64 MiB of zeros: "A" throughout, and one byte over in the last group.
        const bool zeros = text.find_first_not_of('A', head.size()) == text.size() - 2 && text.ends_with("==");
        return std::to_string(text.size()) + " " + text.substr(0, head.size()) + (zeros ? " zeros" : " other");
    });
    EXPECT_EQ(answer, std::to_string(answer_size) + " " + head + " zeros");
}

}  // namespace
}  // namespace tarnelo::backup_testing
