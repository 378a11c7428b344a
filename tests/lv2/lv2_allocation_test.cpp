// Nothing on the audio path allocates: a counting operator new watches every run and
// every port connection, while the controls change often enough that designs run inside.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "lv2_host.h"
#include "lv2/nym3bandeq_lv2.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

namespace {
// Out of line, so that the compiler does not pair a malloc with a delete it can see.
[[gnu::noinline]] void* allocate(std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using namespace lv2_test;

TEST(Lv2Allocation, RunAndConnectPortNeverAllocate) {
    Host host(nym_lv2::descriptor(), 48000.0);
    ASSERT_TRUE(host.ok());
    const Stereo in = stereo_noise(64 * 400, 3);
    Stereo out = in;

    // The probe itself must register: one allocation while counting is seen. A called
    // operator new, unlike a new-expression, is not one the compiler may elide.
    counting = true;
    ::operator delete(::operator new(sizeof(int)));
    counting = false;
    ASSERT_EQ(allocations.load(), 1);
    allocations = 0;

    counting = true;
    for (uint32_t k = 0; k < 400; ++k) {
        host.set(3 * (k % 5) + 2, static_cast<float>(k % 7) - 3.0f);  // a level, band by band
        host.set(3 * (k % 5) + 1, static_cast<float>(kControls[3 * (k % 5) + 1].maximum));
        const size_t pos = 64 * k;
        host.run(in.l.data() + pos, in.r.data() + pos, out.l.data() + pos, out.r.data() + pos, 64);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
