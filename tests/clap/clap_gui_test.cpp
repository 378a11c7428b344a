// The CLAP module's editor, reached as a host reaches it: dlopen, clap_entry, the gui
// extension, and the host's timer and descriptor tables, on a real X server (the one in
// $DISPLAY, or an Xvfb the test starts; skipped with neither). Made and destroyed a hundred
// times in one process, two at once, edits from a drag coming back as the host's events,
// and the host's changes moving the editor's handles. Under AddressSanitizer the same runs
// check for leaks and misuse of memory.
#include "clap_test_host.h"
#include "editor/layout.h"
#include "recorded_audio.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace clap_test {
namespace {

// Registered while the program's globals are initialised, before the tests run, so googletest sets
// the server up ahead of the first test. It also takes ownership of the environment object and
// deletes it.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new nym_test::XServer);

// Positions in the module's parameter list, where each band takes three ids in the order quality,
// frequency, level; MF therefore holds 6, 7 and 8.
constexpr Id kMfFrequency = 7;
constexpr Id kMfLevel = 8;

// A host with the main-loop services an X11 editor needs: timers and descriptors it
// records and a test fires by hand, and resize requests it records and grants.
class GuiHost : public TestHost {
public:
    // Adds the editor's host tables to those TestHost already answers for. The lambda holds this,
    // so a GuiHost must stay at the address where it was built. The two offer flags are read at
    // each query, not once here.
    GuiHost() {
        more_extensions = [this](const char* id) -> const void* {
            if (std::strcmp(id, extension::TimerSupport) == 0 && offer_timer) return &kTimer;
            if (std::strcmp(id, extension::PosixFdSupport) == 0 && offer_fd) return &kFd;
            if (std::strcmp(id, extension::Gui) == 0) return &kGui;
            return nullptr;
        };
    }

    // Cleared by a test to play a host without that service. This has to happen before the Editor
    // is built, so that the plug-in gets the same answer whenever it asks.
    bool offer_timer = true;
    bool offer_fd = true;
    std::map<Id, uint32_t> timers;  // id to period
    std::set<int> fds;
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests;

private:
    // Finds the object behind a host record. hostData is an untyped pointer to the TestHost part,
    // so it is cast back to TestHost first and only then down to GuiHost; a direct cast from the
    // void pointer would skip the base-to-derived step. It holds only for records that belong to a
    // GuiHost.
    static GuiHost& of(const Host* host) {
        return *static_cast<GuiHost*>(static_cast<TestHost*>(host->hostData));
    }
    static bool register_timer(const Host* host, uint32_t period, Id* id) {
        GuiHost& self = of(host);
        *id = self.next_timer_++;
        self.timers[*id] = period;
        return true;
    }
    // erase returns how many entries it removed, so the answer is true only for a timer still
    // registered; giving the same one back twice is answered with false.
    static bool unregister_timer(const Host* host, Id id) { return of(host).timers.erase(id) == 1; }
    // Registering a descriptor that is already in the set is refused. The flags are not kept, as
    // pump only ever polls for reading.
    static bool register_fd(const Host* host, int fd, uint32_t) {
        return of(host).fds.insert(fd).second;
    }
    // Changes nothing, and only says whether the descriptor is known.
    static bool modify_fd(const Host* host, int fd, uint32_t) {
        return of(host).fds.count(fd) == 1;
    }
    static bool unregister_fd(const Host* host, int fd) { return of(host).fds.erase(fd) == 1; }
    static void resize_hints_changed(const Host*) {}
    // Notes the wish and grants it, but does not call setSize in return.
    static bool request_resize(const Host* host, uint32_t w, uint32_t h) {
        of(host).resize_requests.push_back({w, h});
        return true;
    }
    static bool request_show(const Host*) { return false; }
    static bool request_hide(const Host*) { return false; }
    static void closed(const Host*, bool) {}

    // The tables are static and shared by all GuiHosts; each callback finds its own object through
    // of(). Entries are filled by position, so their order must follow the members of the table
    // types.
    static constexpr HostTimerSupport kTimer = {register_timer, unregister_timer};
    static constexpr HostPosixFdSupport kFd = {register_fd, modify_fd, unregister_fd};
    static constexpr HostGui kGui = {resize_hints_changed, request_resize, request_show,
                                     request_hide, closed};
    // Counts up and never back, so a timer id that was given back is not handed out again by the
    // same host.
    Id next_timer_ = 100;
};

// Counts the entries of /proc/self/fd. The total includes ".", ".." and the descriptor opendir
// itself holds, so it is three too high every time and only a comparison of two calls means
// anything. It is 0 if the directory cannot be opened.
int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// An instance with its editor tables.
struct Editor {
    Editor(const Module& module, GuiHost& h) : host(h), instance(module, h) {
        const Plugin* p = instance.plugin();
        if (p == nullptr) return;
        gui = static_cast<const PluginGui*>(p->getExtension(p, extension::Gui));
        timer = static_cast<const PluginTimerSupport*>(p->getExtension(p, extension::TimerSupport));
        fd =
            static_cast<const PluginPosixFdSupport*>(p->getExtension(p, extension::PosixFdSupport));
    }
    // Runs before the instance member is destroyed, so the editor goes while its plug-in still
    // exists. Tests often call destroy themselves, and the plug-in is then asked a second time
    // with no editor open.
    ~Editor() {
        if (gui != nullptr) gui->destroy(plugin());
    }
    const Plugin* plugin() const { return instance.plugin(); }

    bool create() { return gui->create(plugin(), window_api::X11, false); }
    bool attach(unsigned long parent) {
        const clap::Window w{window_api::X11, {parent}};
        return gui->setParent(plugin(), &w);
    }
    std::pair<uint32_t, uint32_t> size() const {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->getSize(plugin(), &w, &h));
        return {w, h};
    }
    // What a host's main loop does: every timer, and every descriptor that is readable.
    void pump(int times) {
        for (int i = 0; i < times; ++i) {
            // Copies: the plug-in may give a timer or descriptor back from its call.
            const std::map<Id, uint32_t> timers = host.timers;
            const std::set<int> fds = host.fds;
            for (const auto& [id, period] : timers) timer->onTimer(plugin(), id);
            for (int d : fds) {
                pollfd p{d, POLLIN, 0};
                if (poll(&p, 1, 0) == 1) fd->onFd(plugin(), d, posix_fd_flag::Read);
            }
            usleep(2000);
        }
    }

    // Held by reference, so the host must outlive the Editor. Tests declare the module and the
    // host first, and C++ destroys them in reverse order.
    GuiHost& host;
    Instance instance;
    const PluginGui* gui = nullptr;
    const PluginTimerSupport* timer = nullptr;
    const PluginPosixFdSupport* fd = nullptr;
};

// Gives each test its own X connection, separate from the editor's, and a parent window that
// stands for the host's. Looking at windows through a second connection shows what the server
// really holds, not what the editor believes.
class ClapGui : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so tests can rely on parent_
        // being set.
        if (!nym_test::XServer::available()) GTEST_SKIP() << "no X server and no Xvfb to start";
        ASSERT_NE(x_.display(), nullptr);
        parent_ = x_.make_parent();
    }

    // A drag on the editor's window, and the pumps that take it in.
    void drag(Editor& editor, ::Window w, int x, int y, int dx, int dy) {
        x_.drag(w, x, y, dx, dy);
        editor.pump(6);
    }

    nym_test::XClient x_;
    ::Window parent_ = 0;
};

TEST_F(ClapGui, OffersAnEmbeddedX11EditorWithTheHostsLoopServices) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    ASSERT_NE(editor.gui, nullptr);
    ASSERT_NE(editor.timer, nullptr);
    ASSERT_NE(editor.fd, nullptr);
    // A host ignores a table with a gap in it.
    const auto* members = reinterpret_cast<void* const*>(editor.gui);
    for (size_t i = 0; i < sizeof(PluginGui) / sizeof(void*); ++i)
        EXPECT_NE(members[i], nullptr) << "gui member " << i;
    EXPECT_NE(editor.timer->onTimer, nullptr);
    EXPECT_NE(editor.fd->onFd, nullptr);

    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case& c : {Case{"x11", false, true}, Case{"x11", true, false},
                          Case{"wayland", false, false}, Case{"win32", false, false}}) {
        SCOPED_TRACE(testing::Message() << c.api << (c.floating ? " floating" : " embedded"));
        EXPECT_EQ(editor.gui->isApiSupported(editor.plugin(), c.api, c.floating), c.supported);
    }
    const char* api = nullptr;
    // Starts at the opposite of the expected answer, as api starts at null, so a call that returns
    // true without writing its results still fails.
    bool floating = true;
    ASSERT_TRUE(editor.gui->getPreferredApi(editor.plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

// The usual host order, a hundred times: create, scale, size, parent, show, hide, destroy.
TEST_F(ClapGui, MadeAndDestroyedAHundredTimesLeavingNothingBehind) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    int descriptors = -1;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(testing::Message() << "round " << i);
        ASSERT_TRUE(editor.create());
        // The refusal must leave the first editor untouched, since the rest of the round goes on
        // using it.
        EXPECT_FALSE(editor.create()) << "a second editor on the same instance";
        EXPECT_TRUE(editor.gui->setScale(editor.plugin(), 1.0));
        EXPECT_TRUE(editor.gui->canResize(editor.plugin()));
        EXPECT_EQ(editor.size(), std::make_pair(uint32_t{nym_editor::kDefaultWidth},
                                                uint32_t{nym_editor::kDefaultHeight}));
        // Timer and descriptor are both registered by create, before there is a parent. A period
        // of 33 ms gives about 30 calls a second, the slowest rate accepted.
        ASSERT_EQ(host.timers.size(), 1u);
        EXPECT_LE(host.timers.begin()->second, 33u) << "fewer than 30 pumps a second";
        ASSERT_EQ(host.fds.size(), 1u);
        ASSERT_TRUE(editor.attach(parent_));
        EXPECT_TRUE(editor.gui->show(editor.plugin()));
        const std::vector<::Window> kids = x_.children(parent_);
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(x_.size_of(kids[0]), std::make_pair(unsigned{nym_editor::kDefaultWidth},
                                                      unsigned{nym_editor::kDefaultHeight}));
        editor.pump(2);
        EXPECT_TRUE(editor.gui->hide(editor.plugin()));
        editor.pump(1);
        // The child list is read over the test's own connection, so the editor's window must be
        // gone at the server by the time destroy returns; a request still waiting in the editor's
        // buffer would leave the child visible.
        editor.gui->destroy(editor.plugin());
        EXPECT_TRUE(x_.children(parent_).empty());
        EXPECT_TRUE(host.timers.empty());
        EXPECT_TRUE(host.fds.empty());
        // The baseline is taken after the first round, so whatever the first editor leaves open
        // for the life of the process is counted in it. The other 99 rounds may not add a single
        // descriptor.
        if (i == 0) descriptors = open_descriptors();
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ClapGui, TwoInstancesEachWithItsOwnWindowAndConnection) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host_a, host_b;
    Editor a(module, host_a), b(module, host_b);
    ASSERT_TRUE(a.instance.ok() && b.instance.ok());
    const ::Window second = x_.make_parent();
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(b.create());
    ASSERT_TRUE(a.attach(parent_));
    ASSERT_TRUE(b.attach(second));
    ASSERT_EQ(host_a.fds.size(), 1u);
    ASSERT_EQ(host_b.fds.size(), 1u);
    // Both hosts live in one process, so different numbers mean two separate open connections.
    EXPECT_NE(*host_a.fds.begin(), *host_b.fds.begin());
    a.pump(2);
    b.pump(2);
    EXPECT_EQ(x_.children(parent_).size(), 1u);
    EXPECT_EQ(x_.children(second).size(), 1u);
    // Taking the first editor away must not disturb the second, which is pumped again afterwards
    // and must still have its window.
    a.gui->destroy(a.plugin());
    EXPECT_TRUE(x_.children(parent_).empty());
    b.pump(2);
    EXPECT_EQ(x_.children(second).size(), 1u);
    b.gui->destroy(b.plugin());
    // The fixture knows nothing of this extra parent, so the test removes it, after the editor
    // inside it is gone.
    x_.destroy(second);
}

// A drag of the MF handle on the editor's window: the host hears it in the next flush (no
// audio running) or process, as gesture begin, values, gesture end for each of the two
// values it moved, and reads the same values back.
TEST_F(ClapGui, ADragReachesTheHostAsGesturesAndValues) {
    Module module;
    ASSERT_TRUE(module.ok());
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "through process" : "through flush");
        // A new host and instance for each pass, so both start from the default values and an
        // empty record of events.
        GuiHost host;
        Editor editor(module, host);
        ASSERT_TRUE(editor.instance.ok());
        if (processing) {
            ASSERT_TRUE(editor.instance.activate(48000.0));
        }
        ASSERT_TRUE(editor.create());
        ASSERT_TRUE(editor.attach(parent_));
        ASSERT_TRUE(editor.gui->show(editor.plugin()));
        editor.pump(3);
        const ::Window w = x_.children(parent_).at(0);
        // Built from the size and scale the editor has here, so the test can turn hertz and
        // decibels into the editor's pixels and back.
        const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                nym_editor::kDefaultHeight, 1.0, 48000.0);
        // MF starts at 1000 Hz and 0 dB, so this is the pixel under its handle, cut to whole
        // numbers.
        const int x = static_cast<int>(l.x_of_hz(1000.0)), y = static_cast<int>(l.y_of_db(0.0));
        const int flushes_before = host.flush_requests.load();
        // Right by 40 and up by 35. Window coordinates grow downwards, so a negative dy raises the
        // level.
        drag(editor, w, x, y, 40, -35);
        EXPECT_GT(host.flush_requests.load(), flushes_before);

        OutputList out;
        if (processing) {
            float in_l[64] = {}, in_r[64] = {}, out_l[64], out_r[64];
            const float* in[2] = {in_l, in_r};
            float* outs[2] = {out_l, out_r};
            InputList none;
            EXPECT_EQ(editor.instance.process(in, outs, 64, &none, &out), process_status::Continue);
        } else {
            // The temporary lists live until the end of the full expression, long enough for the
            // flush to use the pointers taken from them.
            editor.instance.params().flush(editor.plugin(), InputList().list(), out.list());
        }
        for (const Id id : {kMfFrequency, kMfLevel}) {
            SCOPED_TRACE(testing::Message() << "parameter " << id);
            // The records of the two parameters share one list and may be mixed. Picking them out
            // by id keeps each parameter's own order, which is what has to run begin, values, end.
            std::vector<OutputList::Received> mine;
            for (const auto& r : out.received())
                if (r.param_id == id) mine.push_back(r);
            // A begin, one value and an end are the least there can be, and the index size() - 2
            // below relies on it to land on a value.
            ASSERT_GE(mine.size(), 3u);
            EXPECT_EQ(mine.front().header.type, event_type::ParamGestureBegin);
            EXPECT_EQ(mine.back().header.type, event_type::ParamGestureEnd);
            for (size_t i = 1; i + 1 < mine.size(); ++i)
                EXPECT_EQ(mine[i].header.type, event_type::ParamValue);
            EXPECT_EQ(mine[mine.size() - 2].value, editor.instance.value(id));
        }
        // The expected values come from the pixel where the pointer ended. The press point was cut
        // to whole pixels, and 1 % and 0.2 dB leave room for that.
        EXPECT_NEAR(editor.instance.value(kMfFrequency), l.hz_of_x(x + 40),
                    0.01 * l.hz_of_x(x + 40));
        EXPECT_NEAR(editor.instance.value(kMfLevel), l.db_of_y(y - 35), 0.2);
        // These two do not go through Layout. If its mapping ran the wrong way for editor and test
        // alike, the checks above could still agree, but these would fail.
        EXPECT_GT(editor.instance.value(kMfFrequency), 1000.0);
        EXPECT_GT(editor.instance.value(kMfLevel), 3.0);
        editor.gui->destroy(editor.plugin());
    }
}

// A value the host changes (by an event in flush or process, or a state load) moves the
// editor's handle: a press where the MF handle now is, and a short drag straight up, takes
// the level on from the host's value. Had the handle stayed at 0 dB, the press would miss.
TEST_F(ClapGui, TheHostsChangesMoveTheEditor) {
    Module module;
    ASSERT_TRUE(module.ok());
    // Far enough from 0 dB for a press there to miss a handle that did not move, and below the 20
    // dB maximum, so the upward drag still has room.
    constexpr double kHostLevel = 12.0;
    enum class Way { Flush, Process, StateLoad };
    for (const Way way : {Way::Flush, Way::Process, Way::StateLoad}) {
        SCOPED_TRACE(way == Way::Flush ? "flush" : way == Way::Process ? "process" : "state load");
        GuiHost host;
        Editor editor(module, host);
        ASSERT_TRUE(editor.instance.ok());
        ASSERT_TRUE(editor.create());
        ASSERT_TRUE(editor.attach(parent_));
        ASSERT_TRUE(editor.gui->show(editor.plugin()));
        // Lets the editor take in the old value first, so the change has to reach an editor that
        // is already showing something.
        editor.pump(2);

        InputList events;
        events.add_value(0, kMfLevel, kHostLevel);
        if (way == Way::Flush) {
            editor.instance.params().flush(editor.plugin(), events.list(), OutputList().list());
        } else if (way == Way::Process) {
            // Activation comes only now, with the editor already open, and the event goes in with
            // a block of silence.
            ASSERT_TRUE(editor.instance.activate(48000.0));
            float zeros[32] = {}, out_l[32], out_r[32];
            const float* in[2] = {zeros, zeros};
            float* outs[2] = {out_l, out_r};
            editor.instance.process(in, outs, 32, &events);
        } else {
            // The value is set in a second instance and only the saved bytes cross over, so the
            // editor's instance never sees an event for it.
            TestHost other_host;
            Instance other(module, other_host);
            ASSERT_TRUE(other.ok());
            other.params().flush(other.plugin(), events.list(), OutputList().list());
            WriteStream saved;
            ASSERT_TRUE(other.state().save(other.plugin(), saved.stream()));
            ReadStream load(saved.bytes);
            ASSERT_TRUE(editor.instance.state().load(editor.plugin(), load.stream()));
        }
        // An ASSERT, because the drag below proves nothing about the handle unless the parameter
        // already holds the new level.
        ASSERT_EQ(editor.instance.value(kMfLevel), kHostLevel);
        // The parameter has changed by now, but the editor does its work in the host's timer and
        // descriptor calls, so it needs a few rounds before the press.
        editor.pump(3);

        const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                nym_editor::kDefaultHeight, 1.0, 48000.0);
        const int x = static_cast<int>(l.x_of_hz(1000.0));
        const int y = static_cast<int>(l.y_of_db(kHostLevel));
        drag(editor, x_.children(parent_).at(0), x, y, 0, -20);
        EXPECT_NEAR(editor.instance.value(kMfLevel), l.db_of_y(y - 20), 0.2);
        EXPECT_GT(editor.instance.value(kMfLevel), kHostLevel + 1.0);
        // The frequency must be exactly what it was. Had the editor taken it from the pointer's
        // column, the cut to a whole pixel could shift it off 1000.
        EXPECT_EQ(editor.instance.value(kMfFrequency), 1000.0) << "a drag straight up";
        editor.gui->destroy(editor.plugin());
    }
}

// The host's window goes first, with the editor's in it: the editor stops, gives back its
// descriptor, and is destroyed cleanly later.
TEST_F(ClapGui, AParentThatGoesFirstEndsTheEditorCleanly) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    // A parent of its own, since the fixture's parent_ is not the test's to destroy.
    const ::Window doomed = x_.make_parent();
    ASSERT_TRUE(editor.create());
    ASSERT_TRUE(editor.attach(doomed));
    editor.pump(2);
    ASSERT_EQ(host.fds.size(), 1u);
    // X destroys a window's children along with it, so the editor loses its window without having
    // been asked.
    x_.destroy(doomed);
    // Waits for the editor to notice, but for 50 rounds at most, so an editor that never lets go
    // fails the next check and does not hang the run.
    for (int i = 0; i < 50 && !host.fds.empty(); ++i) editor.pump(1);
    EXPECT_TRUE(host.fds.empty());
    // Only the descriptor goes back early. The timer stays registered until destroy, which has to
    // return it even though the window is already gone.
    EXPECT_EQ(host.timers.size(), 1u);
    editor.gui->destroy(editor.plugin());
    EXPECT_TRUE(host.timers.empty());
}

TEST_F(ClapGui, ResizableDownToItsMinimumAndScaledByTheHost) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    ASSERT_TRUE(editor.create());
    GuiResizeHints hints{};
    ASSERT_TRUE(editor.gui->getResizeHints(editor.plugin(), &hints));
    EXPECT_TRUE(hints.canResizeHorizontally);
    EXPECT_TRUE(hints.canResizeVertically);
    EXPECT_FALSE(hints.preserveAspectRatio);

    ASSERT_TRUE(editor.gui->setScale(editor.plugin(), 2.0));
    EXPECT_EQ(editor.size(), std::make_pair(uint32_t{2 * nym_editor::kDefaultWidth},
                                            uint32_t{2 * nym_editor::kDefaultHeight}));
    // A scale of zero is refused and the earlier scale of 2 stays in force, as the doubled minimum
    // sizes below show.
    EXPECT_FALSE(editor.gui->setScale(editor.plugin(), 0.0));
    struct Case {
        uint32_t w, h, want_w, want_h;
    };
    constexpr uint32_t kMinW = 2 * nym_editor::kMinimumWidth,
                       kMinH = 2 * nym_editor::kMinimumHeight;
    // Each side is held to its own minimum: a width one above it is kept while a height of 10 is
    // raised. The large size passes unchanged.
    for (const Case& c : {Case{100, 100, kMinW, kMinH}, Case{kMinW + 1, 10, kMinW + 1, kMinH},
                          Case{3000, 2000, 3000, 2000}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(editor.gui->adjustSize(editor.plugin(), &w, &h));
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
    ASSERT_TRUE(editor.attach(parent_));
    // The size is in real pixels and is not multiplied by the scale of 2; both the reported size
    // and the X window must follow it.
    ASSERT_TRUE(editor.gui->setSize(editor.plugin(), 1500, 900));
    EXPECT_EQ(editor.size(), std::make_pair(uint32_t{1500}, uint32_t{900}));
    EXPECT_EQ(x_.size_of(x_.children(parent_).at(0)), std::make_pair(1500u, 900u));
    editor.pump(2);
    // A size the host set itself must not come back to it as a resize request.
    EXPECT_TRUE(host.resize_requests.empty());
}

// With the window there, set_scale makes the editor ask the host for the new size, and
// get_size answers that size at once (hosts ask right after, and size their frame by it),
// as does the window itself.
TEST_F(ClapGui, GetSizeAnswersTheNewSizeRightAfterSetScale) {
    Module module;
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    ASSERT_TRUE(editor.create());
    ASSERT_TRUE(editor.attach(parent_));
    ASSERT_TRUE(editor.gui->show(editor.plugin()));
    editor.pump(2);
    for (const double scale : {2.0, 1.5, 1.0}) {
        SCOPED_TRACE(scale);
        host.resize_requests.clear();
        ASSERT_TRUE(editor.gui->setScale(editor.plugin(), scale));
        const auto want = std::make_pair(
            static_cast<uint32_t>(std::lround(nym_editor::kDefaultWidth * scale)),
            static_cast<uint32_t>(std::lround(nym_editor::kDefaultHeight * scale)));
        ASSERT_EQ(host.resize_requests.size(), 1u);
        EXPECT_EQ(host.resize_requests[0], want);
        EXPECT_EQ(editor.size(), want);  // before any pump
        EXPECT_EQ(x_.size_of(x_.children(parent_).at(0)), want);
        editor.pump(2);
        EXPECT_EQ(editor.size(), want);
    }
}

// An editor opened before its instance is activated draws the axis for the rate the host
// runs at: the last one any instance of the module was activated at. A drag shows which
// axis it uses: the frequency reached follows that rate's axis, not 48 kHz's.
TEST_F(ClapGui, BeforeActivationTheAxisFollowsTheLastActivatedRate) {
    Module module;
    ASSERT_TRUE(module.ok());
    {
        GuiHost first_host;
        Editor first(module, first_host);
        ASSERT_TRUE(first.instance.ok());
        ASSERT_TRUE(first.instance.activate(96000.0));
        first.instance.deactivate();
    }
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.ok());
    ASSERT_TRUE(editor.create());
    ASSERT_TRUE(editor.attach(parent_));
    ASSERT_TRUE(editor.gui->show(editor.plugin()));
    editor.pump(3);
    const ::Window w = x_.children(parent_).at(0);
    const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth, nym_editor::kDefaultHeight,
                                            1.0, 96000.0);
    const auto at_48k = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                 nym_editor::kDefaultHeight, 1.0, 48000.0);
    const int x = static_cast<int>(std::lround(l.x_of_hz(1000.0)));
    const int y = static_cast<int>(std::lround(l.y_of_db(0.0)));
    drag(editor, w, x, y, 60, 0);
    OutputList out;
    editor.instance.params().flush(editor.plugin(), InputList().list(), out.list());
    const double want = l.hz_of_x(l.x_of_hz(1000.0) + 60.0);
    EXPECT_NEAR(editor.instance.value(kMfFrequency), want, 0.002 * want);
    const double wrong = at_48k.hz_of_x(at_48k.x_of_hz(1000.0) + 60.0);
    EXPECT_GT(std::fabs(editor.instance.value(kMfFrequency) - wrong), 0.02 * want);
    editor.gui->destroy(editor.plugin());
}

// Where the editor cannot be made, create says so and the instance goes on as before.
TEST_F(ClapGui, RefusedWhenTheEditorCannotBeMade) {
    Module module;
    ASSERT_TRUE(module.ok());

    // Before create, nothing answers.
    {
        GuiHost host;
        Editor editor(module, host);
        ASSERT_TRUE(editor.instance.ok());
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(editor.gui->getSize(editor.plugin(), &w, &h));
        EXPECT_FALSE(editor.attach(parent_));
        EXPECT_FALSE(editor.gui->show(editor.plugin()));
        EXPECT_FALSE(editor.gui->setScale(editor.plugin(), 1.0));
        // With no editor made, destroy has nothing to do, and the instance must still answer the
        // calls that follow.
        editor.gui->destroy(editor.plugin());
        EXPECT_FALSE(editor.gui->create(editor.plugin(), window_api::X11, true));
        EXPECT_FALSE(editor.gui->create(editor.plugin(), "wayland", false));
    }
    // A host with no timer: the editor would never be pumped.
    {
        GuiHost host;
        host.offer_timer = false;
        Editor editor(module, host);
        EXPECT_FALSE(editor.create());
        EXPECT_TRUE(x_.children(parent_).empty());
    }
    // No X server to be reached.
    {
        // Copied into a string, because setenv may replace the storage that getenv points into.
        const std::string display = std::getenv("DISPLAY");
        setenv("DISPLAY", ":9999", 1);
        GuiHost host;
        Editor editor(module, host);
        // An EXPECT, not an ASSERT: returning early here would leave DISPLAY pointing at the
        // unreachable server for later tests.
        EXPECT_FALSE(editor.create());
        EXPECT_TRUE(host.timers.empty());
        setenv("DISPLAY", display.c_str(), 1);
    }
    // The .clap alone, without the editor module beside it.
    {
        // A writable array, as mkdtemp puts the chosen name in place of the X characters.
        char folder_template[] = "/tmp/nym-clap-alone-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        const std::filesystem::path folder = folder_template;
        std::filesystem::copy_file(module.path(), folder / "nym3bandeq.clap");
        {
            // The inner scope makes the instance, its host and the module go before the folder is
            // removed.
            const std::string path = (folder / "nym3bandeq.clap").string();
            Module alone(path.c_str());
            ASSERT_TRUE(alone.ok());
            GuiHost host;
            Editor editor(alone, host);
            ASSERT_TRUE(editor.instance.ok());
            // The gui table is still offered; the missing editor module shows only when create is
            // called, and audio can be activated regardless.
            ASSERT_NE(editor.gui, nullptr);
            EXPECT_FALSE(editor.create());
            EXPECT_TRUE(host.timers.empty());
            ASSERT_TRUE(editor.instance.activate(44100.0));
        }
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace clap_test

namespace clap_test {
namespace {

// The audio an open editor is handed, through the plug-in module set beside a stand-in
// editor that records what it pulls (tests/support/recording_editor_module.cpp): every
// block's input and output exactly as the host gave and got them (as floats), in order,
// only while the editor exists; none of the blocks processed while it was closed.
struct TapCase {
    const char* name;
    bool doubles;
    bool in_place;  // the output written over the input's buffers
};

std::ostream& operator<<(std::ostream& o, const TapCase& c) { return o << c.name; }

class ClapTap : public ::testing::TestWithParam<TapCase> {};

template <typename Sample> struct Heard {
    std::vector<float> channels[4];
};

template <typename Sample>
void process_blocks(Instance& instance, uint32_t seed, bool in_place, int blocks,
                    Heard<Sample>* heard) {
    uint32_t state = seed;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<Sample>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
               static_cast<Sample>(1 << 23);
    };
    InputList boost;
    boost.add_value(0, kMfLevel, 9.0);  // so that no output is its input delayed
    const uint32_t sizes[] = {64, 1, 333, 512, 17};
    for (int b = 0; b < blocks; ++b) {
        const uint32_t n = sizes[b % 5];
        std::vector<Sample> in[2] = {std::vector<Sample>(n), std::vector<Sample>(n)};
        std::vector<Sample> separate[2] = {std::vector<Sample>(n), std::vector<Sample>(n)};
        for (auto& ch : in)
            for (auto& x : ch) x = noise();
        std::vector<Sample> given[2] = {in[0], in[1]};
        Sample* out[2] = {in_place ? in[0].data() : separate[0].data(),
                          in_place ? in[1].data() : separate[1].data()};
        const Sample* inputs[2] = {in[0].data(), in[1].data()};
        ASSERT_EQ(instance.process(inputs, out, n, b == 0 ? &boost : nullptr),
                  process_status::Continue);
        if (heard == nullptr) continue;
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                heard->channels[c].push_back(static_cast<float>(given[c][i]));
                heard->channels[2 + c].push_back(static_cast<float>(out[c][i]));
            }
    }
}

template <typename Sample> void check_tap(bool in_place) {
    const std::string path = std::string(NYM_TAP_MODULE_DIR) + "/nym3bandeq_clap.so";
    const std::string stand_in = std::string(NYM_TAP_MODULE_DIR) + "/nym3bandeq-editor.so";
    Module module(path.c_str());
    ASSERT_TRUE(module.ok());
    GuiHost host;
    Editor editor(module, host);
    ASSERT_TRUE(editor.instance.activate(48000.0));
    process_blocks<Sample>(editor.instance, 1, in_place, 7, nullptr);  // no editor yet
    ASSERT_TRUE(editor.create());
    nym_test::RecordedAudio::take(stand_in);  // nothing of the blocks before
    Heard<Sample> heard;
    process_blocks<Sample>(editor.instance, 2, in_place, 23, &heard);
    editor.pump(1);
    nym_test::RecordedAudio got = nym_test::RecordedAudio::take(stand_in);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        ASSERT_EQ(got.channels[c].size(), heard.channels[c].size());
        EXPECT_TRUE(got.channels[c] == heard.channels[c]);
    }
    EXPECT_FALSE(heard.channels[0] == heard.channels[2]);  // the output is not the input

    // Closed: the blocks in between reach no later editor.
    editor.gui->destroy(editor.plugin());
    process_blocks<Sample>(editor.instance, 3, in_place, 9, nullptr);
    ASSERT_TRUE(editor.create());
    Heard<Sample> after;
    process_blocks<Sample>(editor.instance, 4, in_place, 3, &after);
    editor.pump(1);
    got = nym_test::RecordedAudio::take(stand_in);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(got.channels[c] == after.channels[c]) << "channel " << c;
}

TEST_P(ClapTap, AnOpenEditorGetsEveryBlockAsHeard) {
    const TapCase& c = GetParam();
    if (c.doubles)
        check_tap<double>(c.in_place);
    else
        check_tap<float>(c.in_place);
}

INSTANTIATE_TEST_SUITE_P(Buffers, ClapTap,
                         ::testing::Values(TapCase{"float", false, false},
                                           TapCase{"float_in_place", false, true},
                                           TapCase{"double", true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace clap_test
