// An X server for a whole test program: the one in $DISPLAY if it answers, else an Xvfb
// of its own, started on a free display and stopped at the end. Tests that need one skip
// when neither is there.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nym_test {

class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
            if ((keeper_ = XOpenDisplay(nullptr)) != nullptr) {
                available_ = true;
                return;
            }
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        ssize_t got = 0;
        while (got < 15) {
            const ssize_t n = read(fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n') break;
            got += n;
        }
        close(fds[0]);
        if (got == 0) return;
        setenv("DISPLAY",
               (std::string(":") + std::string(number, static_cast<size_t>(got))).c_str(), 1);
        available_ = true;
    }
    void TearDown() override {
        if (keeper_ != nullptr) XCloseDisplay(keeper_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    static bool available() { return available_; }

private:
    static inline bool available_ = false;
    pid_t pid_ = -1;
    // A server started without -noreset (xvfb-run's) resets whenever its last client
    // leaves, and refuses connections meanwhile; one connection held open for the whole
    // program keeps it from doing so between tests.
    Display* keeper_ = nullptr;
};

}  // namespace nym_test
