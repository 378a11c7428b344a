// The VST 3 editor view, reached as a host reaches it: the built bundle's binary through
// GetPluginFactory, createView("editor") on the controller, a frame that answers the Linux
// run loop, on a real X server (the one in $DISPLAY, or an Xvfb the test starts; skipped
// with neither). Made and released a hundred times in one process, two at once, edits from
// a drag reaching the component handler, and the host's changes moving the editor's handles.
#include "editor/layout.h"
#include "vst3_host.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Xlib's True and False would hide result::True and result::False below.
#undef True
#undef False

namespace vst3_test {
namespace {

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new nym_test::XServer);

constexpr vst3::ParamId kMfFrequency = 7;
constexpr vst3::ParamId kMfLevel = 8;

// The host's frame around a view, which also answers for its run loop, as Ardour's does:
// handlers are recorded and fired by the test; a resize is granted at once through onSize.
class Frame final : public vst3::Implements<vst3::IPlugFrame, vst3::IRunLoop> {
public:
    explicit Frame(bool offer_run_loop = true) : offer_run_loop_(offer_run_loop) {}

    Result queryInterface(const char* iid, void** object) override {
        if (!offer_run_loop_ && vst3::IRunLoop::iid.matches(iid)) {
            *object = nullptr;
            return result::NoInterface;
        }
        return answerQuery(iid, object);
    }
    uint32_t addRef() override { return ++references_; }
    uint32_t release() override { return --references_; }
    int32_t references() const { return references_; }

    Result resizeView(vst3::IPlugView* view, vst3::ViewRect* size) override {
        resizes.push_back({size->width(), size->height()});
        return view->onSize(size);
    }
    Result registerEventHandler(vst3::IEventHandler* handler, int fd) override {
        if (handler == nullptr || handlers.count(handler) != 0) return result::InvalidArgument;
        handlers[handler] = fd;
        return result::Ok;
    }
    Result unregisterEventHandler(vst3::IEventHandler* handler) override {
        return handlers.erase(handler) == 1 ? result::Ok : result::InvalidArgument;
    }
    Result registerTimer(vst3::ITimerHandler* handler, uint64_t ms) override {
        if (handler == nullptr || timers.count(handler) != 0) return result::InvalidArgument;
        timers[handler] = ms;
        return result::Ok;
    }
    Result unregisterTimer(vst3::ITimerHandler* handler) override {
        return timers.erase(handler) == 1 ? result::Ok : result::InvalidArgument;
    }

    // What the host's main loop does: every timer, and every descriptor that is readable.
    void pump(int times) {
        for (int i = 0; i < times; ++i) {
            // Copies: a handler may unregister itself from its call.
            const auto t = timers;
            const auto h = handlers;
            for (const auto& [handler, ms] : t) handler->onTimer();
            for (const auto& [handler, fd] : h) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) == 1) handler->onFDIsSet(fd);
            }
            usleep(2000);
        }
    }

    std::map<vst3::IEventHandler*, int> handlers;
    std::map<vst3::ITimerHandler*, uint64_t> timers;
    std::vector<std::pair<int32_t, int32_t>> resizes;

private:
    bool offer_run_loop_;
    int32_t references_ = 0;
};

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

vst3::ViewRect size_of(vst3::IPlugView* view) {
    vst3::ViewRect r{};
    EXPECT_EQ(view->getSize(&r), result::Ok);
    return r;
}

class Vst3Editor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nym_test::XServer::available()) GTEST_SKIP() << "no X server and no Xvfb to start";
        ASSERT_NE(x_.display(), nullptr);
        parent_ = x_.make_parent();
    }

    // The host's order: the frame, then the parent.
    static bool open(vst3::IPlugView* view, Frame& frame, ::Window parent) {
        return view->setFrame(&frame) == result::Ok &&
               view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11Window) ==
                   result::Ok;
    }
    static void close(vst3::IPlugView* view) {
        EXPECT_EQ(view->removed(), result::Ok);
        view->setFrame(nullptr);
        view->release();
    }

    void drag(Frame& frame, ::Window w, int x, int y, int dx, int dy) {
        x_.drag(w, x, y, dx, dy);
        frame.pump(6);
    }

    nym_test::XClient x_;
    ::Window parent_ = 0;
};

TEST_F(Vst3Editor, TheControllerOffersAnX11ViewNamedEditor) {
    Instance eq;
    ASSERT_TRUE(eq.ok());
    for (const char* other : {"", "other", "Editor"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(eq.controller->createView(other), nullptr);
    }
    EXPECT_EQ(eq.controller->createView(nullptr), nullptr);
    vst3::IPlugView* view = eq.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11Window), result::True);
    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeHwnd), result::False);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), result::False);
    EXPECT_EQ(view->canResize(), result::True);
    auto* scale = query<vst3::IPlugViewContentScaleSupport>(view);
    ASSERT_NE(scale, nullptr);
    scale->release();
    view->release();
}

TEST_F(Vst3Editor, MadeAndReleasedAHundredTimesLeavingNothingBehind) {
    Instance eq;
    ASSERT_TRUE(eq.ok());
    int descriptors = -1;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(testing::Message() << "round " << i);
        vst3::IPlugView* view = eq.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        auto* scale = query<vst3::IPlugViewContentScaleSupport>(view);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->setContentScaleFactor(1.0f), result::Ok);
        scale->release();
        Frame frame;
        ASSERT_EQ(view->setFrame(&frame), result::Ok);
        const vst3::ViewRect r = size_of(view);
        EXPECT_EQ(r.width(), nym_editor::kDefaultWidth);
        EXPECT_EQ(r.height(), nym_editor::kDefaultHeight);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent_), vst3::kPlatformTypeX11Window),
                  result::Ok);
        ASSERT_EQ(frame.timers.size(), 1u);
        EXPECT_LE(frame.timers.begin()->second, 33u) << "fewer than 30 pumps a second";
        ASSERT_EQ(frame.handlers.size(), 1u);
        const std::vector<::Window> kids = x_.children(parent_);
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(x_.size_of(kids[0]), std::make_pair(unsigned{nym_editor::kDefaultWidth},
                                                      unsigned{nym_editor::kDefaultHeight}));
        frame.pump(2);
        close(view);
        EXPECT_TRUE(x_.children(parent_).empty());
        EXPECT_TRUE(frame.timers.empty());
        EXPECT_TRUE(frame.handlers.empty());
        EXPECT_EQ(frame.references(), 0) << "the view gives back what it took of the frame";
        if (i == 0) descriptors = open_descriptors();
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Vst3Editor, TwoViewsEachWithItsOwnWindowAndConnection) {
    Instance a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    const ::Window second = x_.make_parent();
    Frame frame_a, frame_b;
    vst3::IPlugView* view_a = a.controller->createView("editor");
    vst3::IPlugView* view_b = b.controller->createView("editor");
    ASSERT_TRUE(view_a != nullptr && view_b != nullptr);
    ASSERT_TRUE(open(view_a, frame_a, parent_));
    ASSERT_TRUE(open(view_b, frame_b, second));
    ASSERT_EQ(frame_a.handlers.size(), 1u);
    ASSERT_EQ(frame_b.handlers.size(), 1u);
    EXPECT_NE(frame_a.handlers.begin()->second, frame_b.handlers.begin()->second);
    frame_a.pump(2);
    frame_b.pump(2);
    EXPECT_EQ(x_.children(parent_).size(), 1u);
    EXPECT_EQ(x_.children(second).size(), 1u);
    close(view_a);
    EXPECT_TRUE(x_.children(parent_).empty());
    frame_b.pump(2);
    EXPECT_EQ(x_.children(second).size(), 1u);
    close(view_b);
    x_.destroy(second);
}

// A drag of the MF handle: the component handler hears begin, performs and end for each of
// the two values it moved, normalised, and the controller reports the last of them.
TEST_F(Vst3Editor, ADragReachesTheComponentHandlerAsAGesture) {
    Instance eq(48000.0);
    ASSERT_TRUE(eq.ok());
    vst3::IPlugView* view = eq.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    Frame frame;
    ASSERT_TRUE(open(view, frame, parent_));
    frame.pump(3);
    const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth, nym_editor::kDefaultHeight,
                                            1.0, 48000.0);
    const int x = static_cast<int>(l.x_of_hz(1000.0)), y = static_cast<int>(l.y_of_db(0.0));
    drag(frame, x_.children(parent_).at(0), x, y, 40, -35);

    for (const vst3::ParamId id : {kMfFrequency, kMfLevel}) {
        SCOPED_TRACE(testing::Message() << "parameter " << id);
        std::vector<ComponentHandler::Call> mine;
        for (const auto& c : eq.handler.calls)
            if (c.id == id) mine.push_back(c);
        ASSERT_GE(mine.size(), 3u);
        EXPECT_EQ(mine.front().what, 'b');
        EXPECT_EQ(mine.back().what, 'e');
        for (size_t i = 1; i + 1 < mine.size(); ++i) EXPECT_EQ(mine[i].what, 'p');
        EXPECT_EQ(mine[mine.size() - 2].value, eq.controller->getParamNormalized(id));
    }
    const double freq = eq.controller->normalizedParamToPlain(
        kMfFrequency, eq.controller->getParamNormalized(kMfFrequency));
    const double level = eq.controller->normalizedParamToPlain(
        kMfLevel, eq.controller->getParamNormalized(kMfLevel));
    EXPECT_NEAR(freq, l.hz_of_x(x + 40), 0.01 * l.hz_of_x(x + 40));
    EXPECT_NEAR(level, l.db_of_y(y - 35), 0.2);
    EXPECT_GT(freq, 1000.0);
    EXPECT_GT(level, 3.0);
    close(view);
}

// A view opened before the host sets processing up draws the axis for the rate the
// module's instances were last set up for (a session runs at one rate): a drag shows which
// axis it uses, the frequency reached following 96 kHz's axis, not a default's.
TEST_F(Vst3Editor, BeforeSetupTheAxisFollowsTheLastSetUpRate) {
    { Instance earlier(96000.0); ASSERT_TRUE(earlier.ok()); }
    Instance eq(48000.0, vst3::sample_size::Float32, 4096, false);
    ASSERT_TRUE(eq.ok());
    vst3::IPlugView* view = eq.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    Frame frame;
    ASSERT_TRUE(open(view, frame, parent_));
    frame.pump(3);
    const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth, nym_editor::kDefaultHeight,
                                            1.0, 96000.0);
    const int x = static_cast<int>(std::lround(l.x_of_hz(1000.0)));
    const int y = static_cast<int>(std::lround(l.y_of_db(0.0)));
    drag(frame, x_.children(parent_).at(0), x, y, 60, 0);
    const double freq = eq.controller->normalizedParamToPlain(
        kMfFrequency, eq.controller->getParamNormalized(kMfFrequency));
    const double want = l.hz_of_x(l.x_of_hz(1000.0) + 60.0);
    EXPECT_NEAR(freq, want, 0.003 * want);
    close(view);
}

// A value the host changes (in the controller, through the processor's queues, or with a
// state) moves the editor's handle: a press where the MF handle now is, and a short drag
// straight up, takes the level on from the host's value. Had the handle stayed at 0 dB,
// the press would miss it.
TEST_F(Vst3Editor, TheHostsChangesMoveTheEditor) {
    constexpr double kHostLevel = 12.0;
    enum class Way { Controller, Processor, State };
    for (const Way way : {Way::Controller, Way::Processor, Way::State}) {
        SCOPED_TRACE(way == Way::Controller  ? "setParamNormalized"
                     : way == Way::Processor ? "parameter queue"
                                             : "setState");
        Instance eq(48000.0);
        ASSERT_TRUE(eq.ok());
        vst3::IPlugView* view = eq.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        Frame frame;
        ASSERT_TRUE(open(view, frame, parent_));
        frame.pump(2);

        const double normalised = eq.controller->plainParamToNormalized(kMfLevel, kHostLevel);
        if (way == Way::Controller) {
            ASSERT_EQ(eq.controller->setParamNormalized(kMfLevel, normalised), result::Ok);
        } else if (way == Way::Processor) {
            eq.set(kMfLevel, normalised);
        } else {
            Instance other;
            ASSERT_TRUE(other.ok());
            other.set(kMfLevel, normalised);
            MemoryStream saved(other.state());
            ASSERT_EQ(eq.component->setState(&saved), result::Ok);
        }
        ASSERT_NEAR(eq.controller->normalizedParamToPlain(
                        kMfLevel, eq.controller->getParamNormalized(kMfLevel)),
                    kHostLevel, 1e-9);
        frame.pump(3);

        const auto l = nym_editor::Layout::make(nym_editor::kDefaultWidth,
                                                nym_editor::kDefaultHeight, 1.0, 48000.0);
        const int x = static_cast<int>(l.x_of_hz(1000.0));
        const int y = static_cast<int>(l.y_of_db(kHostLevel));
        eq.handler.calls.clear();
        drag(frame, x_.children(parent_).at(0), x, y, 0, -20);
        const double level = eq.controller->normalizedParamToPlain(
            kMfLevel, eq.controller->getParamNormalized(kMfLevel));
        EXPECT_NEAR(level, l.db_of_y(y - 20), 0.2);
        EXPECT_GT(level, kHostLevel + 1.0);
        EXPECT_FALSE(eq.handler.calls.empty());
        close(view);
    }
}

TEST_F(Vst3Editor, ResizableDownToItsMinimumAndScaledByTheHost) {
    Instance eq;
    ASSERT_TRUE(eq.ok());
    vst3::IPlugView* view = eq.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    auto* scale = query<vst3::IPlugViewContentScaleSupport>(view);
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), result::Ok);
    EXPECT_NE(scale->setContentScaleFactor(0.0f), result::Ok);
    scale->release();
    vst3::ViewRect r = size_of(view);
    EXPECT_EQ(r.width(), 2 * nym_editor::kDefaultWidth);
    EXPECT_EQ(r.height(), 2 * nym_editor::kDefaultHeight);

    struct Case {
        int32_t w, h, want_w, want_h;
    };
    constexpr int32_t kMinW = 2 * nym_editor::kMinimumWidth, kMinH = 2 * nym_editor::kMinimumHeight;
    for (const Case& c : {Case{100, 100, kMinW, kMinH}, Case{kMinW + 1, 10, kMinW + 1, kMinH},
                          Case{3000, 2000, 3000, 2000}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        vst3::ViewRect rect{10, 20, 10 + c.w, 20 + c.h};
        ASSERT_EQ(view->checkSizeConstraint(&rect), result::Ok);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 20);
        EXPECT_EQ(rect.width(), c.want_w);
        EXPECT_EQ(rect.height(), c.want_h);
    }
    Frame frame;
    ASSERT_TRUE(open(view, frame, parent_));
    vst3::ViewRect wanted{0, 0, 1500, 900};
    ASSERT_EQ(view->onSize(&wanted), result::Ok);
    r = size_of(view);
    EXPECT_EQ(r.width(), 1500);
    EXPECT_EQ(r.height(), 900);
    EXPECT_EQ(x_.size_of(x_.children(parent_).at(0)), std::make_pair(1500u, 900u));
    frame.pump(2);
    EXPECT_TRUE(frame.resizes.empty());
    close(view);
}

// Where the editor cannot be made or pumped, the host is told so and nothing else changes.
TEST_F(Vst3Editor, RefusedWhereTheEditorCannotBeMade) {
    Instance eq;
    ASSERT_TRUE(eq.ok());
    // No frame, or a frame without a run loop: nothing would pump the editor.
    for (const bool with_frame : {false, true}) {
        SCOPED_TRACE(with_frame ? "frame without a run loop" : "no frame");
        vst3::IPlugView* view = eq.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        Frame frame(false);
        if (with_frame) view->setFrame(&frame);
        EXPECT_NE(view->attached(reinterpret_cast<void*>(parent_), vst3::kPlatformTypeX11Window),
                  result::Ok);
        EXPECT_NE(view->attached(reinterpret_cast<void*>(parent_), vst3::kPlatformTypeHwnd),
                  result::Ok);
        EXPECT_TRUE(x_.children(parent_).empty());
        view->setFrame(nullptr);
        view->release();
        EXPECT_EQ(frame.references(), 0);
    }
    // No X server to be reached.
    {
        const std::string display = std::getenv("DISPLAY");
        setenv("DISPLAY", ":9999", 1);
        EXPECT_EQ(eq.controller->createView("editor"), nullptr);
        setenv("DISPLAY", display.c_str(), 1);
    }
    // The binary alone, without the editor module beside it.
    {
        char folder_template[] = "/tmp/nym-vst3-alone-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        const std::filesystem::path folder = folder_template;
        std::filesystem::copy_file(NYM_VST3_MODULE_PATH, folder / "Nym3BandEQ.so");
        {
            // Kept loaded, as the module under test is: a build whose module carries the C++
            // runtime's exception buffer (the sanitizer builds) would lose it on unload.
            static Module* const alone = new Module((folder / "Nym3BandEQ.so").c_str());
            ASSERT_TRUE(alone->loaded());
            vst3::IPluginFactory* factory = alone->factory();
            ASSERT_NE(factory, nullptr);
            void* object = nullptr;
            ASSERT_EQ(factory->createInstance(kExpectedClassId.bytes,
                                              vst3::IEditController::iid.bytes, &object),
                      result::Ok);
            factory->release();
            auto* controller = static_cast<vst3::IEditController*>(object);
            EXPECT_EQ(controller->createView("editor"), nullptr);
            controller->release();
        }
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace vst3_test
