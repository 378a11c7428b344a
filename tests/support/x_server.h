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
#include <utility>
#include <vector>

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

// The test's own connection, as a host has: parent windows to embed editors in, what is
// inside them, and pointer input sent straight to an editor's window.
class XClient {
public:
    XClient() : display_(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }

    // A mapped top-level window, as a host's editor frame.
    ::Window make_parent() {
        const ::Window w =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1200, 800, 0, 0, 0);
        XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    void destroy(::Window w) {
        XDestroyWindow(display_, w);
        XSync(display_, False);
    }

    std::vector<::Window> children(::Window w) {
        ::Window root, parent, *list = nullptr;
        unsigned n = 0;
        XSync(display_, False);
        std::vector<::Window> out;
        if (XQueryTree(display_, w, &root, &parent, &list, &n) && list != nullptr) {
            out.assign(list, list + n);
            XFree(list);
        }
        return out;
    }

    std::pair<unsigned, unsigned> size_of(::Window w) {
        ::Window root;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        XSync(display_, False);
        XGetGeometry(display_, w, &root, &x, &y, &width, &height, &border, &depth);
        return {width, height};
    }

    // A press of the primary button at (x, y), motion to (x + dx, y + dy) in four steps, and
    // the release there, sent to `w`; the editor sees them at its next pump.
    void drag(::Window w, int x, int y, int dx, int dy) {
        send(w, ButtonPress, x, y, 0, 1000);
        for (int i = 1; i <= 4; ++i)
            send(w, MotionNotify, x + dx * i / 4, y + dy * i / 4, Button1Mask,
                 static_cast<Time>(1000 + 10 * i));
        send(w, ButtonRelease, x + dx, y + dy, Button1Mask, 1100);
    }

private:
    void send(::Window w, int type, int x, int y, unsigned state, Time t) {
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            e.xmotion = {MotionNotify, 0, True, display_, w, DefaultRootWindow(display_),
                         None,         t, x,    y,        x, y,
                         state,        0, True};
        } else {
            e.xbutton = {type, 0, True,  display_, w,   DefaultRootWindow(display_), None, t, x, y,
                         x,    y, state, Button1,  True};
        }
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

    Display* display_;
};

}  // namespace nym_test
