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
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "editor/level_meters.h"
#include "lv2/audio_tap_extension.h"
#include "lv2_test_support.h"
#include "x_server.h"

namespace {

using namespace lv2_test;

// Plays the LV2 host for the UI module: it maps URIs, hands over a parent window, drives the idle
// interface and records what the UI asks for. Lv2Ui loads the module and opens UIs through the
// descriptor, while Writes collects port writes and resize requests through the two callbacks.
// PluginModule and Plugin run the real plug-in beside it, so that its audio can be followed
// through the tap and into the editor's meters. The order is open, pump, check, cleanup. The X
// server is registered as a global environment during static initialisation, because googletest
// needs it before the tests start, and googletest then owns the object.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new nym_test::XServer);

// URIs mapped to small numbers, as a host's urid:map does.
struct UridMap {
    // An id is the position in this vector plus one, so entries may only be appended: removing or
    // reordering them would change ids already given out.
    std::vector<std::string> uris;
    // The handle is this object's own address, so a copied UridMap would still map through the
    // original. Ids start at 1 because LV2 reserves 0 for no URID. The first URI mapped gets 1, a
    // second gets 2, and the first asked for again gets 1, since strings are compared by content.
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<UridMap*>(h);
                         for (size_t i = 0; i < self->uris.size(); ++i)
                             if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                         self->uris.push_back(uri);
                         return static_cast<LV2_URID>(self->uris.size());
                     }};
};

struct Writes {
    std::vector<std::pair<uint32_t, float>> values;
    std::vector<std::pair<int, int>> sizes;
};

void write_port(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                const void* buffer) {
    // Format 0 is LV2's plain float control value. Anything else is ignored, so the cast below
    // reads a buffer of exactly one float.
    if (format != 0 || size != sizeof(float)) return;
    static_cast<Writes*>(controller)->values.push_back({port, *static_cast<const float*>(buffer)});
}

// Only records the request and reports success with 0; the parent keeps its size.
int host_resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Writes*>(handle)->sizes.push_back({width, height});
    return 0;
}

// The count includes the dot entries and the descriptor opendir itself holds. These extras are the
// same at every call, so only the difference between two counts means anything.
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
        // A skip in SetUp keeps the test body from running, but TearDown still runs, which is why
        // it checks display_ for null.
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
        // Hosts ask for descriptors by rising index until they get null, so this pins the module
        // to a single UI.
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
        // Closing the connection also makes the server destroy the windows created on it, so
        // parent_ needs no call of its own.
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Window make_parent() {
        const Window w =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 600, 0, 0, 0);
        XMapWindow(display_, w);
        // Waits until the server has handled the create and map requests, so the window exists
        // before its id is given to a UI.
        XSync(display_, False);
        return w;
    }

    // Opens a UI with the full set of features. The feature structs and the values they point to
    // are fixture members, so they outlive this call, and each call fills them anew. Only the
    // pointer array is local. The writes object serves as both controller and resize handle, so it
    // must live until cleanup.
    LV2UI_Handle open(Window parent, Writes& writes, LV2UI_Widget& widget) {
        // The X window id itself travels in the data pointer; it is not the address of a Window.
        parent_feature_ = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        resize_ = {&writes, host_resize};
        resize_feature_ = {LV2_UI__resize, &resize_};
        map_feature_ = {LV2_URID__map, &urids_.map};
        // On a fresh map this takes id 1, and the two option keys below then take 2 and 3.
        LV2_URID f = urids_.map.map(urids_.map.handle, LV2_ATOM__Float);
        options_[0] = {
            LV2_OPTIONS_INSTANCE, 0, urids_.map.map(urids_.map.handle, LV2_UI__scaleFactor),
            sizeof(float),        f, &scale_};
        options_[1] = {
            LV2_OPTIONS_INSTANCE, 0, urids_.map.map(urids_.map.handle, LV2_PARAMETERS__sampleRate),
            sizeof(float),        f, &rate_};
        // An entry with key 0 and a null value ends the options list.
        options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        options_feature_ = {LV2_OPTIONS__options, options_};
        const LV2_Feature* features[] = {&parent_feature_, &resize_feature_, &map_feature_,
                                         &options_feature_, nullptr};
        widget = nullptr;
        // The bundle path leads nowhere, so opening must work without reading files from it.
        return descriptor_->instantiate(descriptor_, kUri, "/nonexistent/", write_port, &writes,
                                        &widget, features);
    }

    unsigned children(Window w) {
        Window root, parent, *list = nullptr;
        unsigned n = 0;
        XSync(display_, False);
        // Xlib allocates the list, and the caller must free it even though only the count is
        // wanted. A window without children gives a null list.
        if (XQueryTree(display_, w, &root, &parent, &list, &n) && list != nullptr) XFree(list);
        return n;
    }

    // Builds a synthetic pointer event for either motion or a button. The root coordinates simply
    // repeat the window coordinates, so they do not give a real screen position. The state is the
    // mask held just before the event: 0 for the press, Button1Mask for the motion and the
    // release.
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
        // window, whatever events that client selected. The flush is needed because Xlib only
        // queues the request.
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

    // Runs the UI's idle callback as a host's timer would, with a short sleep so that X events can
    // arrive between calls. A result of 0 means the editor is still open. A failed ASSERT here
    // leaves only pump, not the calling test.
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
    // The options hold the addresses of these two, so they must stay in place while a UI may read
    // them.
    float scale_, rate_;
    LV2_Feature parent_feature_, resize_feature_, map_feature_, options_feature_;
    LV2UI_Resize resize_;
    LV2_Options_Option options_[3];
};

TEST_F(Lv2Ui, OpensAndClosesAHundredTimesLeavingNothingBehind) {
    int descriptors = -1;
    for (int i = 0; i < 100; ++i) {
        Writes writes;
        LV2UI_Widget widget;
        LV2UI_Handle ui = open(parent_, writes, widget);
        ASSERT_NE(ui, nullptr) << "round " << i;
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(children(parent_), 1u);
        // Cycles through 0 to 19, so round 25 sends 5, and neighbouring rounds send different
        // values.
        const float level = static_cast<float>(i % 20);
        descriptor_->port_event(ui, (kFirstControlPort + 8), sizeof level, 0, &level);
        pump(ui, 3);
        ASSERT_FALSE(writes.sizes.empty());
        // The first request must be the default size; later ones are not checked.
        EXPECT_EQ(writes.sizes.front(),
                  std::make_pair(nym_editor::kDefaultWidth, nym_editor::kDefaultHeight));
        descriptor_->cleanup(ui);
        EXPECT_EQ(children(parent_), 0u);
        // The baseline is taken after the first full round, so descriptors opened once and kept
        // for the process do not count as a leak. Each of the other 99 rounds must then add
        // nothing that stays.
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
    // The second UI must keep idling after the first is gone, which would fail if cleanup tore
    // down something both share.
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
    // The layout must use the size, scale and sample rate that the UI was opened with, or the
    // pixels computed here would not match those on its window.
    const nym_editor::Layout l = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                          nym_editor::kDefaultHeight, 1.0, 48000.0);
    // The press has to land on the band's handle, which the test expects at 1000 Hz and 0 dB in a
    // UI that has had no port events.
    const int x = static_cast<int>(l.x_of_hz(1000.0)), y = static_cast<int>(l.y_of_db(0.0));
    send_button(w, ButtonPress, x, y, Button1, 0, 1000);
    // Moves 40 pixels right and 35 up. X counts y downwards, so the smaller y means a higher
    // level.
    send_button(w, MotionNotify, x + 40, y - 35, 0, Button1Mask, 1010);
    send_button(w, ButtonRelease, x + 40, y - 35, Button1, Button1Mask, 1020);
    pump(ui, 5);
    float freq = 0.0f, level = 0.0f;
    // Later writes replace earlier ones, leaving the values the drag ended on.
    for (const auto& [port, value] : writes.values) {
        if (port == (kFirstControlPort + 7)) freq = value;
        if (port == (kFirstControlPort + 8)) level = value;
    }
    // The tolerance is one percent of the written value. If no write came, freq stays 0, the
    // tolerance is 0 too, and the check fails.
    EXPECT_NEAR(freq, l.hz_of_x(x + 40), 0.01 * freq);
    EXPECT_NEAR(level, l.db_of_y(y - 35), 0.2);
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
    // Destroying a window also destroys its subwindows, so the editor's window goes while its
    // handle is still open.
    XDestroyWindow(display_, doomed);
    XSync(display_, False);
    int status = 0;
    // The notice arrives asynchronously, so idle is tried up to 50 times, 2 ms apart, stopping at
    // the first nonzero result. pump cannot be used here, as it insists on 0.
    for (int i = 0; i < 50 && status == 0; ++i) {
        status = idle_->idle(ui);
        usleep(2000);
    }
    EXPECT_EQ(status, 1);
    // The handle still has to be cleaned up after idle has reported the end.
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
    const LV2_Feature* parent_only[] = {&parent_feature_, nullptr};
    // The parent is valid this time, and the metering test opens with a parent alone, so the
    // foreign plug-in URI is what must cause the refusal.
    EXPECT_EQ(descriptor_->instantiate(descriptor_, "urn:other", "/", write_port, &writes, &widget,
                                       parent_only),
              nullptr);
}

}  // namespace

// The plug-in's audio as its UI gets it: the plug-in module loaded beside the UI, as hosts
// that run both in one process (jalv, Ardour) do, and the UI given the plug-in's instance
// and its extension data.
namespace {

// Owns the loaded plug-in library. It must outlive every Plugin made from its descriptor, because
// Plugin's destructor calls into the library; declaring it first in a test gives that order. If
// loading fails, descriptor stays null for the test to check.
struct PluginModule {
    PluginModule() {
        library = dlopen(NYM_LV2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(
            dlsym(library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry(0) : nullptr;
    }
    ~PluginModule() {
        if (library != nullptr) dlclose(library);
    }
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

// An instance with every port connected; blocks of up to kMaxBlock frames.
struct Plugin {
    static constexpr uint32_t kMaxBlock = 512;
    explicit Plugin(const LV2_Descriptor* d) : descriptor(d) {
        const LV2_Feature* none[] = {nullptr};
        handle = d->instantiate(d, 48000.0, "/nonexistent/", none);
        // Leaves the handle null for the test to assert on; the destructor then skips cleanup.
        if (handle == nullptr) return;
        for (uint32_t c = 0; c < kControlPorts; ++c) controls[c] = static_cast<float>(kControls[c].default_value);
        for (uint32_t c = 0; c < kLaterControlPorts; ++c) later[c] = static_cast<float>(kLaterControls[c].default_value);
        controls[7] = 1000.0f;  // the MF band raised at the test's sine, so that no output
        controls[8] = 9.0f;     // is its input delayed
        // Ports 0 and 1 are the inputs, 2 and 3 the outputs. The plug-in is given the addresses of
        // this object's arrays, so a Plugin must not be moved or copied once built.
        for (uint32_t p = 0; p < 2; ++p) {
            d->connect_port(handle, p, in[p]);
            d->connect_port(handle, 2 + p, out[p]);
        }
        for (uint32_t c = 0; c < kControlPorts; ++c) d->connect_port(handle, kFirstControlPort + c, &controls[c]);
        for (uint32_t c = 0; c < kLaterControlPorts; ++c)
            d->connect_port(handle, kFirstLaterPort + c, &later[c]);
        d->connect_port(handle, kLatencyPort, &latency);
        d->connect_port(handle, kEnabledPort, &enabled);
        d->activate(handle);
    }
    ~Plugin() {
        if (handle != nullptr) descriptor->cleanup(handle);
    }
    // A block of a sine of this amplitude; what went in and came out is appended to heard.
    void run(uint32_t frames, double amplitude, std::vector<float>* heard = nullptr) {
        // The phase carries on from call to call, so the sine has no jump between blocks of
        // different sizes. At 1000 Hz and 48000 frames a second one cycle is 48 frames. The caller
        // must keep frames within kMaxBlock.
        for (uint32_t i = 0; i < frames; ++i, ++phase) {
            const float x = static_cast<float>(amplitude * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(phase) / 48000.0));
            in[0][i] = x;
            // The right channel is the left one negated, so swapped channels would show.
            in[1][i] = -x;
        }
        std::vector<float> given[2] = {{in[0], in[0] + frames}, {in[1], in[1] + frames}};
        descriptor->run(handle, frames);
        if (heard == nullptr) return;
        // Channels 0 and 1 hold the input and 2 and 3 the output, the same order in which the tap
        // fills its channels.
        for (int c = 0; c < 2; ++c) heard[c].insert(heard[c].end(), given[c].begin(), given[c].end());
        for (int c = 0; c < 2; ++c) heard[2 + c].insert(heard[2 + c].end(), out[c], out[c] + frames);
    }
    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
    float in[2][kMaxBlock] = {}, out[2][kMaxBlock] = {};
    float controls[kControlPorts] = {}, later[kLaterControlPorts] = {};
    float latency = 0.0f, enabled = 1.0f;
    uint64_t phase = 0;
};

// The tap as the plug-in offers it to its UI: nothing while no UI holds it, every frame
// of input and output bit for bit while one does, and one UI at a time.
TEST(Lv2Tap, TheExtensionHandsEveryFrameToTheUiThatHoldsIt) {
    PluginModule module;
    ASSERT_NE(module.descriptor, nullptr) << dlerror();
    const auto* tap = static_cast<const nym_lv2::AudioTapExtension*>(
        module.descriptor->extension_data(nym_lv2::kAudioTapExtensionUri));
    ASSERT_NE(tap, nullptr);
    Plugin plugin(module.descriptor);
    ASSERT_NE(plugin.handle, nullptr);
    // These 256 frames must not turn up later: only the 677 frames run after the open are
    // expected.
    plugin.run(256, 0.5);  // before any UI
    ASSERT_EQ(tap->open(plugin.handle), 1);
    EXPECT_EQ(tap->open(plugin.handle), 0) << "a second UI";
    std::vector<float> heard[4];
    // The sizes add up to 64 + 1 + 512 + 100 = 677 frames, and none is a multiple of the 200
    // frames asked for per read, so reads and blocks end at different places.
    for (uint32_t n : {64u, 1u, 512u, 100u}) plugin.run(n, 0.5, heard);
    std::vector<float> got[4];
    float chunk[4][200];
    float* channels[4] = {chunk[0], chunk[1], chunk[2], chunk[3]};
    int32_t bypassed = -1;
    for (int32_t n; (n = tap->read(plugin.handle, channels, 200, &bypassed)) > 0;)
        for (int c = 0; c < 4; ++c) got[c].insert(got[c].end(), chunk[c], chunk[c] + n);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(got[c].size(), 677u) << "channel " << c;
        EXPECT_TRUE(got[c] == heard[c]) << "channel " << c;
    }
    // Were input and output equal, the comparison above could not tell the two pairs of channels
    // apart.
    EXPECT_FALSE(heard[0] == heard[2]);
    tap->close(plugin.handle);
    plugin.run(300, 0.5);
    ASSERT_EQ(tap->open(plugin.handle), 1);
    EXPECT_EQ(tap->read(plugin.handle, channels, 200, &bypassed), 0) << "blocks from while closed";
    tap->close(plugin.handle);
}

std::string read_file(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    // A file that cannot be opened gives an empty string, which the callers then see as missing
    // report lines.
    return text;
}

// A line of the editor's report (editor/audio_pump.h): its numbers.
std::vector<double> report_line(const std::string& report, const std::string& name) {
    std::vector<double> values;
    // Finds the first place where the name is followed by a space, anywhere in the text and not
    // just at the start of a line.
    const size_t at = report.find(name + " ");
    if (at == std::string::npos) return values;
    const size_t end = report.find('\n', at);
    // When the last line has no newline, end is npos and the length becomes huge, but substr stops
    // at the end of the string.
    std::string rest = report.substr(at + name.size(), end - at - name.size());
    char* p = rest.data();
    for (char* next; ; p = next) {
        const double v = std::strtod(p, &next);
        // strtod leaves next at p when it finds no further number, which ends the loop. A line
        // "input_db -6.02 -6.02" gives two values.
        if (next == p) break;
        values.push_back(v);
    }
    return values;
}

}  // namespace

// The UI with the host's instance-access and data-access: its meters take the plug-in's
// audio (a sine at -6 dBFS reads -6 dBFS in and, through the raised band at 1 kHz, more
// out); without them it opens all the same and shows none.
TEST_F(Lv2Ui, MetersTheAudioWhenTheHostGivesTheInstance) {
    PluginModule module;
    ASSERT_NE(module.descriptor, nullptr) << dlerror();
    Plugin plugin(module.descriptor);
    ASSERT_NE(plugin.handle, nullptr);
    const std::string report = ::testing::TempDir() + "nym-lv2-ui-report.txt";
    std::remove(report.c_str());
    // Set before any UI is opened and valid for the whole process, so it is unset at the end to
    // keep later tests from writing reports.
    setenv("NYM3BANDEQ_EDITOR_REPORT", report.c_str(), 1);

    struct Case {
        const char* name;
        bool instance_access;
        bool data_access;
        bool audio;
    };
    for (const Case& c : {Case{"both", true, true, true}, Case{"instance only", true, false, false},
                          Case{"neither", false, false, false}}) {
        SCOPED_TRACE(c.name);
        // This and the two features below live until the end of the round, past the cleanup of the
        // UI that was given them.
        LV2_Extension_Data_Feature data{module.descriptor->extension_data};
        const LV2_Feature instance_feature{LV2_INSTANCE_ACCESS_URI, plugin.handle};
        const LV2_Feature data_feature{LV2_DATA_ACCESS_URI, &data};
        parent_feature_ = {LV2_UI__parent, reinterpret_cast<void*>(parent_)};
        std::vector<const LV2_Feature*> features{&parent_feature_};
        if (c.instance_access) features.push_back(&instance_feature);
        if (c.data_access) features.push_back(&data_feature);
        features.push_back(nullptr);
        Writes writes;
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = descriptor_->instantiate(descriptor_, kUri, "/nonexistent/", write_port,
                                                   &writes, &widget, features.data());
        ASSERT_NE(ui, nullptr);
        // Runs 30 * 480 = 14400 frames, 0.3 seconds, before the UI idles for the first time, so
        // the tap must hold all of them until then.
        for (int block = 0; block < 30; ++block) plugin.run(480, 0.5);  // less than the tap holds
        pump(ui, 1);  // the first pump writes the report at once
        const std::string text = read_file(report);
        const std::vector<double> frames = report_line(text, "frames");
        const std::vector<double> in = report_line(text, "input_db");
        const std::vector<double> out = report_line(text, "output_db");
        ASSERT_EQ(frames.size(), 1u) << text;
        ASSERT_EQ(in.size(), 2u) << text;
        ASSERT_EQ(out.size(), 2u) << text;
        if (c.audio) {
            EXPECT_EQ(frames[0], 30 * 480);
            // The sine's amplitude is 0.5, and 20 * log10(0.5) is -6.02 dB.
            for (double db : in) EXPECT_NEAR(db, -6.02, 0.01);
            // The bound comes to -0.02 dB. The full 9 dB of gain would give about 2.98, so 3 dB
            // are left as margin.
            for (double db : out) EXPECT_GT(db, -6.02 + 6.0);  // +9 dB at 1 kHz, less the band's skirt
        } else {
            EXPECT_EQ(frames[0], 0);
            for (double db : in) EXPECT_EQ(db, nym_editor::LevelMeters::kFloorDb);
        }
        descriptor_->cleanup(ui);
        // Removed after each case, so the next cannot pass on the report of the one before.
        std::remove(report.c_str());
    }
    unsetenv("NYM3BANDEQ_EDITOR_REPORT");
}
