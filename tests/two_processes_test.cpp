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
// holding the library, until it is told to go on (or killed). With no step
// it runs through. Its answer ("ok" or the rejection's text) is written to
// `answer_file` when one is given.
class PausedRestore {
public:
    PausedRestore(const fs::path& archive, std::string step, const fs::path& answer_file = {}) {
        int stopped[2], resume[2];
        EXPECT_EQ(::pipe(stopped), 0);
        EXPECT_EQ(::pipe(resume), 0);
        const bool pauses = !step.empty();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stopped[0]);
            ::close(resume[1]);
            pause_step = std::move(step);
            stopped_fd = stopped[1];
            resume_fd = resume[0];
            set_replace_step_hook(&pause_at_step);
            const auto restored = testing::call("restore_data_backup", arg("sourcePath", archive.string()));
            if (!answer_file.empty()) spit(answer_file, restored.ok ? "ok" : restored.error());
            ::_exit(restored.ok ? 0 : 1);
        }
        ::close(stopped[1]);
        ::close(resume[0]);
        stopped_ = stopped[0];
        resume_ = resume[1];
        char byte = 0;
        pauses_ = pauses;
        reached_ = !pauses || ::read(stopped_, &byte, 1) == 1;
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
        if (pauses_) (void)::write(resume_, "g", 1);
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
    bool pauses_ = true;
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

// The library's folder renamed while a restore in another process holds
// it, at each moment of the restore, from before it prepares the library to
// after its commit. Until the commit the restore stops with its message,
// naming the folder, and makes nothing at the old path: a command there
// finds no library. The moved folder, opened at its new place, is settled
// whole: the old library, or the restored one when the move came after
// the commit (the restore then answers success).
TEST_F(RestoreAgainstAnotherProcess, AFolderMovedDuringARestoreIsNotMadeAnewWhereItWas) {
    const fs::path moved = root() / "moved" / "TarneloData";
    fs::create_directories(moved.parent_path());
    const std::string stopped = "数据仓库目录在恢复期间被移走或替换，备份未恢复：" + library.string();
    for (const std::string moment : {"library", "unpack", "check", "stage", "prepare", "journal", "park tarnelo.sqlite",
                                     "place assets/images", "finish", "commit", "clean"}) {
        SCOPED_TRACE(moment);
        const fs::path answer_file = root() / "restore-answer";
        fs::remove(answer_file);
        {
            PausedRestore paused(new_archive, moment, answer_file);
            ASSERT_TRUE(paused.reached());
            ASSERT_EQ(::rename(library.c_str(), moved.c_str()), 0);
            paused.finish();
        }
        const bool committed = moment == "clean";
        EXPECT_EQ(slurp(answer_file), committed ? "ok" : stopped);
        EXPECT_FALSE(fs::exists(fs::symlink_status(library)));
        EXPECT_EQ(testing::call("category_list").error(), "数据仓库目录不存在，请重新选择");

        ASSERT_TRUE(testing::call("init_data_library_dir", arg("path", moved.string())).ok);
        const auto state = snapshot(moved);
        EXPECT_EQ(state, committed ? new_state : old_state) << describe(state);
        EXPECT_TRUE(fs::is_empty(moved / "imports"));
        EXPECT_FALSE(fs::exists(moved / ".tarnelo-restore"));

        // Back where it was, holding the old library.
        ASSERT_EQ(::rename(moved.c_str(), library.c_str()), 0);
        ASSERT_TRUE(testing::call("init_data_library_dir", arg("path", library.string())).ok);
        if (committed) {
            ASSERT_TRUE(restore(old_archive).ok);
        }
        ASSERT_EQ(snapshot(library), old_state);
    }
}

// A library of a few hundred pictures restoring a backup of itself while
// its lock file is removed, or another file is renamed over it (as
// synchronising tools replace files), and saves run in another process.
class LockFileUnderARestore : public BackupLibraryTest {
protected:
    static constexpr int pictures = 240;

    void SetUp() override {
        BackupLibraryTest::SetUp();
        for (int k = 0; k < pictures; ++k) {
            const fs::path picture = root() / "picture.png";
            spit(picture, "\x89PNG picture " + std::to_string(k) + std::string(2000, 'p'));
            ASSERT_TRUE(testing::call("import_asset", arg("sourcePath", picture.string())).ok) << k;
        }
        backup = export_backup();
        backup_titles = stored_titles(library);
        backup_assets = asset_rows();
        add_question("written after the backup");
        old_archive = export_backup();
        old_titles = stored_titles(library);
        old_assets = asset_rows();
    }

    std::string asset_rows() const {
        return query(library / "tarnelo.sqlite", "SELECT id, file_path, thumb_path FROM assets ORDER BY id");
    }

    // The asset rows whose file or thumbnail is missing from the library.
    std::vector<std::string> rows_without_files() const {
        std::vector<std::string> missing;
        std::istringstream rows(asset_rows());
        for (std::string row; std::getline(rows, row);) {
            const std::size_t bar = row.find('|'), second = row.find('|', bar + 1);
            for (const std::string& file : {row.substr(bar + 1, second - bar - 1), row.substr(second + 1)}) {
                if (!fs::is_regular_file(library / file)) missing.push_back(file);
            }
        }
        return missing;
    }

    // Waits until a restore's work folder shows in the imports folder.
    bool work_folder_appears() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(library / "imports", ec)) {
                if (entry.path().filename().string().starts_with("restore-")) return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    fs::path backup, old_archive;
    std::set<std::string> backup_titles, old_titles;
    std::string backup_assets, old_assets;
};

// One round: at `moment` of a restore of the backup (a step of its swap,
// or "" for a moment of the unpacking) the lock file is removed or
// replaced, and another process saves questions; the restore goes on
// `head_start` later. Then the library is checked and brought back.
struct LockFileRound {
    std::string moment;
    bool replaced;
    std::chrono::milliseconds head_start;
};

// Whatever moment of the restore the lock file goes, no other process
// settles, removes or writes beside the running restore: the saves wait for
// it (within the busy time). The restore either puts the whole backup in
// place and answers success, or answers that it was called off and leaves
// the old library whole; every save that answered success is stored.
TEST_F(LockFileUnderARestore, NoCommandWorksBesideARunningRestoreWhateverBecomesOfTheLockFile) {
    const fs::path lock_file = library / ".tarnelo-lock";
    const std::string called_off =
        "数据仓库的锁文件在恢复期间被移走或替换，备份未恢复，数据仓库保持原样：" + lock_file.string();
    std::vector<LockFileRound> rounds;
    for (const bool replaced : {false, true}) {
        for (const std::string moment : {"", "stage", "prepare", "journal", "park assets/images", "commit"}) {
            // The saves given time to reach the library, or racing the restore.
            for (const int ms : {300, 0}) rounds.push_back({moment, replaced, std::chrono::milliseconds(ms)});
        }
    }
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        const LockFileRound& r = rounds[round];
        SCOPED_TRACE(std::string(r.replaced ? "replaced" : "removed") + " at " +
                     (r.moment.empty() ? "the unpacking" : r.moment) + ", the saves ahead by " +
                     std::to_string(r.head_start.count()) + " ms");
        const fs::path answer_file = root() / "restore-answer";
        fs::remove(answer_file);
        std::vector<std::string> saves;
        for (int i = 0; i < 20; ++i) {
            saves.push_back(question_save_call(std::to_string(round) + "-" + std::to_string(i)));
        }
        std::vector<json::Value> answers;
        {
            PausedRestore restore(backup, r.moment, answer_file);
            ASSERT_TRUE(restore.reached());
            if (r.moment.empty()) {
                ASSERT_TRUE(work_folder_appears());
            }
            if (r.replaced) {
                spit(root() / "synced-lock", "");
                ASSERT_EQ(::rename((root() / "synced-lock").c_str(), lock_file.c_str()), 0);
            } else {
                ASSERT_TRUE(fs::remove(lock_file));
            }
            BatchProcess saver(root(), "saver", saves);
            std::this_thread::sleep_for(r.head_start);
            restore.finish();
            answers = saver.answers();
        }
        const std::string restored = slurp(answer_file);
        EXPECT_TRUE(restored == "ok" || restored == called_off) << restored;
        std::set<std::string> expected = restored == "ok" ? backup_titles : old_titles;
        ASSERT_EQ(answers.size(), saves.size());
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (const json::Value* ok = answers[i].find("ok")) {
                expected.insert(ok->find("title")->as_string());
            } else {
                EXPECT_EQ(error_text(answers[i]), "database is locked") << i;
            }
        }
        EXPECT_EQ(stored_titles(library), expected);
        EXPECT_EQ(asset_rows(), restored == "ok" ? backup_assets : old_assets);
        EXPECT_EQ(rows_without_files(), std::vector<std::string>());
        expect_no_leftovers();

        auto back = restore(old_archive);
        ASSERT_TRUE(back.ok) << back.json;
        ASSERT_EQ(stored_titles(library), old_titles);
    }
}

}  // namespace
}  // namespace tarnelo::backup_testing
