// The library's lock file: a command goes ahead only while it holds the
// lock. A lock file that cannot be opened, or anything but a regular file in
// its place, refuses the command at once with a message that names it;
// only a library on a read-only file system is read without it.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "backup_test_support.h"
#include "storage/library_lock.h"
#include "support/child.h"

namespace tarnelo::backup_testing {
namespace {

using testing::in_child;

// The titles of the questions stored in `library`, one a line.
std::string titles(const fs::path& library) {
    return query(library / "tarnelo.sqlite", "SELECT title FROM questions ORDER BY id");
}

std::string question_save_args(const std::string& title) {
    return R"({"question":{"title":")" + title +
           R"(","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"",)"
           R"("options":[],"tags":[],"knowledgePoints":[]}})";
}

// How one call ended, as one line: "ok" or the rejection text.
std::string outcome(const testing::CallResult& result) { return result.ok ? "ok" : result.error(); }

// How lock_library ended, as one line.
std::string lock_outcome(const fs::path& library, LockMode mode) {
    auto lock = lock_library(library, mode);
    return lock ? "locked" : lock.error().text();
}

class LibraryLockFile : public BackupLibraryTest {
protected:
    fs::path lock_file() const { return library / ".tarnelo-lock"; }
    std::string cannot_open(const std::string& system_text) const {
        return "无法打开数据仓库的锁文件：" + lock_file().string() + "（" + system_text + "）";
    }
    std::string not_regular() const { return "数据仓库的锁文件不是普通文件：" + lock_file().string(); }
};

// The user that the checks below run as: this one, or, when it is root
// (whom no file mode stops), "nobody", to whom the whole test folder is
// given first so that the library is one that user can write.
constexpr uid_t nobody = 65534;

bool give_test_folder_to_nobody(const fs::path& folder) {
    if (::geteuid() != 0) return true;
    return run("chown -R " + std::to_string(nobody) + ":" + std::to_string(nobody) + " '" + folder.string() + "'") == 0;
}

// In a child: drops root for "nobody"; false when that fails.
bool become_other_than_root() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 && ::geteuid() == nobody;
}

// A lock file that this user cannot open (mode 000) in a library that this
// user can write: every command is refused, naming the lock file, and none
// stores or replaces anything. With the lock file readable again the same
// user's save goes through, so the refusal was the lock's.
TEST_F(LibraryLockFile, AnUnopenableLockFileRefusesEveryCommandAndChangesNothing) {
    const fs::path archive = export_backup();
    ASSERT_TRUE(lock_library(library, LockMode::shared));  // the lock file exists
    ASSERT_TRUE(give_test_folder_to_nobody(root()));
    ASSERT_EQ(::chmod(lock_file().c_str(), 0), 0);
    const auto before = snapshot(library);

    const std::string answers = in_child([&] {
        if (!become_other_than_root()) return std::string("<cannot leave root>");
        return lock_outcome(library, LockMode::shared) + "\n" + lock_outcome(library, LockMode::exclusive) + "\n" +
               outcome(testing::call("question_save", question_save_args("unlocked save"))) + "\n" +
               outcome(testing::call("restore_data_backup", arg("sourcePath", archive.string()))) + "\n" +
               outcome(testing::call("question_list"));
    });
    if (answers == "<cannot leave root>") GTEST_SKIP() << "cannot run as another user than root here";
    const std::string refused = cannot_open("Permission denied (os error 13)");
    EXPECT_EQ(answers, refused + "\n" + refused + "\n" + refused + "\n" + refused + "\n" + refused);
    EXPECT_EQ(snapshot(library), before);
    EXPECT_TRUE(fs::is_empty(library / "imports"));

    ASSERT_EQ(::chmod(lock_file().c_str(), 0644), 0);
    EXPECT_EQ(in_child([&] {
                  if (!become_other_than_root()) return std::string("<cannot leave root>");
                  return outcome(testing::call("question_save", question_save_args("locked save")));
              }),
              "ok");
    EXPECT_NE(titles(library).find("locked save"), std::string::npos);
}

// A pipe, a folder or a link where the lock file belongs: the lock (and a
// command) answers at once, naming the file, instead of waiting on the
// pipe forever or answering the system's bare text.
TEST_F(LibraryLockFile, AnythingButARegularFileInItsPlaceIsRefusedAtOnce) {
    const struct {
        std::string label;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(root() / "pic.png", p); }},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(root() / "nothing", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(lock_file());
        c.make(lock_file());
        const std::string before = titles(library);
        const std::string answers = in_child(
            [&] {
                return lock_outcome(library, LockMode::shared) + "\n" + lock_outcome(library, LockMode::exclusive) +
                       "\n" + outcome(testing::call("question_save", question_save_args("saved beside a pipe")));
            },
            std::chrono::seconds(10));
        EXPECT_EQ(answers, not_regular() + "\n" + not_regular() + "\n" + not_regular());
        EXPECT_EQ(titles(library), before);
    }
}

// A library on a read-only file system without a lock file (none can be
// made there) is read without the lock; nothing is written, and a restore
// is refused before it starts, naming the lock file.
TEST_F(LibraryLockFile, OnAReadOnlyFileSystemOnlyReadsGoOnWithoutTheLock) {
    const fs::path mount_point = root() / "ro";
    fs::create_directories(mount_point);
    if (run("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=16m tmpfs " + mount_point.string() +
            "'") != 0) {
        GTEST_SKIP() << "no mount namespace with a tmpfs here";
    }
    const fs::path some_zip = root() / "some.zip";
    spit(some_zip, "not looked at");
    const fs::path lib = mount_point / "TarneloData";
    const std::string call = "XDG_CONFIG_HOME=" + shell_quoted((root() / "ro-config").string()) + " " +
                             shell_quoted(TARNELO_CALL_PATH) + " ";
    const std::string save = call + "question_save " + shell_quoted(question_save_args("on read-only"));
    const std::string script =
        "mount -t tmpfs -o size=16m tmpfs " + shell_quoted(mount_point.string()) + " && " + call +
        "init_data_library_dir " + shell_quoted(arg("path", mount_point.string())) + " >/dev/null && " + save +
        " >/dev/null && rm " + shell_quoted((lib / ".tarnelo-lock").string()) + " && mount --bind " +
        shell_quoted(mount_point.string()) + " " + shell_quoted(mount_point.string()) +
        " && mount -o remount,bind,ro " + shell_quoted(mount_point.string()) + " && " + call + "question_list; " +
        call + "restore_data_backup " + shell_quoted(arg("sourcePath", some_zip.string())) + "; " + save +
        " >/dev/null; echo $?; ls -A " + shell_quoted(lib.string());
    std::string output;
    EXPECT_EQ(run("unshare --user --map-root-user --mount sh -c " + shell_quoted(script), &output), 0) << output;
    std::istringstream lines(output);
    std::string listed, restore_answer, save_code, files;
    std::getline(lines, listed);
    std::getline(lines, restore_answer);
    std::getline(lines, save_code);
    for (std::string line; std::getline(lines, line);) files += line + " ";
    EXPECT_NE(listed.find(R"("title":"on read-only")"), std::string::npos) << output;
    EXPECT_EQ(restore_answer, "\"无法打开数据仓库的锁文件：" + (lib / ".tarnelo-lock").string() +
                                  "（Read-only file system (os error 30)）\"")
        << output;
    EXPECT_EQ(save_code, "1") << output;
    EXPECT_EQ(files, "assets backups imports tarnelo.sqlite ") << output;
}

}  // namespace
}  // namespace tarnelo::backup_testing
