#pragma once
// Kills a writer process at a varying moment of its work, for tests of what a crash leaves on
// disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>

namespace testsupport {

struct KillPoint {
    int writesBefore = 0;                 // completed writes to wait for, after the start
    std::function<bool()> waitFor;        // then, if given, poll until it says true
    std::uint32_t maxSpinSteps = 200000;  // then a random amount of busy work
};

// Forks a child that makes its writer with `makeWriter` and calls it again and again, kills the
// child with SIGKILL at the point `at` describes, and reaps it. Fails if the writer ended on its
// own before it could be killed.
inline ::testing::AssertionResult KillWriterMidway(
    const std::function<std::function<void()>()>& makeWriter, const KillPoint& at,
    std::mt19937& rng) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return ::testing::AssertionFailure() << "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::function<void()> writeOnce = makeWriter();
        // One byte when started, one after each completed write; a vanished parent closes the
        // pipe and the next byte ends this process.
        const char c = 'w';
        if (::write(pipeFds[1], &c, 1) != 1) ::_exit(1);
        for (int i = 0; i < 100000; ++i) {
            writeOnce();
            if (::write(pipeFds[1], &c, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    bool alive = true;
    for (int got = 0; got < at.writesBefore + 1 && alive;) {
        char c;
        const ssize_t n = ::read(pipeFds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        alive = n == 1;
        ++got;
    }
    for (int polls = 0; at.waitFor && alive && polls < 1000000; ++polls)
        if (at.waitFor()) break;
    volatile std::uint64_t work = 0;
    for (std::uint32_t i = 0, steps = rng() % at.maxSpinSteps; i < steps; ++i) work = work + i;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    if (!alive) return ::testing::AssertionFailure() << "the writer ended early";
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        return ::testing::AssertionFailure() << "the writer was not killed";
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
