// The change queue on one thread: a ring that holds 99 pending settings, oldest first,
// and what happens to pushes while it is full: the newest of them is kept aside and
// taken after everything that was in the ring before it.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_support.h"

namespace {

using namespace core_test;

struct Entry {
    double q, freq, gain_db;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.q << ", " << e.freq << ", " << e.gain_db << ")";
}

// Three values tied to one number, so that a mixed-up entry shows.
Entry entry(int n) { return {0.1 * n, 10.0 * n + 0.5, -0.01 * n}; }

void push(DepoppedNym2ndSection& band, const Entry& e) { band.push(e.q, e.freq, e.gain_db); }

// Everything take() gives until it gives nothing.
std::vector<Entry> drain(DepoppedNym2ndSection& band) {
    std::vector<Entry> taken;
    Entry e{};
    while (band.take(e.q, e.freq, e.gain_db)) {
        taken.push_back(e);
        if (taken.size() > 1000) break;
    }
    return taken;
}

double signal_value(int n) { return std::sin(0.21 * n); }

std::vector<Entry> entries(int first, int last) {
    std::vector<Entry> v;
    for (int n = first; n <= last; ++n) v.push_back(entry(n));
    return v;
}

// The ring's state can start anywhere: move both indexes to start by pushing and taking.
DepoppedNym2ndSection band_with_indexes_at(int start) {
    DepoppedNym2ndSection band(Peak, kRate, 1.0, 1000.0, 0.0);
    for (int n = 0; n < start; ++n) {
        push(band, entry(-1));
        Entry e{};
        band.take(e.q, e.freq, e.gain_db);
    }
    return band;
}

class ChangeQueue : public ::testing::TestWithParam<int> {};

TEST_P(ChangeQueue, TakesOldestFirstAndIsEmptyAfterwards) {
    DepoppedNym2ndSection band = band_with_indexes_at(GetParam());
    Entry e{};
    EXPECT_FALSE(band.take(e.q, e.freq, e.gain_db));
    for (int n = 1; n <= 5; ++n) push(band, entry(n));
    EXPECT_EQ(band.pending(), 5);
    EXPECT_EQ(drain(band), entries(1, 5));
    EXPECT_EQ(band.pending(), 0);
}

TEST_P(ChangeQueue, RingHoldsNinetyNine) {
    DepoppedNym2ndSection band = band_with_indexes_at(GetParam());
    for (int n = 1; n <= 99; ++n) push(band, entry(n));
    EXPECT_EQ(band.pending(), 99);
    EXPECT_EQ(band.queue_write, (band.queue_read + 99) % 100);
    EXPECT_EQ(drain(band), entries(1, 99));
}

TEST_P(ChangeQueue, FullRingKeepsTheNewestPushAfterTheRing) {
    DepoppedNym2ndSection band = band_with_indexes_at(GetParam());
    for (int n = 1; n <= 99; ++n) push(band, entry(n));
    const int32_t write_before = band.queue_write;
    for (int n = 100; n <= 104; ++n) push(band, entry(n));
    // The ring itself is untouched by the pushes that did not fit.
    EXPECT_EQ(band.queue_write, write_before);
    EXPECT_EQ(band.pending(), 99);

    std::vector<Entry> want = entries(1, 99);
    want.push_back(entry(104));
    EXPECT_EQ(drain(band), want);
}

TEST_P(ChangeQueue, PushesWaitBehindTheKeptSettingUntilItIsTaken) {
    DepoppedNym2ndSection band = band_with_indexes_at(GetParam());
    for (int n = 1; n <= 99; ++n) push(band, entry(n));
    push(band, entry(100));  // kept aside
    Entry e{};
    ASSERT_TRUE(band.take(e.q, e.freq, e.gain_db));
    EXPECT_EQ(e, entry(1));
    // The ring has room again, but a push now must not overtake the kept setting: it
    // replaces it instead.
    push(band, entry(101));
    EXPECT_EQ(band.pending(), 98);

    std::vector<Entry> want = entries(2, 99);
    want.push_back(entry(101));
    EXPECT_EQ(drain(band), want);

    // Once that setting has been taken, pushes go into the ring again.
    push(band, entry(200));
    push(band, entry(201));
    EXPECT_EQ(band.pending(), 2);
    EXPECT_EQ(drain(band), entries(200, 201));
}

INSTANTIATE_TEST_SUITE_P(StartingSlots, ChangeQueue, ::testing::Values(0, 1, 37, 99));

TEST(ChangeQueueThroughTheBand, WorkedOffOverflowEndsAtTheLastPush) {
    DepoppedNym2ndSection band(LowShelf, kRate, 1.0, 100.0, 0.0);
    for (int n = 1; n <= 105; ++n) push(band, {0.5 + 0.01 * n, 20.0 * n, 0.1 * n});
    std::vector<Entry> heard_in_turn;
    for (int transition = 0; transition < 101; ++transition) {
        for (int n = 0; n < 121; ++n) band.process(signal_value(transition * 121 + n));
        const Nym2ndSection& s = band.sections[band.active];
        heard_in_turn.push_back({s.q, s.freq, s.gain_db});
    }
    std::vector<Entry> want;
    for (int n = 1; n <= 99; ++n) want.push_back({0.5 + 0.01 * n, 20.0 * n, 0.1 * n});
    want.push_back({0.5 + 0.01 * 105, 20.0 * 105, 0.1 * 105});
    want.push_back(want.back());  // nothing left: the last push stays heard
    EXPECT_EQ(heard_in_turn, want);
    EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
    Entry e{};
    EXPECT_FALSE(band.take(e.q, e.freq, e.gain_db));
}

}  // namespace
