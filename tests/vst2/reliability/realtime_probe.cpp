#include "realtime_probe.h"
#include "reliability_support.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Plain thread-local flags and counters of the executable: reaching them allocates
// nothing and takes no lock.
thread_local bool window_open = false;
thread_local realtime_probe::Counts window_counts;

std::atomic<int64_t> total_allocations{0};
std::atomic<int64_t> total_frees{0};
std::atomic<int64_t> total_locks{0};

void note_allocation() {
    total_allocations.fetch_add(1, std::memory_order_relaxed);
    if (window_open) ++window_counts.allocations;
}
void note_free() {
    total_frees.fetch_add(1, std::memory_order_relaxed);
    if (window_open) ++window_counts.frees;
}
[[maybe_unused]] void note_lock() {
    total_locks.fetch_add(1, std::memory_order_relaxed);
    if (window_open) ++window_counts.locks;
}

}  // namespace

namespace realtime_probe {

Window::Window() { window_counts = Counts{}, window_open = true; }
Window::~Window() {
    if (open_) close();
}
Counts Window::close() {
    window_open = false;
    open_ = false;
    return window_counts;
}

Counts process_totals() {
    return {total_allocations.load(), total_frees.load(), total_locks.load()};
}

}  // namespace realtime_probe

// ---- operator new and delete --------------------------------------------------------------
// Each form allocates with malloc, which the hooks below may count once more: a test only
// asks whether anything was allocated, and at creation how many blocks were. Under a
// sanitizer its runtime defines these operators itself and reports them to the malloc
// hooks, which count them there.

#if !(NYM_UNDER_ASAN || NYM_UNDER_TSAN)
namespace {
void* allocate(std::size_t size) {
    note_allocation();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) std::abort();
    return p;
}
void* allocate_aligned(std::size_t size, std::align_val_t align) {
    note_allocation();
    const std::size_t alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (p == nullptr) std::abort();
    return p;
}
void release(void* p) {
    if (p == nullptr) return;
    note_free();
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, a);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#endif

// ---- malloc and locks ---------------------------------------------------------------------

#if NYM_UNDER_ASAN || NYM_UNDER_TSAN

// The sanitizer owns malloc; it reports every allocation and free to hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace {
void on_malloc(const volatile void*, std::size_t) { note_allocation(); }
void on_free(const volatile void*) { note_free(); }
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
}  // namespace
bool realtime_probe::catches_malloc() { return hooks_installed != 0; }

#else

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    note_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    // A move to a new block: one allocation, and one free when there was a block before.
    note_allocation();
    if (p != nullptr) note_free();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    note_allocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) noexcept {
    if (p != nullptr) note_free();
    __libc_free(p);
}
}  // extern "C"

bool realtime_probe::catches_malloc() { return true; }

#endif

#if NYM_UNDER_TSAN

// ThreadSanitizer intercepts the lock functions itself and must keep seeing them.
bool realtime_probe::catches_locks() { return false; }

#else

namespace {
// Each real function is looked up on its first use, which may come before this file's
// static initialisers have run (the C++ runtime locks while it starts up). dlsym's own
// locking stays inside the C library and does not come back here.
template <typename Function>
Function real(std::atomic<Function>& slot, const char* name) {
    Function f = slot.load(std::memory_order_relaxed);
    if (f == nullptr) {
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        if (f == nullptr) std::abort();
        slot.store(f, std::memory_order_relaxed);
    }
    return f;
}

using MutexFn = int (*)(pthread_mutex_t*);
using TimedMutexFn = int (*)(pthread_mutex_t*, const timespec*);
using RwlockFn = int (*)(pthread_rwlock_t*);
using SpinFn = int (*)(pthread_spinlock_t*);
using SemFn = int (*)(sem_t*);
using CondFn = int (*)(pthread_cond_t*, pthread_mutex_t*);

std::atomic<MutexFn> real_mutex_lock{nullptr}, real_mutex_trylock{nullptr};
std::atomic<TimedMutexFn> real_mutex_timedlock{nullptr};
std::atomic<RwlockFn> real_rdlock{nullptr}, real_wrlock{nullptr}, real_tryrdlock{nullptr},
    real_trywrlock{nullptr};
std::atomic<SpinFn> real_spin_lock{nullptr}, real_spin_trylock{nullptr};
std::atomic<SemFn> real_sem_wait{nullptr};
std::atomic<CondFn> real_cond_wait{nullptr};
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    note_lock();
    return real(real_mutex_lock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) noexcept {
    note_lock();
    return real(real_mutex_trylock, "pthread_mutex_trylock")(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) noexcept {
    note_lock();
    return real(real_mutex_timedlock, "pthread_mutex_timedlock")(m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept {
    note_lock();
    return real(real_rdlock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept {
    note_lock();
    return real(real_wrlock, "pthread_rwlock_wrlock")(l);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) noexcept {
    note_lock();
    return real(real_tryrdlock, "pthread_rwlock_tryrdlock")(l);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* l) noexcept {
    note_lock();
    return real(real_trywrlock, "pthread_rwlock_trywrlock")(l);
}
int pthread_spin_lock(pthread_spinlock_t* l) noexcept {
    note_lock();
    return real(real_spin_lock, "pthread_spin_lock")(l);
}
int pthread_spin_trylock(pthread_spinlock_t* l) noexcept {
    note_lock();
    return real(real_spin_trylock, "pthread_spin_trylock")(l);
}
int sem_wait(sem_t* s) {
    note_lock();
    return real(real_sem_wait, "sem_wait")(s);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    note_lock();
    return real(real_cond_wait, "pthread_cond_wait")(c, m);
}
}  // extern "C"

bool realtime_probe::catches_locks() { return true; }

#endif
