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
// and no partial or temporary file is left. Only the board file of a board
// whose preview failed stays, as it does when the preview does not decode.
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
    auto library_after = files_below(library / "assets");
    std::vector<std::string> added;
    for (const auto& [name, bytes] : library_after) {
        if (!library_before.contains(name)) added.push_back(name + " = " + bytes.substr(0, 16));
    }
    ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
    EXPECT_TRUE(added[0].starts_with("boards/") && added[0].ends_with(".json = {}")) << added[0];
    EXPECT_EQ(asset_rows(), rows_before);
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
