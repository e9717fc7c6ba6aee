// The settings database, the choice of the data library, and what every
// command answers before a library is chosen.
#include <sys/stat.h>

#include <cstdlib>

#include "storage/initial_password.h"
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

namespace fs = std::filesystem;

// Adds to the storage fixture a direct look into the settings database, so a test can check what
// was stored as well as what the commands answer.
class SettingsTest : public StorageTest {
protected:
    // The settings live under the configuration folder and not in the library, which is why they
    // can be read before a library has been chosen.
    fs::path settings_file() const { return config_home() / "com.tarnelo.desktop" / "tarnelo-config.sqlite"; }
    // Opens a connection of its own that lives for this one query, so it is gone before the test
    // sends its next command.
    std::vector<std::string> settings_rows(const std::string& query) const {
        auto db = open_file(settings_file());
        return rows(db, query);
    }
    // Asks through the command and not the file. With no library stored the answer holds null,
    // which comes back here as an empty string.
    std::string stored_library_path() { return text_of(ok("get_app_settings"), "dataLibraryPath"); }
};

TEST_F(SettingsTest, EmptySettingsAnswerNoneAndEveryLibraryCommandAsksForALibrary) {
    EXPECT_EQ(call("get_app_settings").json, R"({"dataLibraryPath":null,"currentTeacherAccount":null})");
    // The arguments are complete and not blank, so the missing library is the one reason left for
    // a refusal.
    const std::pair<const char*, const char*> library_commands[] = {
        {"teacher_list", "{}"},
        {"teacher_save", R"({"teacher":{"account":"li","name":"李"}})"},
        {"teacher_delete", R"({"id":1})"},
        {"student_list", "{}"},
        {"student_save", R"({"student":{"name":"王"}})"},
        {"student_delete", R"({"id":1})"},
        {"category_list", "{}"},
        {"category_save", R"({"category":{"name":"代数"}})"},
        {"category_delete", R"({"id":1})"},
        {"knowledge_point_list", "{}"},
        {"knowledge_point_save", R"({"knowledgePoint":{"name":"函数"}})"},
        {"knowledge_point_delete", R"({"id":1})"},
        {"knowledge_point_reorder", R"({"updates":[{"id":1,"parentId":null,"sortOrder":0}]})"},
    };
    for (const auto& [name, args] : library_commands) {
        EXPECT_EQ(refused(name, args), "请先选择基础数据仓库目录") << name;
    }
    // Checks of the arguments come first and answer their own texts.
    const std::tuple<const char*, const char*, const char*> checks_first[] = {
        {"init_data_library_dir", R"({"path":"  "})", "目录路径不能为空"},
        {"teacher_save", R"({"teacher":{"account":" ","name":"李"}})", "账号和姓名不能为空"},
        {"student_save", R"({"student":{"name":"　"}})", "学员姓名不能为空"},
        {"category_save", R"({"category":{"name":""}})", "分类名称不能为空"},
        {"knowledge_point_save", R"({"knowledgePoint":{"name":"\t"}})", "知识点名称不能为空"},
    };
    // Blank covers more than ASCII spaces: the student name is an ideographic space and the
    // knowledge point name a tab, and both count as empty.
    for (const auto& [name, args, text] : checks_first) EXPECT_EQ(refused(name, args), text) << name;
    // With no updates there is nothing to write, so the command succeeds even without a library.
    EXPECT_EQ(call("knowledge_point_reorder", R"({"updates":[]})").json, "true");
    // None of the refused calls may have left a library or an account behind.
    EXPECT_EQ(call("get_app_settings").json, R"({"dataLibraryPath":null,"currentTeacherAccount":null})");
}

TEST_F(SettingsTest, ChosenFolderGetsItsTarneloDataFolderUnlessItIsOne) {
    struct Case {
        std::string sent;     // relative to root()
        std::string stored;   // relative to root()
        std::string library;  // the folder that must hold the database
    };
    // Only the last folder name decides, compared with exact case. A trailing slash or "/." is
    // ignored for the decision but kept in the stored text, so "d/TarneloData/" is stored as sent.
    // After "i/TarneloData/.." the last name is "..", so the folder is appended. The leading space
    // in " j" is not trimmed.
    const Case cases[] = {
        {"a", "a/TarneloData", "a/TarneloData"},
        {"b/", "b/TarneloData", "b/TarneloData"},
        {"c/TarneloData", "c/TarneloData", "c/TarneloData"},
        {"d/TarneloData/", "d/TarneloData/", "d/TarneloData"},
        {"e/TarneloData/.", "e/TarneloData/.", "e/TarneloData"},
        {"f/TarneloData/./", "f/TarneloData/./", "f/TarneloData"},
        {"g/tarnelodata", "g/tarnelodata/TarneloData", "g/tarnelodata/TarneloData"},
        {"h/TarneloData1", "h/TarneloData1/TarneloData", "h/TarneloData1/TarneloData"},
        {"i/TarneloData/..", "i/TarneloData/../TarneloData", "i/TarneloData"},
        {" j", " j/TarneloData", " j/TarneloData"},
    };
    // Joined as plain text so that trailing slashes and dots reach the command exactly as the
    // table gives them.
    const std::string base = root().string() + "/";
    for (const auto& c : cases) {
        const auto answer = ok("init_data_library_dir", R"({"path":)" + json_text(base + c.sent) + "}");
        EXPECT_EQ(text_of(answer, "dataLibraryPath"), base + c.stored) << c.sent;
        // Asks again in a second command, since the first answer alone would not show that the
        // path was stored.
        EXPECT_EQ(stored_library_path(), base + c.stored) << c.sent;
        EXPECT_TRUE(fs::is_regular_file(root() / c.library / "tarnelo.sqlite")) << c.sent;
    }
}

TEST_F(SettingsTest, BlankPathIsRefusedAndNothingIsMade) {
    // Includes ideographic spaces, alone and mixed with ordinary ones.
    for (const char* path : {"", " ", "\t\n", "　　", " 　 "}) {
        EXPECT_EQ(refused("init_data_library_dir", R"({"path":)" + json_text(path) + "}"), "目录路径不能为空");
    }
    EXPECT_EQ(stored_library_path(), "");
    // Appending the folder name to an empty path would give a relative one, so a library made by
    // mistake would appear in the working folder.
    EXPECT_FALSE(fs::exists(fs::path("TarneloData")));
}

TEST_F(SettingsTest, SelectUsesTheFolderInsideTheConfigurationFolder) {
    const auto expected = (config_home() / "com.tarnelo.desktop" / "TarneloData").string();
    // The command takes no path and answers with this fixed folder, which already bears the name
    // TarneloData, so nothing is appended.
    EXPECT_EQ(text_of(ok("select_data_library_dir"), "dataLibraryPath"), expected);
    EXPECT_TRUE(fs::is_regular_file(fs::path(expected) / "tarnelo.sqlite"));
}

TEST_F(SettingsTest, SaveAppSettingsStoresWhatIsSentAndKeepsWhatIsAbsent) {
    const std::string lib = (root() / "plain").string();
    auto answer = ok("save_app_settings", R"({"settings":{"dataLibraryPath":)" + json_text(lib) + "}}");
    EXPECT_EQ(text_of(answer, "dataLibraryPath"), lib);
    EXPECT_TRUE(fs::is_regular_file(root() / "plain" / "tarnelo.sqlite"));  // no TarneloData rule
    EXPECT_TRUE(fs::is_directory(root() / "plain" / "assets" / "images"));

    // No library path is sent here, and the one stored before must come back in the answer.
    answer = ok("save_app_settings", R"({"settings":{"currentTeacherAccount":"li"}})");
    EXPECT_EQ(text_of(answer, "dataLibraryPath"), lib);
    EXPECT_EQ(text_of(answer, "currentTeacherAccount"), "li");

    answer = ok("save_app_settings", R"({"settings":{}})");
    EXPECT_EQ(text_of(answer, "dataLibraryPath"), lib);
    EXPECT_EQ(text_of(answer, "currentTeacherAccount"), "li");

    {
        // Backdates both rows, so a rewritten time can be told from an untouched one without
        // waiting for the clock. The enclosing block ends this connection before the next command
        // needs the database.
        auto db = open_file(settings_file());
        ASSERT_TRUE(db.exec("UPDATE app_settings SET updated_at = '2001-01-01 00:00:00'").has_value());
    }
    answer = ok("save_app_settings", R"({"settings":{"currentTeacherAccount":"wang"}})");
    // The third column is 1 while a row still has the backdated time and 0 once it was rewritten.
    // Saving only the account therefore gives 0 for the account and 1 for the library path.
    EXPECT_EQ(settings_rows("SELECT key, value, updated_at = '2001-01-01 00:00:00' FROM app_settings ORDER BY key"),
              (std::vector<std::string>{"current_teacher_account|wang|0", "data_library_path|" + lib + "|1"}))
        << "a second save of a key moves its time; other keys keep theirs";

    // A library that cannot be prepared stops the save before the account.
    // An empty path is refused rather than making the working folder a library.
    write_file(root() / "file", "x");
    const fs::path saved_cwd = fs::current_path();
    fs::create_directories(root() / "cwd");
    // The working folder is switched to a new, empty one, so that anything made for the empty path
    // would show up there.
    fs::current_path(root() / "cwd");
    const std::pair<std::string, std::string> unusable[] = {
        {(root() / "file").string(), "File exists (os error 17)"},
        {"", "No such file or directory (os error 2)"},
    };
    for (const auto& [path, text] : unusable) {
        // Sends a new account along with the bad path. The account must stay "wang", as checked
        // below, which shows that the save is not half done.
        EXPECT_EQ(refused("save_app_settings", R"({"settings":{"dataLibraryPath":)" + json_text(path) +
                                                   R"(,"currentTeacherAccount":"zhao"}})"),
                  text)
            << path;
        answer = ok("get_app_settings");
        EXPECT_EQ(text_of(answer, "dataLibraryPath"), lib) << path;
        EXPECT_EQ(text_of(answer, "currentTeacherAccount"), "wang") << path;
    }
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(saved_cwd);
    EXPECT_TRUE(fs::is_empty(root() / "cwd"));
}

TEST_F(SettingsTest, LibraryFolderRemovedOrReplacedBehindTheProgramsBack) {
    use_library();
    // The folder goes away while its path is still stored in the settings, which is the state a
    // user gets by deleting or moving it.
    fs::remove_all(library_root());
    EXPECT_EQ(refused("student_list"), "数据仓库目录不存在，请重新选择");
    EXPECT_EQ(stored_library_path(), library_root().string());  // the stored path stays

    // A file standing where the library was passes the existence test, and
    // preparing the library then fails with the system's text.
    write_file(library_root(), "not a folder");
    EXPECT_EQ(refused("student_list"), "File exists (os error 17)");
}

TEST_F(SettingsTest, ConfigurationFolderThatCannotBeFoundOrMade) {
    const char* home = std::getenv("HOME");
    // Copied because the text that getenv points to may change once the environment is modified.
    // Later the pointer serves only to tell whether HOME was set.
    const std::string saved_home = home ? home : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no place for the settings, so even reading them is
    // refused.
    EXPECT_EQ(refused("get_app_settings"), "unknown path");
    EXPECT_EQ(refused("init_data_library_dir", R"({"path":)" + json_text(root().string()) + "}"), "unknown path");
    if (home) ::setenv("HOME", saved_home.c_str(), 1);

    // A regular file stands where the configuration folder should be, so no folder can be made
    // beneath it.
    write_file(root() / "plainfile", "x");
    ::setenv("XDG_CONFIG_HOME", (root() / "plainfile").c_str(), 1);
    EXPECT_EQ(refused("get_app_settings"), "Not a directory (os error 20)");
}

TEST_F(SettingsTest, HomeConfigIsUsedWithoutXdgConfigHome) {
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", root().c_str(), 1);
    // Saves only an account, which needs no library, so the settings database is the file to look
    // for.
    ok("save_app_settings", R"({"settings":{"currentTeacherAccount":"li"}})");
    EXPECT_TRUE(fs::is_regular_file(root() / ".config" / "com.tarnelo.desktop" / "tarnelo-config.sqlite"));
    if (home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(SettingsTest, SettingsDatabaseLockedByAnotherConnection) {
    // The first call makes the settings database, so the second connection has a file to lock.
    ok("get_app_settings");
    auto other = open_file(settings_file());
    // SQLite's exclusive transaction holds the lock until the ROLLBACK below, and the command
    // meanwhile answers with SQLite's own text.
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE").has_value());
    EXPECT_EQ(refused("get_app_settings"), "database is locked");
    ASSERT_TRUE(other.exec("ROLLBACK").has_value());
    // Succeeds once the lock is released, so the earlier refusal leaves no lasting state.
    ok("get_app_settings");
}

}  // namespace
}  // namespace tarnelo::testing
