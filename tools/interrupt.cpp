/*
 * Turns an asynchronous signal into an ordinary C++ exception. The handler stores just the
 * signal's number in one flag shared by the whole process, and stop_if_interrupted throws from
 * normal code once it finds that flag set. Nothing here clears the flag, so later checks throw
 * too.
 */
#include "interrupt.h"

#include "tool_error.h"

#include <cstring>

namespace {

volatile std::sig_atomic_t pending = 0;  // the signal, 0 while none came

void note_interrupt(int signal_number) { pending = signal_number; }

}  // namespace

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard() {
    // Also covers signals left ignored, because the constructor filled every saved_ entry.
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
}

void stop_if_interrupted(const std::string& consequence) {
    const int signal_number = pending;
    if (signal_number != 0)
        throw Interrupted(signal_number, "interrupted by " + std::string(strsignal(signal_number)) + "; " +
                                             consequence);
}
