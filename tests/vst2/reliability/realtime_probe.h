// Counts the heap allocations and lock acquisitions that the calling thread makes while
// a probe window is open. Linked into one test executable only: outside sanitizer builds
// it replaces the global operator new and delete, malloc and its relatives, and the
// pthread lock functions; the executable's definitions come first in symbol lookup, so
// they also catch the calls of a module the test loads with dlopen. Under a sanitizer,
// whose runtime owns the allocator, the sanitizer's allocation hooks count instead, and
// the lock functions are replaced only where the sanitizer does not intercept them.
#pragma once

#include <cstdint>

namespace realtime_probe {

struct Counts {
    int64_t allocations = 0;  // operator new, malloc, calloc, realloc, aligned forms
    int64_t frees = 0;        // operator delete, free
    int64_t locks = 0;        // mutex, rwlock and spin lock acquisitions, semaphore and condition waits
};

// Whether this build catches malloc and the lock functions (operator new is always caught).
bool catches_malloc();
bool catches_locks();

// Opens a window on the calling thread; close() returns what happened inside it.
class Window {
public:
    Window();
    ~Window();
    Counts close();

private:
    bool open_ = true;
};

// Counts on every thread, window or not, since the process started.
Counts process_totals();

}  // namespace realtime_probe
