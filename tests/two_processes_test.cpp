// Two copies of the program on one library: commands of one process wait for
// the other's work within the busy time instead of failing at once or
// breaking it, and a restore is never undone or mixed by another process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "backup_test_support.h"

namespace tarnelo::backup_testing {
namespace {

// One `tarnelo-call --batch` process (the program's real dispatcher in a
// process of its own) working through a list of calls.
class BatchProcess {
public:
    BatchProcess(const fs::path& dir, const std::string& name, const std::vector<std::string>& calls)
        : out_(dir / (name + ".out")) {
        const fs::path in = dir / (name + ".in");
        std::string text;
        for (const auto& c : calls) text += c + "\n";
        spit(in, text);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int input = ::open(in.c_str(), O_RDONLY);
            const int output = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (input < 0 || output < 0) ::_exit(126);
            ::dup2(input, 0);
            ::dup2(output, 1);
            ::execl(TARNELO_CALL_PATH, "tarnelo-call", "--batch", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    BatchProcess(const BatchProcess&) = delete;
    BatchProcess& operator=(const BatchProcess&) = delete;
    ~BatchProcess() {
        if (pid_ > 0) wait();
    }

    // Waits for the process; answers one envelope ({"ok": ...} or
    // {"err": ...}) per call.
    std::vector<json::Value> answers() {
        EXPECT_EQ(wait(), 0) << out_;
        std::vector<json::Value> out;
        std::istringstream lines(slurp(out_));
        for (std::string line; std::getline(lines, line);) {
            auto v = json::parse(line);
            EXPECT_TRUE(v.has_value()) << line;
            out.push_back(v ? *v : json::Value());
        }
        return out;
    }

private:
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path out_;
    pid_t pid_ = -1;
};

std::string question_save_call(const std::string& title) {
    std::string quoted;
    json::write_string(quoted, title);
    return R"({"cmd":"question_save","args":{"question":{"title":)" + quoted +
           R"(,"stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"",)"
           R"("options":[{"optionKey":"A","content":"a","imageText":"","sortOrder":0}],"tags":["t"],)"
           R"("knowledgePoints":[]}}})";
}

std::string error_text(const json::Value& envelope) {
    const json::Value* err = envelope.find("err");
    return err != nullptr && err->is_string() ? err->as_string() : std::string();
}

class TwoProcesses : public BackupLibraryTest {
protected:
    std::set<std::string> stored_titles() {
        std::set<std::string> titles;
        std::istringstream rows(query(library / "tarnelo.sqlite", "SELECT title FROM questions"));
        for (std::string t; std::getline(rows, t);) titles.insert(t);
        return titles;
    }
};

// Two writers and a reader side by side: no call answers "database is
// locked" (each waits for the others within the busy time), every save that
// answered success is stored, and none that failed stored anything.
TEST_F(TwoProcesses, WritersAndAReaderWaitForEachOtherAndAnswerTruly) {
    constexpr int saves = 150;
    std::vector<std::string> writer_calls[2];
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < saves; ++i) writer_calls[w].push_back(question_save_call("w" + std::to_string(w) + "-" + std::to_string(i)));
    }
    std::vector<std::string> reader_calls;
    for (int i = 0; i < saves; ++i) {
        reader_calls.push_back(R"({"cmd":"question_list","args":{}})");
        reader_calls.push_back(R"({"cmd":"category_list","args":{}})");
    }
    const std::set<std::string> before = stored_titles();
    BatchProcess first(root(), "writer0", writer_calls[0]);
    BatchProcess second(root(), "writer1", writer_calls[1]);
    BatchProcess reader(root(), "reader", reader_calls);

    std::set<std::string> saved = before;
    std::vector<std::string> failures;
    for (int w = 0; w < 2; ++w) {
        auto answers = (w == 0 ? first : second).answers();
        ASSERT_EQ(answers.size(), writer_calls[w].size());
        for (int i = 0; i < saves; ++i) {
            const std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
            if (const json::Value* ok = answers[i].find("ok")) {
                EXPECT_EQ(ok->find("title")->as_string(), title);
                saved.insert(title);
            } else {
                failures.push_back(title + ": " + error_text(answers[i]));
            }
        }
    }
    for (const auto& answer : reader.answers()) {
        if (answer.find("ok") == nullptr) failures.push_back("reader: " + error_text(answer));
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    EXPECT_EQ(stored_titles(), saved);
}

}  // namespace
}  // namespace tarnelo::backup_testing
