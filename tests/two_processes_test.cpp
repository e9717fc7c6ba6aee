// Two copies of the program on one library: commands of one process wait for
// the other's work within the busy time instead of failing at once or
// breaking it, and a restore is never undone or mixed by another process.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "backup_test_support.h"
#include "storage/restore_journal.h"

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

// The titles of the questions stored in `library`.
std::set<std::string> stored_titles(const fs::path& library) {
    std::set<std::string> titles;
    std::istringstream rows(query(library / "tarnelo.sqlite", "SELECT title FROM questions"));
    for (std::string t; std::getline(rows, t);) titles.insert(t);
    return titles;
}

class TwoProcesses : public BackupLibraryTest {};

// Two writers and a reader side by side: no call answers "database is
// locked" (each waits for the others within the busy time), every save that
// answered success is stored, and none that failed stored anything.
TEST_F(TwoProcesses, WritersAndAReaderWaitForEachOtherAndAnswerTruly) {
    constexpr int saves = 150;
    std::vector<std::string> writer_calls[2];
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < saves; ++i)
            writer_calls[w].push_back(question_save_call("w" + std::to_string(w) + "-" + std::to_string(i)));
    }
    std::vector<std::string> reader_calls;
    for (int i = 0; i < saves; ++i) {
        reader_calls.push_back(R"({"cmd":"question_list","args":{}})");
        reader_calls.push_back(R"({"cmd":"category_list","args":{}})");
    }
    const std::set<std::string> before = stored_titles(library);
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
    EXPECT_EQ(stored_titles(library), saved);
}

// A restore in a process of its own that stops at one step of its swap,
// holding the library, until it is told to go on (or killed).
class PausedRestore {
public:
    PausedRestore(const fs::path& archive, std::string step) {
        int stopped[2], resume[2];
        EXPECT_EQ(::pipe(stopped), 0);
        EXPECT_EQ(::pipe(resume), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stopped[0]);
            ::close(resume[1]);
            pause_step = std::move(step);
            stopped_fd = stopped[1];
            resume_fd = resume[0];
            set_replace_step_hook(&pause_at_step);
            const bool ok = testing::call("restore_data_backup", arg("sourcePath", archive.string())).ok;
            ::_exit(ok ? 0 : 1);
        }
        ::close(stopped[1]);
        ::close(resume[0]);
        stopped_ = stopped[0];
        resume_ = resume[1];
        char byte = 0;
        reached_ = ::read(stopped_, &byte, 1) == 1;
    }
    PausedRestore(const PausedRestore&) = delete;
    PausedRestore& operator=(const PausedRestore&) = delete;
    ~PausedRestore() {
        if (pid_ > 0) finish();
        ::close(stopped_);
        ::close(resume_);
    }

    // Whether the restore reached its step.
    bool reached() const { return reached_; }
    // Lets the restore go on; answers whether it succeeded.
    bool finish() {
        (void)::write(resume_, "g", 1);
        return wait() == 0;
    }
    // Kills the restore where it stands.
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    static inline std::string pause_step;
    static inline int stopped_fd = -1;
    static inline int resume_fd = -1;
    static int pause_at_step(const std::string& step) {
        if (step == pause_step) {
            char byte = 0;
            (void)::write(stopped_fd, "s", 1);
            (void)::read(resume_fd, &byte, 1);
        }
        return 0;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int stopped_ = -1, resume_ = -1;
    bool reached_ = false;
};

class RestoreAgainstAnotherProcess : public BackedUpLibraryTest {
protected:
    void SetUp() override {
        BackedUpLibraryTest::SetUp();
        old_titles = stored_titles(library);
        new_titles = old_titles;
        new_titles.erase("written after the backup");
    }

    // The titles that a question_list answer lists.
    static std::set<std::string> titles_of(const json::Value& envelope) {
        std::set<std::string> titles;
        if (const json::Value* ok = envelope.find("ok"); ok != nullptr && ok->is_array()) {
            for (const auto& q : ok->as_array()) titles.insert(q.find("title")->as_string());
        }
        return titles;
    }

    std::set<std::string> new_titles, old_titles;
};

// Another process's command meets the restore at a step of its swap: it
// waits for the restore, which goes on untouched and succeeds, and then
// answers from the restored library.
TEST_F(RestoreAgainstAnotherProcess, ACommandWaitsForARunningRestore) {
    for (const std::string step : {"stage tarnelo.sqlite", "park assets/images", "place assets/boards", "commit"}) {
        SCOPED_TRACE(step);
        PausedRestore restore(new_archive, step);
        ASSERT_TRUE(restore.reached());
        BatchProcess reader(root(), "reader", {R"({"cmd":"question_list","args":{}})"});
        // Time for the reader to reach the library, which it must not touch.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(restore.finish());
        const auto answers = reader.answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(titles_of(answers[0]), new_titles) << json::to_string(answers[0]);
        EXPECT_EQ(snapshot(library), new_state);
        expect_no_leftovers();
        ASSERT_TRUE(this->restore(old_archive).ok);
        ASSERT_EQ(snapshot(library), old_state);
    }
}

// A restore that holds the library beyond the busy time: the other
// process's command answers "database is locked" and changes nothing.
TEST_F(RestoreAgainstAnotherProcess, ACommandAnswersDatabaseIsLockedAfterTheBusyTime) {
    PausedRestore restore(new_archive, "park tarnelo.sqlite");
    ASSERT_TRUE(restore.reached());
    BatchProcess writer(root(), "writer", {question_save_call("while restoring")});
    const auto answers = writer.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(error_text(answers[0]), "database is locked");
    EXPECT_TRUE(restore.finish());
    EXPECT_EQ(snapshot(library), new_state);
    EXPECT_EQ(stored_titles(library), new_titles);
}

// Restores back and forth while another process lists the questions: every
// restore succeeds and leaves the archive's library, and every listing
// shows one whole library, never a mix.
TEST_F(RestoreAgainstAnotherProcess, RestoresAndListingsSideBySide) {
    std::vector<std::string> listings(200, R"({"cmd":"question_list","args":{}})");
    BatchProcess reader(root(), "reader", listings);
    for (int round = 0; round < 10; ++round) {
        const bool to_new = round % 2 == 0;
        auto restored = restore(to_new ? new_archive : old_archive);
        ASSERT_TRUE(restored.ok) << round << ": " << restored.json;
        EXPECT_EQ(snapshot(library), to_new ? new_state : old_state) << round;
    }
    for (const auto& answer : reader.answers()) {
        const std::set<std::string> titles = titles_of(answer);
        EXPECT_TRUE(titles == old_titles || titles == new_titles) << json::to_string(answer);
    }
    expect_no_leftovers();
}

// A restore killed while it runs leaves its work folder and staging behind;
// the next command of any process, finding no restore running, settles both.
TEST_F(RestoreAgainstAnotherProcess, AKilledRestoreLeavesNoWorkFolderBehind) {
    for (const std::string step : {"stage", "park assets/images"}) {
        SCOPED_TRACE(step);
        {
            PausedRestore restore(new_archive, step);
            ASSERT_TRUE(restore.reached());
            restore.kill();
        }
        ASSERT_FALSE(fs::is_empty(library / "imports"));
        BatchProcess reader(root(), "reader", {R"({"cmd":"category_list","args":{}})"});
        const auto answers = reader.answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_NE(answers[0].find("ok"), nullptr) << json::to_string(answers[0]);
        expect_no_leftovers();
        EXPECT_EQ(snapshot(library), old_state);
    }
}

}  // namespace
}  // namespace tarnelo::backup_testing
