// The signals that end a render (SIGINT, SIGTERM, SIGHUP): while an InterruptGuard
// lives, they are noted instead of killing the program, so that the work in hand stops
// at the next check and cleans up; main() then raises the signal again (Interrupted in
// tool_error.h), and the program ends by it. A signal ignored when the guard is made
// (SIGHUP under nohup) stays ignored.
#pragma once

#include <array>
#include <csignal>
#include <string>

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> saved_{};
};

// Throws Interrupted when a signal has come: "interrupted by <signal>; <consequence>".
void stop_if_interrupted(const std::string& consequence);
