// Login and teacher accounts.
#include "storage/initial_password.h"
#include "storage_fixture.h"

namespace tarnelo::testing {
namespace {

// Adds login and save shortcuts to the storage fixture. Those built on ok() record a test failure
// when the call is rejected, so a bare call to them is already a check.
class TeachersTest : public StorageTest {
protected:
    // Both values go through json_text, so spaces, quotes and empty texts reach the command
    // exactly as the test wrote them.
    static std::string login_args(std::string_view account, std::string_view password) {
        return R"({"account":)" + json_text(account) + R"(,"password":)" + json_text(password) + "}";
    }
    static std::string initial() { return std::string(initial_password()); }
    // Gives "" while no account is set, because text_of turns the JSON null of that setting into
    // an empty string.
    static std::string current_account() { return text_of(ok("get_app_settings"), "currentTeacherAccount"); }
    // Saves a teacher and answers its id.
    static std::int64_t save(const std::string& fields) {
        // An answer without an integer id gives -1.
        return int_of(ok("teacher_save", R"({"teacher":{)" + fields + "}}"), "id");
    }
};

const std::string first_use_hint = "首次使用请用默认账号 mosuli 登录";

TEST_F(TeachersTest, BeforeALibraryOnlyTheBuiltInAccountWithItsInitialPasswordLogsIn) {
    // Most pairs are one small step from the right one: a space before or after the account,
    // another letter case, a space after the password, no password. None may pass, so neither
    // value is trimmed or case-folded.
    const std::pair<std::string, std::string> refused_logins[] = {
        {"mosuli ", initial()},      {" mosuli", initial()}, {"Mosuli", initial()},
        {"mosuli", initial() + " "}, {"mosuli", ""},         {"li", initial()},
    };
    for (const auto& [account, password] : refused_logins) {
        const auto answer = call("login", login_args(account, password));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error(), first_use_hint) << account;
        // The hint names the account but must not give away the initial password.
        EXPECT_EQ(answer.json.find(initial()), std::string::npos);
    }
    EXPECT_EQ(current_account(), "");

    const auto answer = call("login", login_args("mosuli", initial()));
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto teacher = answer.value();
    // Id 0 marks an account with no table row behind it; once a library exists, the same account
    // has id 1.
    EXPECT_EQ(int_of(teacher, "id"), 0);
    EXPECT_EQ(text_of(teacher, "name"), "蓝槿");
    EXPECT_EQ(text_of(teacher, "status"), "enabled");
    EXPECT_EQ(text_of(teacher, "remark"), "系统默认教师账号");
    EXPECT_EQ(teacher.find("password"), nullptr);
    EXPECT_EQ(text_of(teacher, "createdAt").size(), 19u);
    EXPECT_EQ(answer.json.find(initial()), std::string::npos);
    EXPECT_EQ(current_account(), "mosuli");
    // Logging in must not create the library folder, which appears only once a library is chosen.
    EXPECT_FALSE(std::filesystem::exists(library_root()));
}

// The rejection text is the same for an unknown account, a wrong password and a disabled teacher,
// so it does not tell which of them applied.
TEST_F(TeachersTest, LoginChecksAccountPasswordAndStatus) {
    use_library();
    const auto id = save(R"("account":"Li","password":"s3cret","name":"李老师","status":"enabled")");
    EXPECT_EQ(text_of(ok("login", login_args("Li", "s3cret")), "name"), "李老师");
    EXPECT_EQ(current_account(), "Li");

    // The account and the password are both compared with letter case and trailing spaces
    // counting.
    const std::pair<const char*, const char*> wrong[] = {
        {"li", "s3cret"}, {"Li", "S3cret"}, {"Li", "s3cret "}, {"Li", ""}, {"nobody", "s3cret"},
    };
    for (const auto& [account, password] : wrong) {
        EXPECT_EQ(refused("login", login_args(account, password)), "账号或密码错误") << account << "/" << password;
    }
    EXPECT_EQ(current_account(), "Li") << "a failed login leaves the last account";

    // The update sends no password, which keeps the stored one: after the teacher is enabled
    // again, "s3cret" still logs in.
    ok("teacher_save",
       R"({"teacher":{"id":)" + std::to_string(id) + R"(,"account":"Li","name":"李老师","status":"disabled"}})");
    EXPECT_EQ(refused("login", login_args("Li", "s3cret")), "账号或密码错误");
    ok("teacher_save",
       R"({"teacher":{"id":)" + std::to_string(id) + R"(,"account":"Li","name":"李老师","status":"enabled"}})");
    EXPECT_EQ(text_of(ok("login", login_args("Li", "s3cret")), "account"), "Li");

    // The built-in account logs in with its row's password.
    EXPECT_EQ(int_of(ok("login", login_args("mosuli", initial())), "id"), 1);
}

TEST_F(TeachersTest, PasswordsAreStoredHashedAndBlankOnesFallBackOrKeep) {
    use_library();
    // A new teacher without a password gets the initial one.
    const auto wang = save(R"("account":"wang","password":"  ","name":"王","status":"enabled")");
    // The password of two spaces counts as blank, so the account gets the initial password and not
    // the spaces.
    ok("login", login_args("wang", initial()));

    // Surrounding spaces belong to the password.
    const auto zhao = save(R"("account":"zhao","password":" pw ","name":"赵","status":"enabled")");
    ok("login", login_args("zhao", " pw "));
    EXPECT_EQ(refused("login", login_args("zhao", "pw")), "账号或密码错误");

    // An update with a blank password keeps the stored one.
    for (const char* blank : {"", "   ", "　"}) {
        // The last blank is an ideographic space (U+3000). A password of white space alone
        // therefore cannot be set, though " pw " can.
        save(R"("id":)" + std::to_string(zhao) + R"(,"account":"zhao","password":)" + json_text(blank) +
             R"(,"name":"赵","status":"enabled")");
        ok("login", login_args("zhao", " pw "));
    }
    // zhao now has the password "new", and wang gets the same one below, which the salt comparison
    // needs.
    save(R"("id":)" + std::to_string(zhao) + R"(,"account":"zhao","password":"new","name":"赵","status":"enabled")");
    ok("login", login_args("zhao", "new"));
    EXPECT_EQ(refused("login", login_args("zhao", " pw ")), "账号或密码错误");

    // Stored values are salted Argon2id strings, never the text itself.
    save(R"("id":)" + std::to_string(wang) + R"(,"account":"wang","password":"new","name":"王","status":"enabled")");
    // Reads the column directly, as the answers do not contain it. Ordering by account makes
    // stored[0] wang and stored[1] zhao.
    const auto stored =
        library_rows("SELECT password FROM teachers WHERE account IN ('wang', 'zhao') ORDER BY account");
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& value : stored) EXPECT_TRUE(value.starts_with("$argon2id$")) << value;
    EXPECT_NE(stored[0], stored[1]) << "the same password must get its own salt";

    // A clear-text value of an older library is compared exactly.
    sql_exec("UPDATE teachers SET password = 'plain' WHERE account = 'wang'");
    // Such a value can only be put there by SQL in this test, since saving through the command
    // stores a hash.
    ok("login", login_args("wang", "plain"));
    EXPECT_EQ(refused("login", login_args("wang", "Plain")), "账号或密码错误");
}

// Searches the raw answer text instead of one member, so a password key is found at any depth.
TEST_F(TeachersTest, AnswersNeverCarryAPassword) {
    use_library();
    const auto saved = call("teacher_save", R"({"teacher":{"account":"li","password":"topsecret","name":"李"}})");
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.json.find("password"), std::string::npos);
    const auto id = saved.value();
    const auto changed = call("teacher_save", R"({"teacher":{"id":)" + std::to_string(int_of(id, "id")) +
                                                  R"(,"account":"li","password":"othersecret","name":"李"}})");
    EXPECT_EQ(changed.json.find("password"), std::string::npos);
    const auto list = call("teacher_list");
    EXPECT_EQ(list.json.find("password"), std::string::npos);
    // Catches a hash that is returned under some other key.
    EXPECT_EQ(list.json.find("argon2"), std::string::npos);
}

TEST_F(TeachersTest, SaveStoresTextsAsSentAndAnswersTheRowReadBack) {
    use_library();
    // Moves the timestamps back to 2001, because an update within the same second would otherwise
    // leave updated_at looking unchanged.
    sql_exec("UPDATE teachers SET created_at = '2001-01-01 00:00:00', updated_at = '2001-01-01 00:00:00'");
    // The status is stored without a check against known values, and the timestamps sent along are
    // ignored.
    const auto answer = ok("teacher_save", R"({"teacher":{"id":1,"account":"mosuli","name":" 蓝槿 ","phone":"123",)"
                                           R"("remark":"r","status":"whatever","createdAt":"x","updatedAt":"y"}})");
    EXPECT_EQ(text_of(answer, "name"), " 蓝槿 ");
    EXPECT_EQ(text_of(answer, "status"), "whatever");
    EXPECT_EQ(text_of(answer, "createdAt"), "2001-01-01 00:00:00");
    EXPECT_NE(text_of(answer, "updatedAt"), "2001-01-01 00:00:00");

    // A negative id inserts. The new row gets 2 because a fresh library already holds the built-in
    // account as row 1.
    const auto inserted = ok("teacher_save", R"({"teacher":{"id":-5,"account":"li","name":"李"}})");
    EXPECT_EQ(int_of(inserted, "id"), 2);
    EXPECT_EQ(text_of(inserted, "createdAt"), text_of(inserted, "updatedAt"));
    const auto list = ok("teacher_list").as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(int_of(list[0], "id"), 2) << "newest first";
}

TEST_F(TeachersTest, SaveFailures) {
    // Covers an empty account, one of U+3000, a blank name and each of the two keys left out; a
    // missing key counts as blank.
    const std::string blank_cases[] = {
        R"("account":"","name":"李")",
        R"("account":"　","name":"李")",
        R"("account":"li","name":" ")",
        R"("account":"li")",
        R"("name":"李")",
    };
    // Run once without a library and once with one: the same message both times shows that the
    // blank check comes before storage is used.
    for (const auto& fields : blank_cases) {
        EXPECT_EQ(refused("teacher_save", R"({"teacher":{)" + fields + "}}"), "账号和姓名不能为空") << fields;
    }
    use_library();
    for (const auto& fields : blank_cases) {
        EXPECT_EQ(refused("teacher_save", R"({"teacher":{)" + fields + "}}"), "账号和姓名不能为空") << fields;
    }
    // Without an id this is an insert, and the account name is taken by the built-in row. The
    // database's own message is passed on as the rejection.
    EXPECT_EQ(refused("teacher_save", R"({"teacher":{"account":"mosuli","name":"x"}})"),
              "UNIQUE constraint failed: teachers.account");
    save(R"("account":"li","name":"李")");
    // Row 2 is "li", saved just above. Renaming it to a taken account fails in the same way as an
    // insert.
    EXPECT_EQ(refused("teacher_save", R"({"teacher":{"id":2,"account":"mosuli","name":"x"}})"),
              "UNIQUE constraint failed: teachers.account");
    // An unknown id above 0 is rejected, not inserted under that id.
    EXPECT_EQ(refused("teacher_save", R"({"teacher":{"id":99,"account":"zhang","name":"张","password":"p"}})"),
              "Query returned no rows");
    // Exactly the two good rows remain, so no failed save left a new row or a changed account
    // behind.
    EXPECT_EQ(library_rows("SELECT account FROM teachers ORDER BY id"), (std::vector<std::string>{"mosuli", "li"}));
}

TEST_F(TeachersTest, DeleteSparesTheBuiltInAccount) {
    use_library();
    save(R"("account":"li","name":"李")");
    // Each call answers "true", even for the built-in id 1, which stays. The second 2 finds its
    // row already gone, and 999 and -1 never had one, so the answer does not tell whether a row
    // was removed.
    for (const char* id : {"1", "2", "2", "999", "-1"}) {
        EXPECT_EQ(call("teacher_delete", std::string(R"({"id":)") + id + "}").json, "true") << id;
    }
    EXPECT_EQ(library_rows("SELECT id, account FROM teachers"), (std::vector<std::string>{"1|mosuli"}));
}

}  // namespace
}  // namespace tarnelo::testing
