// When the window loads its page again after the page's web process ended,
// and when it stops doing so. No GTK types here.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tarnelo::shell {

// The recent ends of the page's process. An end is answered with a reload,
// unless it is the third within a minute: then the window stops reloading
// and asks the teacher.
class PageEnds {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t most_ends = 3;
    static constexpr std::chrono::seconds span{60};

    // Records an end at `now` (not earlier than the last one recorded).
    // Answers true when the page is to be loaded again, false when this end
    // is the `most_ends`-th within `span`; the ends stay recorded either way.
    bool ended(Clock::time_point now);

    // Forgets every end: the teacher asked for the page again.
    void clear() { ends_.clear(); }

private:
    std::deque<Clock::time_point> ends_;
};

}  // namespace tarnelo::shell
