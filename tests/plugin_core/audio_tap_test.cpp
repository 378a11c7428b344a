// The tap that carries a block's input and output to an open editor: nothing while closed,
// the frames in order across the ring's wrap, the newest dropped (and counted) when full,
// the input taken before the block overwrites it, one reader at a time, and two threads
// over many blocks.
#include "plugin_core/audio_tap.h"
#include "thread_sanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using nym_core::AudioTap;
constexpr uint32_t kCapacity = AudioTap::kCapacityFrames;

// A stereo block whose samples name their frame and channel: input frame n is n + 0.25
// (left) and -(n + 0.25) (right), output n + 0.5 and -(n + 0.5); every value is exact in
// a float below 2^22.
struct Block {
    std::vector<float> in[2], out[2];
    Block(uint32_t first, uint32_t frames) {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(frames);
            out[c].resize(frames);
        }
        for (uint32_t i = 0; i < frames; ++i) {
            const float n = static_cast<float>((first + i) % (1u << 21));
            in[0][i] = n + 0.25f;
            in[1][i] = -(n + 0.25f);
            out[0][i] = n + 0.5f;
            out[1][i] = -(n + 0.5f);
        }
    }
};

// Writes a block through the tap the way a format does: the output is made in place over
// the input buffer, so a tap that copied the input late would see the output twice.
void write_block(AudioTap& tap, uint32_t first, uint32_t frames) {
    const Block want(first, frames);
    std::vector<float> buffer[2] = {want.in[0], want.in[1]};
    const float* in[2] = {buffer[0].data(), buffer[1].data()};
    const float* out[2] = {buffer[0].data(), buffer[1].data()};
    tap.around(in, out, frames, [&] {
        buffer[0] = want.out[0];
        buffer[1] = want.out[1];
    });
}

struct Read {
    std::vector<float> ch[4];
    uint32_t frames = 0;
};

Read read_all(AudioTap& tap, int32_t chunk) {
    Read r;
    std::vector<float> scratch[4];
    for (auto& s : scratch) s.resize(static_cast<size_t>(chunk));
    float* channels[4] = {scratch[0].data(), scratch[1].data(), scratch[2].data(), scratch[3].data()};
    for (int32_t n; (n = tap.read(channels, chunk)) > 0;) {
        for (int c = 0; c < 4; ++c) r.ch[c].insert(r.ch[c].end(), scratch[c].begin(), scratch[c].begin() + n);
        r.frames += static_cast<uint32_t>(n);
    }
    return r;
}

// The frames read are frames first.. of write_block, each channel in its place.
::testing::AssertionResult holds_frames(const Read& r, uint32_t first, uint32_t count) {
    if (r.frames != count) return ::testing::AssertionFailure() << r.frames << " frames, not " << count;
    const Block want(first, count);
    const std::vector<float>* expected[4] = {&want.in[0], &want.in[1], &want.out[0], &want.out[1]};
    for (int c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < count; ++i)
            if (r.ch[c][i] != (*expected[c])[i])
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << r.ch[c][i] << " not "
                       << (*expected[c])[i];
    return ::testing::AssertionSuccess();
}

TEST(AudioTap, CopiesNothingWhileClosed) {
    AudioTap tap;
    write_block(tap, 0, 256);  // never opened
    EXPECT_EQ(read_all(tap, 512).frames, 0u);
    ASSERT_TRUE(tap.open());
    write_block(tap, 0, 100);
    tap.close();
    write_block(tap, 100, 300);  // after the close
    ASSERT_TRUE(tap.open());     // drops what the last editor left
    EXPECT_EQ(read_all(tap, 512).frames, 0u);
    write_block(tap, 400, 64);
    EXPECT_TRUE(holds_frames(read_all(tap, 512), 400, 64));
    EXPECT_EQ(tap.dropped(), 0u);
}

// Blocks of several sizes written and read in turns of several chunk sizes: every frame
// arrives once, in order, past the ring's end many times.
struct OrderCase {
    uint32_t block;
    int32_t chunk;
};

class AudioTapOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AudioTapOrder, KeepsOrderAcrossTheWrap) {
    const OrderCase c = GetParam();
    AudioTap tap;
    ASSERT_TRUE(tap.open());
    uint32_t written = 0, read = 0;
    for (int turn = 0; turn < 40; ++turn) {
        // About half a ring per turn.
        for (uint32_t n = 0; n < kCapacity / 2; n += c.block) {
            write_block(tap, written, c.block);
            written += c.block;
        }
        const Read r = read_all(tap, c.chunk);
        ASSERT_TRUE(holds_frames(r, read, r.frames)) << "turn " << turn;
        read += r.frames;
        ASSERT_EQ(read, written);
    }
    EXPECT_EQ(tap.dropped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AudioTapOrder,
                         ::testing::Values(OrderCase{1, 1}, OrderCase{32, 1000},
                                           OrderCase{333, 4096}, OrderCase{4096, 777},
                                           OrderCase{8192, 16384}));

TEST(AudioTap, DropsTheNewestFramesWhenFull) {
    AudioTap tap;
    ASSERT_TRUE(tap.open());
    // A ring and a half in blocks of 1000, none read: what fits is kept, the rest counted.
    const uint32_t blocks = (kCapacity + kCapacity / 2) / 1000;
    for (uint32_t b = 0; b < blocks; ++b) write_block(tap, b * 1000, 1000);
    EXPECT_EQ(tap.dropped(), uint64_t{blocks} * 1000 - kCapacity);
    EXPECT_TRUE(holds_frames(read_all(tap, 5000), 0, kCapacity));
    // With room again, the next block arrives whole after the kept ones.
    write_block(tap, 777777, 500);
    EXPECT_TRUE(holds_frames(read_all(tap, 5000), 777777, 500));
    // A block larger than the whole ring keeps its first kCapacity frames.
    write_block(tap, 0, kCapacity + 10);
    EXPECT_EQ(tap.dropped(), uint64_t{blocks} * 1000 - kCapacity + 10);
    EXPECT_TRUE(holds_frames(read_all(tap, 5000), 0, kCapacity));
}

TEST(AudioTap, TakesOneReaderAtATime) {
    AudioTap tap;
    ASSERT_TRUE(tap.open());
    EXPECT_FALSE(tap.open());
    write_block(tap, 0, 10);  // the first reader still gets its audio
    EXPECT_TRUE(holds_frames(read_all(tap, 64), 0, 10));
    tap.close();
    EXPECT_FALSE(tap.is_open());
    EXPECT_TRUE(tap.open());
}

TEST(AudioTap, ConvertsDoubleBlocksToFloat) {
    AudioTap tap;
    ASSERT_TRUE(tap.open());
    const double in_l[3] = {0.1, -1.0, 1e-40}, in_r[3] = {2.0, 0.0, -0.3};
    double out_l[3] = {}, out_r[3] = {};
    const double* in[2] = {in_l, in_r};
    const double* out[2] = {out_l, out_r};
    tap.around(in, out, 3, [&] {
        for (int i = 0; i < 3; ++i) {
            out_l[i] = 3.0 * in_l[i];
            out_r[i] = -in_r[i];
        }
    });
    float a[3], b[3], c[3], d[3];
    float* channels[4] = {a, b, c, d};
    ASSERT_EQ(tap.read(channels, 3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], static_cast<float>(in_l[i]));
        EXPECT_EQ(b[i], static_cast<float>(in_r[i]));
        EXPECT_EQ(c[i], static_cast<float>(3.0 * in_l[i]));
        EXPECT_EQ(d[i], static_cast<float>(-in_r[i]));
    }
}

// The audio thread writes blocks while the UI thread reads in chunks of its own: whatever
// is not dropped arrives whole, in order, and the frames read plus the frames dropped are
// the frames written.
TEST(AudioTapThreads, FramesArriveInOrderOrAreCounted) {
    constexpr uint32_t kBlocks = test_support::kUnderThreadSanitizer ? 4000 : 40000;
    constexpr uint32_t kBlock = 97;
    AudioTap tap;
    ASSERT_TRUE(tap.open());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            // Input and output hold the block's number, so a torn or reordered frame shows.
            std::vector<float> in[2] = {std::vector<float>(kBlock, static_cast<float>(b)),
                                        std::vector<float>(kBlock, -static_cast<float>(b))};
            const float* ip[2] = {in[0].data(), in[1].data()};
            tap.around(ip, ip, kBlock, [&] {
                for (auto& x : in[0]) x += 0.5f;
                for (auto& x : in[1]) x -= 0.5f;
            });
        }
        done.store(true);
    });
    uint64_t frames = 0, wrong = 0;
    float last = -1.0f;
    float a[300], b[300], c[300], d[300];
    float* channels[4] = {a, b, c, d};
    for (;;) {
        const bool finished = done.load();
        const int32_t n = tap.read(channels, 300);
        for (int32_t i = 0; i < n; ++i) {
            if (a[i] < last || b[i] != -a[i] || c[i] != a[i] + 0.5f || d[i] != b[i] - 0.5f) ++wrong;
            last = a[i];
        }
        frames += static_cast<uint64_t>(n);
        if (finished && n == 0) break;
    }
    audio.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(frames + tap.dropped(), uint64_t{kBlocks} * kBlock);
}

}  // namespace
