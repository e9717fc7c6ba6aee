// The command driver, run as a process the way scripts and benchmarks use it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "json/json.h"
#include "support/harness.h"

namespace tarnelo::testing {
namespace {

// exit_code stays -1 when the process could not be started or did not exit normally, so it matches
// none of the codes the tests expect.
struct ProcessRun {
    int exit_code = -1;
    std::string out;
};

// Wraps text for the shell, which takes everything between single quotes literally. A single quote
// inside has to close the quoting, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

class TarneloCallTest : public IsolatedTest {
protected:
    // Runs the driver through the shell and collects its standard output. `arguments` goes in
    // unquoted so that it can hold several words; a caller must quote values with spaces, braces
    // or quotes itself.
    ProcessRun run(const std::string& arguments, const std::string& input = "") {
        const auto input_file = root() / "stdin.txt";
        // The temporary stream closes at the end of this statement, so the input is fully on disk
        // before the shell opens the file.
        std::ofstream(input_file) << input;
        // The leading assignment hands the test's settings folder to the child alone. Standard
        // error is dropped, so the tests compare only what the driver prints as its answer.
        const std::string command = "XDG_CONFIG_HOME=" + quoted(config_home().string()) + " " +
                                    quoted(TARNELO_CALL_PATH) + " " + arguments + " < " + quoted(input_file.string()) +
                                    " 2>/dev/null";
        ProcessRun r;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return r;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
        // pclose waits for the child and returns a wait status, not the exit code itself, hence
        // the macros. The output has been read to its end by then, so the child cannot block on a
        // full pipe.
        const int status = ::pclose(pipe);
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
};

// Exit code 0 goes with an answer and 1 with a rejection, and both are printed to standard output
// as one line of JSON.
TEST_F(TarneloCallTest, AnswersOnOneLineAndRejectsWithAJsonString) {
    ProcessRun ok = run("get_app_settings");
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "{\"dataLibraryPath\":null,\"currentTeacherAccount\":null}\n");

    // Command names are case-sensitive: "login" is in the command table, "Login" is not.
    ProcessRun missing = run("Login");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "\"Command Login not found\"\n");

    ProcessRun invalid = run("init_data_library_dir " + quoted(R"({"path":5})"));
    EXPECT_EQ(invalid.exit_code, 1);
    EXPECT_EQ(invalid.out,
              "\"invalid args `path` for command `init_data_library_dir`: invalid type: integer `5`, expected a "
              "string\"\n");
}

TEST_F(TarneloCallTest, BytesPayloadAndUnreadableArguments) {
    // A bytes payload has no keys to look up, so decoding the first argument already fails, and
    // the message names both the key and the command.
    ProcessRun bytes = run("--bytes init_data_library_dir");
    EXPECT_EQ(bytes.exit_code, 1);
    EXPECT_EQ(bytes.out,
              "\"invalid args `path` for command `init_data_library_dir`: command init_data_library_dir expected a "
              "value for key path but the IPC call used a bytes payload\"\n");
    // Commands without arguments run whatever the payload.
    EXPECT_EQ(run("--bytes get_app_settings").exit_code, 0);

    // Code 2 separates a command line that cannot be used, with arguments that are not JSON or no
    // command at all, from the 1 of a rejected command.
    EXPECT_EQ(run("get_app_settings " + quoted("{oops")).exit_code, 2);
    EXPECT_EQ(run("").exit_code, 2);
}

TEST_F(TarneloCallTest, BatchAnswersEveryLineInOrderInOneProcess) {
    // Five input lines, one of them empty, give four answers: the empty line is skipped without
    // output. The bytes line has no args, and the last line has no command name.
    const std::string input = R"({"cmd":"init_data_library_dir","args":{"path":"   "}})"
                              "\n"
                              R"({"cmd":"nope","args":{}})"
                              "\n"
                              "\n"
                              R"({"cmd":"get_app_settings","bytes":true})"
                              "\n"
                              R"({"args":{}})"
                              "\n";
    ProcessRun batch = run("--batch", input);
    // Rejected lines do not change the exit code; a reader has to look for "err" or "ok" in each
    // answer.
    EXPECT_EQ(batch.exit_code, 0);
    EXPECT_EQ(batch.out,
              "{\"err\":\"目录路径不能为空\"}\n"
              "{\"err\":\"Command nope not found\"}\n"
              "{\"ok\":{\"dataLibraryPath\":null,\"currentTeacherAccount\":null}}\n"
              "{\"err\":\"batch line without a \\\"cmd\\\" string\"}\n");
}

TEST_F(TarneloCallTest, DescribesTheCommandTableInItsOrder) {
    ProcessRun described = run("--describe");
    ASSERT_EQ(described.exit_code, 0);
    auto table = json::parse(described.out);
    // Has to stop the test, since the lines below dereference both the parsed table and its
    // "commands" member.
    ASSERT_TRUE(table && table->find("commands") && table->find("commands")->is_array()) << described.out;
    const json::Array& commands = table->find("commands")->as_array();
    // The count, the first name and the last name pin the table, so adding or moving a command may
    // need a change here.
    ASSERT_EQ(commands.size(), 35u);
    EXPECT_EQ(json::to_string(commands.front()),
              R"({"answer":"AppSettings","arguments":[],"name":"get_app_settings"})");
    EXPECT_EQ(commands.back().find("name")->as_string(), "read_asset_data_url");

    std::map<std::string, std::string> rows;
    // Indexing by name frees the checks below from table positions. A command that is absent
    // yields an empty string, which then fails its comparison and prints the expected row.
    for (const json::Value& c : commands) rows[c.find("name")->as_string()] = json::to_string(c);
    // Keys in decoding order with their kinds, and the answer's kind.
    EXPECT_EQ(
        rows["login"],
        R"({"answer":"Teacher","arguments":[{"key":"account","kind":"string"},{"key":"password","kind":"string"}],"name":"login"})");
    // Optional arguments are marked in the kind itself, unlike the required ones of login above.
    EXPECT_EQ(rows["question_list"],
              R"({"answer":"array of Question","arguments":[{"key":"categoryId","kind":"optional integer"},)"
              R"({"key":"keyword","kind":"optional string"}],"name":"question_list"})");
    // The answer kind "true" stands for a command that returns that bare value and no record.
    EXPECT_EQ(rows["knowledge_point_reorder"],
              R"({"answer":"true","arguments":[{"key":"updates","kind":"list of KnowledgePointReorderItem"}],)"
              R"("name":"knowledge_point_reorder"})");
    EXPECT_EQ(
        rows["question_batch_get"],
        R"({"answer":"array of Question","arguments":[{"key":"ids","kind":"list of integers"}],"name":"question_batch_get"})");
    EXPECT_EQ(rows["save_board"],
              R"({"answer":"Asset","arguments":[{"key":"questionId","kind":"optional integer"},)"
              R"({"key":"boardJson","kind":"string"},{"key":"previewDataUrl","kind":"string"}],"name":"save_board"})");
    EXPECT_EQ(
        rows["question_save"],
        R"({"answer":"Question","arguments":[{"key":"question","kind":"record QuestionPayload"}],"name":"question_save"})");
    EXPECT_EQ(rows["export_question"],
              R"({"answer":"string","arguments":[{"key":"id","kind":"integer"}],"name":"export_question"})");
    EXPECT_EQ(rows["paper_get"],
              R"({"answer":"PaperDetail","arguments":[{"key":"id","kind":"integer"}],"name":"paper_get"})");
}

}  // namespace
}  // namespace tarnelo::testing
