// Test support: work done in a child process forked from the test, so that
// a hang, a crash or a limit set for it (memory, file size, another user)
// stays with the child.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace tarnelo::testing {

// Runs `work` in a child process and answers the text it answers, or, when
// it gave none: "<hung>" when it did not end within `limit` (it is killed),
// "<ended by signal N>" or "<ended with code N>".
inline std::string in_child(const std::function<std::string()>& work,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    int channel[2];
    if (::pipe(channel) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Nothing may leave the child but its answer: an exception would
        // go on to run the rest of the tests in it.
        std::string answer;
        try {
            answer = work();
        } catch (const std::exception& e) {
            answer = std::string("<threw ") + e.what() + ">";
        } catch (...) {
            answer = "<threw>";
        }
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::write(channel[1], answer.data() + done, answer.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    bool hung = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{channel[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            hung = true;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(channel[0], buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (hung) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (hung) return "<hung>";
    if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
    if (WEXITSTATUS(status) != 0) return "<ended with code " + std::to_string(WEXITSTATUS(status)) + ">";
    return answer;
}

}  // namespace tarnelo::testing
