// For the objects a plug-in module makes for its host: they live on the C heap and
// allocating one never throws. A module carries its own C++ runtime, and that runtime's
// operator new brings its exception machinery along, with an emergency buffer that is
// never given back when a host unloads the module: a leak on every load by a scanning
// host. A class derives from CHeapObject to be made with `new (std::nothrow) T(...)`,
// which then answers null when memory runs out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace nym_dsp {

struct CHeapObject {
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return std::malloc(size);
    }
    static void operator delete(void* memory) noexcept { std::free(memory); }
    // Only the nothrow form is offered; the throwing one would need the runtime's.
    static void* operator new(std::size_t size) = delete;
};

}  // namespace nym_dsp
