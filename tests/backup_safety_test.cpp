// The restore never loses the library: a failure at any step of the
// replacement leaves it exactly as it was, and a kill at any point leaves
// either the old or the new library once recovered, never a mix.
#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

#include "backup_test_support.h"
#include "base/error.h"
#include "files/backup.h"
#include "storage/restore_journal.h"

namespace tarnelo::backup_testing {
namespace {

// Breaks a restore at each step of its replacement in turn and compares the library with snapshots
// taken beforehand. counting_hook is called with each step's name and shares these globals with
// the tests: it counts in steps_run and acts when the count equals fail_at, by returning
// fail_errno or by ending the process. A test therefore resets steps_run before a restore. The
// loops have no fixed number of steps; they raise the index until a restore gets through
// untouched.
int fail_at = -1;
int fail_errno = ENOSPC;
int steps_run = 0;
bool kill_instead = false;
std::vector<std::string> steps_seen;

// Answers 0 to let the step go on, or an errno that the restore treats as the step's failure. With
// kill_instead set, "clean" is counted too, so a kill after the commit is also tried.
int counting_hook(const std::string& step) {
    if (step == "clean" && !kill_instead) return 0;  // after the commit nothing can fail the restore
    steps_seen.push_back(step);
    // Compares before counting, so fail_at is zero-based and -1 matches no step.
    if (steps_run++ == fail_at) {
        // _exit runs no destructors or exit handlers, so the restore cannot tidy up, much as in a
        // real kill. Status 86 sets this apart from the child's own 0 and 1.
        if (kill_instead) ::_exit(86);
        return fail_errno;
    }
    return 0;
}

class RestoreSafety : public BackupLibraryTest {
protected:
    void SetUp() override {
        BackupLibraryTest::SetUp();
        // Exported and recorded before the changes below, so restoring this archive must bring
        // back new_state; "new" means after the restore, although its content is the older.
        new_archive = export_backup();
        new_state = snapshot(library);
        // The live library moves on after the backup.
        add_question("written after the backup");
        fs::remove_all(library / "assets/images/old");
        spit(library / "assets/boards/later.json", "later");
        spit(library / "assets/thumbs/later.png", "later");
        old_state = snapshot(library);
        old_archive = export_backup();
        // Were the two states equal, no test here could tell a rollback from a completed restore.
        ASSERT_NE(old_state, new_state);
    }
    void TearDown() override {
        // The hook is not tied to this fixture, so it must be removed before another test
        // restores.
        set_replace_step_hook(nullptr);
        BackupLibraryTest::TearDown();
    }

    fs::path new_archive, old_archive;
    std::map<std::string, std::string> new_state, old_state;
};

TEST_F(RestoreSafety, AFailureAtEveryStepLeavesTheLibraryAsItWas) {
    set_replace_step_hook(&counting_hook);
    for (fail_at = 0;; ++fail_at) {
        steps_run = 0;
        steps_seen.clear();
        auto restored = restore(new_archive);
        // The restore ended before reaching step fail_at, so nothing was made to fail. With ten
        // steps, indexes 0 to 9 each fail one, and at 10 the count stays at 10 and the loop ends.
        if (steps_run <= fail_at) {
            ASSERT_TRUE(restored.ok) << restored.json;
            break;
        }
        const std::string step = steps_seen[static_cast<std::size_t>(fail_at)];
        EXPECT_EQ(restored.error(), os_error_text(ENOSPC)) << step;
        EXPECT_EQ(snapshot(library), old_state) << "after a failure at " << step;
        expect_no_leftovers();
    }
    // Every kind of step was tried.
    for (std::string step : {"stage tarnelo.sqlite", "stage assets/images", "prepare", "journal", "park tarnelo.sqlite",
                             "place tarnelo.sqlite", "park assets/thumbs", "place assets/thumbs", "finish", "commit"}) {
        // steps_seen is cleared each round, so it now holds the names from the final, undisturbed
        // restore.
        EXPECT_NE(std::find(steps_seen.begin(), steps_seen.end(), step), steps_seen.end()) << step;
    }
    EXPECT_EQ(snapshot(library), new_state);
    expect_no_leftovers();
}

TEST_F(RestoreSafety, AKillAtEveryStepLeavesTheOldOrTheNewLibrary) {
    bool saw_old = false, saw_new = false;
    for (int at = 0;; ++at) {
        // The child sets the hook and counters in its own copy of memory; the parent's restores
        // and commands run without a hook.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            fail_at = at;
            kill_instead = true;
            steps_run = 0;
            set_replace_step_hook(&counting_hook);
            const bool ok = restore(new_archive).ok;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit 0 means the index lay past the last step, so the restore completed.
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(snapshot(library), new_state);
            break;
        }
        ASSERT_EQ(WEXITSTATUS(status), 86) << "the restore failed at step " << at;
        // The next command that opens the library settles the interrupted work.
        ASSERT_TRUE(tarnelo::testing::call("category_list").ok);
        const auto state = snapshot(library);
        const bool is_old = state == old_state, is_new = state == new_state;
        EXPECT_TRUE(is_old || is_new) << "a mixed library after a kill at step " << at << ":\n" << describe(state);
        EXPECT_FALSE(fs::exists(library / ".tarnelo-restore"));
        // Both outcomes must turn up over the rounds, or the kills would have covered one side of
        // the commit alone.
        saw_old = saw_old || is_old;
        saw_new = saw_new || is_new;
        // A killed command cannot remove its work folder; start the next
        // round from the old library.
        for (const auto& e : fs::directory_iterator(library / "imports")) fs::remove_all(e.path());
        // Without this, later rounds would start from new_state, and an untouched library would
        // pass for a restored one.
        if (is_new) {
            auto back = restore(old_archive);
            ASSERT_TRUE(back.ok) << back.json;
            ASSERT_EQ(snapshot(library), old_state);
        }
    }
    EXPECT_TRUE(saw_old);
    EXPECT_TRUE(saw_new);
}

// EXDEV is what rename reports between file systems; here it is simulated for the staging steps.
int cross_device_hook(const std::string& step) { return step.starts_with("stage ") ? EXDEV : 0; }

TEST_F(RestoreSafety, StagingAcrossFileSystemsCopiesInstead) {
    set_replace_step_hook(&cross_device_hook);
    auto restored = restore(new_archive);
    ASSERT_TRUE(restored.ok) << restored.json;
    EXPECT_EQ(snapshot(library), new_state);
    expect_no_leftovers();
}

TEST_F(RestoreSafety, ARefusedArchiveNeverReachesTheReplacement) {
    set_replace_step_hook(&counting_hook);
    steps_run = 0;
    // Other tests move fail_at; -1 leaves the hook merely counting.
    fail_at = -1;
    spit(root() / "bad.zip", "not an archive");
    EXPECT_TRUE(restore(root() / "bad.zip").error().starts_with("invalid Zip archive: "));
    EXPECT_EQ(steps_run, 0);
    EXPECT_EQ(snapshot(library), old_state);
}

}  // namespace
}  // namespace tarnelo::backup_testing
