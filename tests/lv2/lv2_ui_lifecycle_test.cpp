// The LV2 UI module loaded as a host loads it, on a real X server (the one in $DISPLAY, or
// an Xvfb the test starts): opened inside a parent window and closed a hundred times in
// one process, several open at once, and a parent that goes away first. Under
// AddressSanitizer (scripts/ci/55-editor.sh) the same runs also check for leaks and
// misuse of memory. A drag sent to the window must come back as port writes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "lv2_test_support.h"
#include "x_server.h"

namespace {

using namespace lv2_test;

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new nym_test::XServer);

// URIs mapped to small numbers, as a host's urid:map does.
struct UridMap {
    // A URI's id is its position plus one, because LV2 reserves 0 for "not mapped". The first URI
    // asked for gets 1, the next new one 2, and asking for the first again gives 1.
    std::vector<std::string> uris;
    // The handle is this object's own address, so a copy of a UridMap would still fill the
    // original.
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<UridMap*>(h);
                         for (size_t i = 0; i < self->uris.size(); ++i)
                             if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                         self->uris.push_back(uri);
                         return static_cast<LV2_URID>(self->uris.size());
                     }};
};

// What a UI sends back to its host, in order of arrival. One object serves as both the write
// controller and the resize handle, so it has to outlive the UI it was opened with.
struct Writes {
    std::vector<std::pair<uint32_t, float>> values;
    std::vector<std::pair<int, int>> sizes;
};

void write_port(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                const void* buffer) {
    // Format 0 is LV2's plain float control value; events of another format or size are dropped.
    if (format != 0 || size != sizeof(float)) return;
    static_cast<Writes*>(controller)->values.push_back({port, *static_cast<const float*>(buffer)});
}

// Records the request and reports success (0) without resizing the parent, so the tests can
// compare what was asked for.
int host_resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Writes*>(handle)->sizes.push_back({width, height});
    return 0;
}

// The count includes "." and ".." and the descriptor opendir itself holds. These are the same at
// each call, so only the difference between two counts means anything.
int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the display is opened, which is why TearDown has to
        // allow for a null display_.
        if (!nym_test::XServer::available()) GTEST_SKIP() << "no X server and no Xvfb to start";
        // Loaded once and kept, as hosts keep a UI module: the C++ runtime the module
        // carries makes a buffer when loaded that no unload gives back.
        static void* const module = dlopen(NYM_LV2_UI_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        module_ = module;
        ASSERT_NE(module_, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
            dlsym(module_, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor_ = entry(0);
        ASSERT_NE(descriptor_, nullptr);
        // A null descriptor ends the host's walk over the indices, so the module must offer
        // exactly one UI.
        EXPECT_EQ(entry(1), nullptr);
        EXPECT_STREQ(descriptor_->URI, "urn:kx:nym3bandeq#ui");
        idle_ = static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle_, nullptr);

        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        parent_ = make_parent();
        scale_ = 1.0f;
        rate_ = 48000.0f;
    }
    void TearDown() override {
        // Closing the connection also destroys the windows made on it, so parent_ needs no
        // XDestroyWindow of its own.
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Window make_parent() {
        const Window w =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 600, 0, 0, 0);
        XMapWindow(display_, w);
        // Waits until the server has handled the creation. The UI is given just the window's id,
        // which must already exist when it is used from another connection.
        XSync(display_, False);
        return w;
    }

    // Opens a UI the way a host does. The structures behind the features are members, so they stay
    // alive after this returns, but each call refills the same ones and they describe the latest
    // open. The features array itself lives for the length of the instantiate call.
    LV2UI_Handle open(Window parent, Writes& writes, LV2UI_Widget& widget) {
        // The parent feature carries the window id itself in its data pointer, not the address of
        // a variable holding it.
        parent_feature_ = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        resize_ = {&writes, host_resize};
        resize_feature_ = {LV2_UI__resize, &resize_};
        map_feature_ = {LV2_URID__map, &urids_.map};
        LV2_URID f = urids_.map.map(urids_.map.handle, LV2_ATOM__Float);
        // An option points at its value, so scale_ and rate_ must stay in place while a UI may
        // read them.
        options_[0] = {
            LV2_OPTIONS_INSTANCE, 0, urids_.map.map(urids_.map.handle, LV2_UI__scaleFactor),
            sizeof(float),        f, &scale_};
        options_[1] = {
            LV2_OPTIONS_INSTANCE, 0, urids_.map.map(urids_.map.handle, LV2_PARAMETERS__sampleRate),
            sizeof(float),        f, &rate_};
        // An option with key 0 and a null value ends the array.
        options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        options_feature_ = {LV2_OPTIONS__options, options_};
        const LV2_Feature* features[] = {&parent_feature_, &resize_feature_, &map_feature_,
                                         &options_feature_, nullptr};
        // Cleared first, so that a widget found non-null afterwards was set by instantiate.
        widget = nullptr;
        return descriptor_->instantiate(descriptor_, kUri, "/nonexistent/", write_port, &writes,
                                        &widget, features);
    }

    unsigned children(Window w) {
        Window root, parent, *list = nullptr;
        unsigned n = 0;
        XSync(display_, False);
        // Xlib allocates the list and the caller frees it; a window without children gives a null
        // list and a count of 0.
        if (XQueryTree(display_, w, &root, &parent, &list, &n) && list != nullptr) XFree(list);
        return n;
    }

    // For button events, state holds the buttons as they were just before the event, so a press of
    // Button1 passes 0 and its release passes Button1Mask. Motion ignores the button argument.
    void send_button(Window w, int type, int x, int y, unsigned button, unsigned state, Time t) {
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            e.xmotion = {MotionNotify, 0, True, display_, w, DefaultRootWindow(display_),
                         None,         t, x,    y,        x, y,
                         state,        0, True};
        } else {
            e.xbutton = {type, 0, True,  display_, w,   DefaultRootWindow(display_), None, t, x, y,
                         x,    y, state, button,   True};
        }
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected. The flush sends it out now rather than
        // with some later request.
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

    // Runs the UI's idle call as a host's timer would, with 2 ms between turns for events to
    // arrive. An idle result other than 0 fails the test, but the ASSERT leaves this helper alone
    // and the calling test carries on.
    void pump(LV2UI_Handle ui, int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(idle_->idle(ui), 0);
            usleep(2000);
        }
    }

    void* module_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    Display* display_ = nullptr;
    Window parent_ = 0;
    UridMap urids_;
    float scale_, rate_;
    LV2_Feature parent_feature_, resize_feature_, map_feature_, options_feature_;
    LV2UI_Resize resize_;
    LV2_Options_Option options_[3];
};

TEST_F(Lv2Ui, OpensAndClosesAHundredTimesLeavingNothingBehind) {
    // The baseline is taken after the first round, so descriptors opened once and kept for the
    // process are part of it. A descriptor lost in each of the other 99 rounds would show as
    // growth.
    int descriptors = -1;
    for (int i = 0; i < 100; ++i) {
        Writes writes;
        LV2UI_Widget widget;
        LV2UI_Handle ui = open(parent_, writes, widget);
        ASSERT_NE(ui, nullptr) << "round " << i;
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(children(parent_), 1u);
        // Runs through 0 to 19 again and again, so round 27 sends 7.
        const float level = static_cast<float>(i % 20);
        descriptor_->port_event(ui, (kFirstControlPort + 8), sizeof level, 0, &level);
        pump(ui, 3);
        ASSERT_FALSE(writes.sizes.empty());
        // The first size asked for must be the unscaled default, since open passes a scale factor
        // of 1.
        EXPECT_EQ(writes.sizes.front(),
                  std::make_pair(nym_editor::kDefaultWidth, nym_editor::kDefaultHeight));
        descriptor_->cleanup(ui);
        // The count follows cleanup at once, so cleanup must have removed the window from the
        // server by the time it returns.
        EXPECT_EQ(children(parent_), 0u);
        if (i == 0) descriptors = open_descriptors();
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Lv2Ui, SeveralOpenAtOnceEachInItsParent) {
    const Window second = make_parent();
    Writes a, b;
    LV2UI_Widget wa, wb;
    LV2UI_Handle ua = open(parent_, a, wa);
    LV2UI_Handle ub = open(second, b, wb);
    ASSERT_NE(ua, nullptr);
    ASSERT_NE(ub, nullptr);
    EXPECT_NE(wa, wb);
    pump(ua, 2);
    pump(ub, 2);
    EXPECT_EQ(children(parent_), 1u);
    EXPECT_EQ(children(second), 1u);
    descriptor_->cleanup(ua);
    // The second UI must keep idling after the first has closed, which would fail if closing one
    // tore down something both use.
    pump(ub, 2);
    descriptor_->cleanup(ub);
    XDestroyWindow(display_, second);
}

TEST_F(Lv2Ui, ADragOnTheWindowWritesTheBandsPorts) {
    Writes writes;
    LV2UI_Widget widget;
    LV2UI_Handle ui = open(parent_, writes, widget);
    ASSERT_NE(ui, nullptr);
    pump(ui, 3);
    const Window w = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    // Rebuilds the geometry the editor should be using. The scale of 1.0 and the rate of 48000
    // have to match scale_ and rate_, or the pixels would stand for other values.
    const nym_editor::Layout l = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                          nym_editor::kDefaultHeight, 1.0, 48000.0);
    // The drag starts where the layout puts 1000 Hz at 0 dB, cut to whole pixels.
    const int x = static_cast<int>(l.x_of_hz(1000.0)), y = static_cast<int>(l.y_of_db(0.0));
    send_button(w, ButtonPress, x, y, Button1, 0, 1000);
    send_button(w, MotionNotify, x + 40, y - 35, 0, Button1Mask, 1010);
    send_button(w, ButtonRelease, x + 40, y - 35, Button1, Button1Mask, 1020);
    pump(ui, 5);
    float freq = 0.0f, level = 0.0f;
    // Later writes replace earlier ones, so what remains is the last value sent to each port, the
    // one belonging to the end of the drag.
    for (const auto& [port, value] : writes.values) {
        if (port == (kFirstControlPort + 7)) freq = value;
        if (port == (kFirstControlPort + 8)) level = value;
    }
    // The expected values are read back from the final pixel, so the cut to whole pixels at the
    // start does not count as error.
    EXPECT_NEAR(freq, l.hz_of_x(x + 40), 0.01 * freq);
    EXPECT_NEAR(level, l.db_of_y(y - 35), 0.2);
    // Both moves must raise the values: x grows with frequency, and y - 35 is further up the
    // window. If no write came, freq and level would still be 0 and fail here.
    EXPECT_GT(freq, 1000.0f);
    EXPECT_GT(level, 3.0f);
    descriptor_->cleanup(ui);
}

TEST_F(Lv2Ui, AParentThatGoesFirstEndsTheEditorCleanly) {
    const Window doomed = make_parent();
    Writes writes;
    LV2UI_Widget widget;
    LV2UI_Handle ui = open(doomed, writes, widget);
    ASSERT_NE(ui, nullptr);
    pump(ui, 2);
    // Destroying the parent takes its child windows with it, so the UI loses its window while its
    // handle is still open.
    XDestroyWindow(display_, doomed);
    XSync(display_, False);
    int status = 0;
    // The news reaches the UI as an event, so it gets up to 50 turns, about 100 ms. pump cannot be
    // used because it demands 0 from idle, and 1 is the answer awaited here.
    for (int i = 0; i < 50 && status == 0; ++i) {
        status = idle_->idle(ui);
        usleep(2000);
    }
    EXPECT_EQ(status, 1);
    // The handle still has to be given back after idle has reported the end.
    descriptor_->cleanup(ui);
}

TEST_F(Lv2Ui, RefusesWithoutAParentOrForAnotherPlugin) {
    Writes writes;
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(descriptor_->instantiate(descriptor_, kUri, "/", write_port, &writes, &widget, none),
              nullptr);
    EXPECT_EQ(children(parent_), 0u);
    parent_feature_ = {LV2_UI__parent, reinterpret_cast<void*>(parent_)};
    // This time a parent is present, but the plugin URI is not the one the UI belongs to.
    const LV2_Feature* parent_only[] = {&parent_feature_, nullptr};
    EXPECT_EQ(descriptor_->instantiate(descriptor_, "urn:other", "/", write_port, &writes, &widget,
                                       parent_only),
              nullptr);
}

}  // namespace
