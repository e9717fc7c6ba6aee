// The backup manifest: its pretty text and its reader's answers, positions
// included.
#include <gtest/gtest.h>

#include "files/manifest.h"

namespace tarnelo {
namespace {

// Checks the manifest's writer against an exact text and its reader against accepted and rejected
// inputs. The first test feeds the written text back through from_json_text, so the two must agree
// with each other as well as with the literal. The other tests walk tables of inputs: one expects
// the same three values from differently shaped JSON, the other compares whole error messages, so
// a reworded message or a shifted position fails it.
TEST(BackupManifest, WritesFiveLinesInRecordOrder) {
    const BackupManifest m{"Tarnelo", 1, "2026-03-04 05:06:07"};
    EXPECT_EQ(m.to_pretty_text(),
              "{\n  \"app\": \"Tarnelo\",\n  \"version\": 1,\n  \"createdAt\": \"2026-03-04 05:06:07\"\n}");
    auto back = BackupManifest::from_json_text(m.to_pretty_text());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->app, "Tarnelo");
    EXPECT_EQ(back->version, 1);
    EXPECT_EQ(back->created_at, "2026-03-04 05:06:07");
}

TEST(BackupManifest, AcceptsAnyOrderExtraMembersAndTheArrayForm) {
    const std::string_view accepted[] = {
        R"({"createdAt":"x","extra":{"deep":[1,2,{"a":null}]},"version":1,"app":"Tarnelo"})",
        " \r\n\t{ \"app\" : \"Tarnelo\" , \"version\" : 1 , \"createdAt\" : \"x\" } \n",
        R"(["Tarnelo",1,"x"])",
        R"({"app":"Tarn\u0065lo","version":1,"createdAt":"x"})",
    };
    for (auto text : accepted) {
        auto m = BackupManifest::from_json_text(text);
        // Ends the test on a failure, since the checks below read through m.
        ASSERT_TRUE(m) << text << ": " << m.error();
        EXPECT_EQ(m->app, "Tarnelo") << text;
        EXPECT_EQ(m->version, 1) << text;
        EXPECT_EQ(m->created_at, "x") << text;
    }
}

TEST(BackupManifest, RejectsWithReasonLineAndColumn) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{}", "missing field `app` at line 1 column 2"},
        {R"({"app":"Tarnelo"})", "missing field `version` at line 1 column 17"},
        {"{\n  \"app\": \"Tarnelo\",\n  \"version\": 1\n}", "missing field `createdAt` at line 4 column 1"},
        {R"({"app":"Tarnelo","version":1,"version":2,"createdAt":"x"})",
         "duplicate field `version` at line 1 column 38"},
        {R"({"app":"Tarnelo","version":"1","createdAt":"x"})",
         "invalid type: string \"1\", expected i64 at line 1 column 30"},
        {R"({"app":"Tarnelo","version":1.0,"createdAt":"x"})",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 30"},
        {R"({"app":"Tarnelo","version":1e0,"createdAt":"x"})",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 30"},
        {R"({"app":"Tarnelo","version":null,"createdAt":"x"})", "invalid type: null, expected i64 at line 1 column 31"},
        {R"({"app":"Tarnelo","version":9223372036854775808,"createdAt":"x"})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 46"},
        {R"({"app":5,"version":1,"createdAt":"x"})", "invalid type: integer `5`, expected a string at line 1 column 8"},
        {R"(["Tarnelo",1])", "invalid length 2, expected struct BackupManifest with 3 elements at line 1 column 13"},
        {"[]", "invalid length 0, expected struct BackupManifest with 3 elements at line 1 column 2"},
        {R"(["Tarnelo",1,"x",2])", "trailing characters at line 1 column 18"},
        {R"({"app":"Tarnelo","version":1,"createdAt":"x"} x)", "trailing characters at line 1 column 47"},
        {R"("Tarnelo")", "invalid type: string \"Tarnelo\", expected struct BackupManifest at line 1 column 9"},
        {"null", "invalid type: null, expected struct BackupManifest at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"app":"Tarnelo",)", "EOF while parsing an object at line 1 column 17"},
        {R"({"app":"Tarnelo",})", "trailing comma at line 1 column 18"},
        {R"({"app" "Tarnelo"})", "expected `:` at line 1 column 8"},
        {R"({app:1})", "key must be a string at line 1 column 2"},
    };
    for (auto [text, reason] : cases) {
        auto m = BackupManifest::from_json_text(text);
        ASSERT_FALSE(m) << text;
        EXPECT_EQ(m.error(), reason) << text;
    }
}

}  // namespace
}  // namespace tarnelo
