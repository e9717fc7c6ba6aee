// The window loads its page again after the page's process ended, unless it
// ended three times within a minute.
#include <gtest/gtest.h>

#include <vector>

#include "shell/page_ends.h"

namespace tarnelo::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The answers to ends at the given times (from one start), in order.
std::vector<bool> answers(PageEnds& ends, const std::vector<milliseconds>& times) {
    const PageEnds::Clock::time_point start{};
    std::vector<bool> out;
    // All ends go to the same object in order, so each answer depends on the ones before it. The
    // times are made up, so no test has to wait. The 1000 seconds keep a look back of one minute
    // from the first end above the clock's zero.
    for (milliseconds t : times) out.push_back(ends.ended(start + seconds(1000) + t));
    return out;
}

TEST(ShellPageEnds, ReloadsUntilTheThirdEndWithinAMinute) {
    struct Case {
        const char* what;
        std::vector<milliseconds> times;
        std::vector<bool> reloads;
    };
    // The limit runs from the first to the third end: 59,999 ms apart stops the reloading, exactly
    // 60 s apart does not.
    const std::vector<Case> cases = {
        {"one end", {milliseconds(0)}, {true}},
        {"three ends at once", {milliseconds(0), milliseconds(1), milliseconds(2)}, {true, true, false}},
        {"the third just within the minute", {milliseconds(0), seconds(30), milliseconds(59999)}, {true, true, false}},
        {"the first a minute before the third", {milliseconds(0), seconds(30), seconds(60)}, {true, true, true}},
        {"ends spread out", {seconds(0), seconds(40), seconds(80), seconds(120)}, {true, true, true, true}},
        {"a fourth end within the minute stays stopped",
         {seconds(0), seconds(1), seconds(2), seconds(3)},
         {true, true, false, false}},
    };
    for (const Case& c : cases) {
        // Ends are remembered between calls, so a shared object would carry one case's ends into
        // the next.
        PageEnds ends;
        EXPECT_EQ(answers(ends, c.times), c.reloads) << c.what;
    }
}

TEST(ShellPageEnds, AskingForThePageAgainStartsAfresh) {
    PageEnds ends;
    EXPECT_EQ(answers(ends, {seconds(0), seconds(1), seconds(2)}), (std::vector<bool>{true, true, false}));
    // Without this, the end at 3 s would follow those at 1 s and 2 s and be refused.
    ends.clear();
    EXPECT_EQ(answers(ends, {seconds(3), seconds(4), seconds(5)}), (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace tarnelo::shell
