// The audio an open editor view is handed, through a copy of the module set beside a
// stand-in editor that records what it pulls (tests/support/recording_editor_module.cpp):
// every block's input and output exactly as the host gave and got them (as floats), in
// order, only while the view is attached; nothing of the blocks processed while it was not.
#include "recorded_audio.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vst3_test {
namespace {

// A frame that answers for the run loop; its timers are fired by the test.
class Frame final : public vst3::Implements<vst3::IPlugFrame, vst3::IRunLoop> {
public:
    Result queryInterface(const char* iid, void** object) override { return answerQuery(iid, object); }
    // The counts are constants because the frame lives on the test's stack: no number of releases
    // may delete it.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    // Grants the size asked for by passing it straight back to the view.
    Result resizeView(vst3::IPlugView* view, vst3::ViewRect* size) override {
        return view->onSize(size);
    }
    // Event handlers are accepted but not kept, so in this test only timers can call the view
    // back.
    Result registerEventHandler(vst3::IEventHandler*, int) override { return result::Ok; }
    Result unregisterEventHandler(vst3::IEventHandler*) override { return result::Ok; }
    Result registerTimer(vst3::ITimerHandler* handler, uint64_t ms) override {
        timers[handler] = ms;
        return result::Ok;
    }
    // Erasing yields 1 only for a handler still registered, so a second or unknown unregistration
    // is answered with an error.
    Result unregisterTimer(vst3::ITimerHandler* handler) override {
        return timers.erase(handler) == 1 ? result::Ok : result::InvalidArgument;
    }
    // Fires each timer once, whatever its interval. It walks a copy because a handler may register
    // or unregister timers from inside onTimer, which could invalidate an iterator into the live
    // map.
    void pump() {
        const auto t = timers;
        for (const auto& [handler, ms] : t) handler->onTimer();
    }
    std::map<vst3::ITimerHandler*, uint64_t> timers;
};

struct TapCase {
    const char* name;
    int32_t sample_size;
    bool in_place;
};

// Lets GoogleTest print the case by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& o, const TapCase& c) { return o << c.name; }

struct Heard {
    // Input left and right, then output left and right.
    std::vector<float> channels[4];
};

// Runs noise through the module in blocks of changing length and appends both sides to `heard`;
// with null the audio is processed but not noted. Each call gets its own seed, so audio from one
// stretch cannot pass for that of another.
template <typename Sample>
void process_blocks(Instance& eq, uint32_t seed, bool in_place, int blocks, Heard* heard) {
    uint32_t state = seed;
    // The unsigned state wraps, and its top 24 bits become a value from -1 up to but not including
    // 1. Seed 1 gives state 1015568748, shifted 3967065, hence about -0.527. Such 24-bit values
    // fit a float exactly, so the later cast loses nothing of the input.
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<Sample>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
               static_cast<Sample>(1 << 23);
    };
    const int32_t sizes[] = {64, 1, 333, 512, 17};
    for (int b = 0; b < blocks; ++b) {
        const int32_t n = sizes[b % 5];
        std::vector<Sample> in[2] = {std::vector<Sample>(n), std::vector<Sample>(n)};
        std::vector<Sample> separate[2] = {std::vector<Sample>(n), std::vector<Sample>(n)};
        for (auto& ch : in)
            for (auto& x : ch) x = noise();
        // Copied before processing, since an in-place call overwrites the input with the output.
        const std::vector<Sample> given[2] = {in[0], in[1]};
        Sample* out[2] = {in_place ? in[0].data() : separate[0].data(),
                          in_place ? in[1].data() : separate[1].data()};
        ASSERT_EQ(eq.process(in[0].data(), in[1].data(), out[0], out[1], n), result::Ok);
        if (heard == nullptr) continue;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < n; ++i) {
                heard->channels[c].push_back(static_cast<float>(given[c][i]));
                heard->channels[2 + c].push_back(static_cast<float>(out[c][i]));
            }
    }
}

class Vst3Tap : public ::testing::TestWithParam<TapCase> {};

template <typename Sample> void check_tap(const TapCase& c) {
    const std::string stand_in = std::string(NYM_TAP_MODULE_DIR) + "/nym3bandeq-editor.so";
    Instance eq(48000.0, c.sample_size);
    ASSERT_TRUE(eq.ok());
    eq.set(8, 0.7);  // the MF band raised, so that no output is its input delayed
    Frame frame;
    void* parent = reinterpret_cast<void*>(uintptr_t{1});  // the stand-in makes no window
    // The frame is set before attaching so that the view has a run loop to register its timer
    // with. Failures return null because ASSERT macros cannot be used in a lambda that returns a
    // value.
    auto open_view = [&] {
        vst3::IPlugView* view = eq.controller->createView("editor");
        EXPECT_NE(view, nullptr);
        if (view == nullptr) return view;
        EXPECT_EQ(view->setFrame(&frame), result::Ok);
        EXPECT_EQ(view->attached(parent, vst3::kPlatformTypeX11Window), result::Ok);
        return view;
    };
    // Undoes the opening in reverse, ending with the reference createView handed out; the frame
    // must outlive this.
    auto close_view = [&](vst3::IPlugView* view) {
        EXPECT_EQ(view->removed(), result::Ok);
        view->setFrame(nullptr);
        view->release();
    };

    process_blocks<Sample>(eq, 1, c.in_place, 7, nullptr);  // no view yet
    vst3::IPlugView* view = open_view();
    ASSERT_NE(view, nullptr);
    // Discards anything recorded so far, so that the next take holds just the 23 blocks below.
    nym_test::RecordedAudio::take(stand_in);
    Heard heard;
    process_blocks<Sample>(eq, 2, c.in_place, 23, &heard);
    // The view pulls on its timer, so this one tick has to deliver all 4106 frames.
    frame.pump();
    nym_test::RecordedAudio got = nym_test::RecordedAudio::take(stand_in);
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(got.channels[ch].size(), heard.channels[ch].size()) << "channel " << ch;
        EXPECT_TRUE(got.channels[ch] == heard.channels[ch]) << "channel " << ch;
    }
    // If input and output were equal, a tap that mixed them up would go unnoticed.
    EXPECT_FALSE(heard.channels[0] == heard.channels[2]);

    close_view(view);
    // These 1837 frames run with no view attached. Were any kept for the next one, the recording
    // would no longer equal the 398 frames in `after`.
    process_blocks<Sample>(eq, 3, c.in_place, 9, nullptr);
    view = open_view();
    ASSERT_NE(view, nullptr);
    Heard after;
    process_blocks<Sample>(eq, 4, c.in_place, 3, &after);
    frame.pump();
    got = nym_test::RecordedAudio::take(stand_in);
    for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(got.channels[ch] == after.channels[ch]) << "channel " << ch;
    close_view(view);
}

TEST_P(Vst3Tap, AnOpenViewGetsEveryBlockAsHeard) {
    // The buffer type has to match the sample size the instance was set up with.
    const TapCase& c = GetParam();
    if (c.sample_size == vst3::sample_size::Float64)
        check_tap<double>(c);
    else
        check_tap<float>(c);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, Vst3Tap,
    ::testing::Values(TapCase{"float", vst3::sample_size::Float32, false},
                      TapCase{"float_in_place", vst3::sample_size::Float32, true},
                      TapCase{"double", vst3::sample_size::Float64, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vst3_test
