// The editor's X11 window on a real X server (the one in $DISPLAY, or an Xvfb the test
// starts; skipped with neither), driven by synthetic events sent to its window as a host's
// toolkit would pass them on: focus changes around a click on a value box, keys typed into
// it, Shift+Tab, and the arrow keys on a handle.
#include <gtest/gtest.h>

// The editor's headers before X11's, whose macros (None) would clash with its names.
#include "editor/x11_window.h"
#include "editor_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "x_server.h"

namespace {

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new nym_test::XServer);

using editor_test::RecordingHost;
using nym_editor::X11EditorWindow;

constexpr int32_t kMfFreq = 7, kMfLevel = 8;

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nym_test::XServer::available()) GTEST_SKIP() << "no X server and no Xvfb to start";
        ASSERT_NE(x_.display(), nullptr);
        parent_ = x_.make_parent();
        nym_editor::WindowOptions options;
        options.sample_rate = 48000.0;
        options.host_scale = 1.0;
        window_ = X11EditorWindow::open(parent_, host_, options);
        ASSERT_NE(window_, nullptr);
        pump();
    }
    void TearDown() override {
        window_.reset();
        if (parent_ != 0) x_.destroy(parent_);
    }

    void pump() {
        XSync(x_.display(), False);
        for (int i = 0; i < 4; ++i) {
            window_->idle();
            usleep(2000);
        }
    }
    ::Window w() const { return window_->window(); }
    nym_editor::Editor& editor() { return window_->editor(); }

    void send(XEvent& e) {
        XSendEvent(x_.display(), w(), False, NoEventMask, &e);
        XFlush(x_.display());
    }
    void button(int type, int x, int y) {
        XEvent e{};
        e.xbutton = {type, 0, True, x_.display(), w(), DefaultRootWindow(x_.display()), None,
                     time_ += 1000, x, y, x, y, type == ButtonPress ? 0u : Button1Mask, Button1, True};
        send(e);
    }
    void click_field(int32_t index) {
        const nym_editor::Rect& r = editor().layout().fields[index];
        const int x = static_cast<int>(r.x + 0.5 * r.width), y = static_cast<int>(r.y + 0.5 * r.height);
        button(ButtonPress, x, y);
        button(ButtonRelease, x, y);
    }
    void move_to(int x, int y) {
        XEvent e{};
        e.xmotion = {MotionNotify, 0, True, x_.display(), w(), DefaultRootWindow(x_.display()),
                     None, ++time_, x, y, x, y, 0, 0, True};
        send(e);
    }
    void focus_out(int mode, int detail) {
        XEvent e{};
        e.xfocus = {FocusOut, 0, True, x_.display(), w(), mode, detail};
        send(e);
    }
    void key(KeySym sym, unsigned state = 0) {
        XEvent e{};
        const unsigned code = XKeysymToKeycode(x_.display(), sym);
        e.xkey = {KeyPress, 0, True, x_.display(), w(), DefaultRootWindow(x_.display()), None,
                  ++time_, 1, 1, 1, 1, state, code, True};
        send(e);
    }

    nym_test::XClient x_;
    ::Window parent_ = 0;
    RecordingHost host_;
    std::unique_ptr<X11EditorWindow> window_;
    Time time_ = 1000;
};

// jalv.gtk3 and Ardour pass the focus through their own windows: right after the editor
// takes the keyboard for a value box, a FocusOut about the pointer (or a grab) arrives.
// That one must leave the box open; a real loss of focus takes what was typed.
TEST_F(X11Window, OnlyARealLossOfFocusClosesTheValueBox) {
    struct Case {
        const char* name;
        int mode, detail;
        bool closes;
    };
    const Case cases[] = {
        {"pointer", NotifyNormal, NotifyPointer, false},
        {"pointer root", NotifyNormal, NotifyPointerRoot, false},
        {"no detail", NotifyNormal, NotifyDetailNone, false},
        {"a grab begins", NotifyGrab, NotifyNonlinear, false},
        {"a grab ends", NotifyUngrab, NotifyAncestor, false},
        {"to another window", NotifyNormal, NotifyNonlinear, true},
        {"to the host's window", NotifyNormal, NotifyAncestor, true},
        {"while grabbed", NotifyWhileGrabbed, NotifyNonlinearVirtual, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click_field(kMfLevel);
        pump();
        ASSERT_EQ(editor().focused_field(), kMfLevel);
        focus_out(c.mode, c.detail);
        pump();
        EXPECT_EQ(editor().focused_field(), c.closes ? -1 : kMfLevel);
        if (!c.closes) {
            // The first click was not lost: what is typed now reaches the box.
            key(XK_Escape);
            pump();
        }
        EXPECT_EQ(editor().focused_field(), -1);
    }
    // The whole story, as a user in jalv types a level.
    host_.events.clear();
    click_field(kMfLevel);
    focus_out(NotifyNormal, NotifyPointer);
    key(XK_minus);
    key(XK_3);
    key(XK_Return);
    pump();
    EXPECT_EQ(host_.last(kMfLevel), -3.0);
    // Typed, then the focus really goes: the text is taken.
    click_field(kMfLevel);
    key(XK_4);
    focus_out(NotifyNormal, NotifyNonlinear);
    pump();
    EXPECT_EQ(host_.last(kMfLevel), 4.0);
    EXPECT_EQ(editor().focused_field(), -1);
}

TEST_F(X11Window, ShiftTabGoesBackAndTheArrowsNudgeTheHandle) {
    click_field(kMfLevel);
    key(XK_ISO_Left_Tab, ShiftMask);
    pump();
    EXPECT_EQ(editor().focused_field(), kMfFreq);
    key(XK_Tab);
    pump();
    EXPECT_EQ(editor().focused_field(), kMfLevel);
    key(XK_Escape);
    pump();

    double hx, hy;
    editor().handle_position(2, hx, hy);
    move_to(static_cast<int>(hx), static_cast<int>(hy));
    key(XK_Right);
    key(XK_Up, ShiftMask);
    pump();
    EXPECT_NEAR(host_.last(kMfFreq), 1030.0, 1e-9);
    EXPECT_NEAR(host_.last(kMfLevel), 0.05, 1e-12);
}

// After frames that paint only what changed (a band moved, the readout shown), the window
// shows what a whole frame of the editor shows: what was painted reached the screen, and
// what was not stayed as it was.
TEST_F(X11Window, TheWindowShowsWhatAWholeFrameShows) {
    editor().set_value(kMfLevel, 9.0);
    pump();
    double hx, hy;
    editor().handle_position(2, hx, hy);
    move_to(static_cast<int>(hx), static_cast<int>(hy));
    pump();
    editor().set_value(kMfFreq, 3000.0);
    pump();
    const int width = editor().pixel_width(), height = editor().pixel_height();
    XImage* shown = XGetImage(x_.display(), w(), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(whole);
    editor().draw(cr);  // another target: the whole editor
    cairo_destroy(cr);
    cairo_surface_flush(whole);
    const unsigned char* data = cairo_image_surface_get_data(whole);
    const int stride = cairo_image_surface_get_stride(whole);
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t want;
            std::memcpy(&want, data + y * stride + 4 * x, sizeof want);
            if ((XGetPixel(shown, x, y) & 0xffffff) != (want & 0xffffff) && differing++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << first_x << ", " << first_y;
    cairo_surface_destroy(whole);
    XDestroyImage(shown);
}

// The analyser's menu, opened by a click on its triangle, takes the keyboard as a value box
// does (and keeps it through the host's FocusOut about the pointer): the arrows choose,
// Return takes, Escape closes.
TEST_F(X11Window, TheAnalysersMenuTakesTheKeys) {
    const nym_editor::Rect& r = editor().layout().analyser;
    const int x = static_cast<int>(r.right() - 5.0), y = static_cast<int>(r.y + 0.5 * r.height);
    button(ButtonPress, x, y);
    button(ButtonRelease, x, y);
    pump();
    ASSERT_TRUE(editor().analyser_menu_open());
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.display(), &focus, &revert);
    EXPECT_EQ(focus, w());
    focus_out(NotifyNormal, NotifyPointer);
    key(XK_Down);
    key(XK_Down);
    key(XK_Return);
    pump();
    EXPECT_FALSE(editor().analyser_menu_open());
    EXPECT_EQ(editor().analyser().source(), nym_editor::AnalyserSource::Output);

    button(ButtonPress, x, y);
    button(ButtonRelease, x, y);
    key(XK_Up);
    key(XK_Escape);
    pump();
    EXPECT_FALSE(editor().analyser_menu_open());
    EXPECT_EQ(editor().analyser().source(), nym_editor::AnalyserSource::Output);
    for (const auto& event : host_.events)
        EXPECT_NE(event.kind, editor_test::Event::Perform) << "the analyser is the editor's own setting";
}

}  // namespace
