/*
 * Keeps a sliding minute of ends: at 0, 30 and 59 s, the third answers false.
 */
#include "shell/page_ends.h"

namespace tarnelo::shell {

bool PageEnds::ended(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= span) ends_.pop_front();
    ends_.push_back(now);
    return ends_.size() < most_ends;
}

}  // namespace tarnelo::shell
