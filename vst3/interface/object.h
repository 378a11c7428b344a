// What every object handed to a host needs: queryInterface for its interfaces and their
// bases, and a reference count.
#pragma once

#include <atomic>
#include <type_traits>

#include "vst3/interface/base.h"

namespace vst3 {

namespace detail {
template <class First, class...> struct FirstOf { using type = First; };

// Walks from `Listed` down its chain of bases; the pointer stored is that of the `Walk`
// subobject inside the `Listed` one, so a base shared by several listed interfaces is
// answered with the first listed interface's copy.
template <class Listed, class Walk, class Self>
bool findInChain(Self* self, const char* interfaceId, void** object) {
    if (Walk::iid.matches(interfaceId)) {
        *object = static_cast<Walk*>(static_cast<Listed*>(self));
        return true;
    }
    if constexpr (std::is_same_v<Walk, FUnknown>) {
        return false;
    } else {
        static_assert(std::is_base_of_v<typename Walk::Base, Walk>);
        return findInChain<Listed, typename Walk::Base>(self, interfaceId, object);
    }
}
}  // namespace detail

// Derives from the listed interfaces and answers queries for each of them and every base
// interface they extend (FUnknown from the first listed one). The reference count is left
// to the two classes below.
template <class... Interfaces> class Implements : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0);
    static_assert((std::is_base_of_v<FUnknown, Interfaces> && ...));

protected:
    // Stores the interface pointer without adding a reference.
    bool findInterface(const char* interfaceId, void** object) {
        return (detail::findInChain<Interfaces, Interfaces>(this, interfaceId, object) || ...);
    }

    Result answerQuery(const char* interfaceId, void** object) {
        if (object == nullptr) return result::InvalidArgument;
        if (interfaceId != nullptr && findInterface(interfaceId, object)) {
            using First = typename detail::FirstOf<Interfaces...>::type;
            static_cast<First*>(this)->addRef();
            return result::Ok;
        }
        *object = nullptr;
        return result::NoInterface;
    }
};

// An object that the host and the plug-in share: it starts with one reference, owned by
// whoever created it with `new`, and deletes itself when the last one is released. The
// count is atomic because hosts add and release references from several threads.
//
// A derived class that answers more interfaces than it lists (for example only in some
// states) overrides queryInterface and falls back to RefCounted::queryInterface.
template <class... Interfaces> class RefCounted : public Implements<Interfaces...> {
public:
    Result queryInterface(const char* interfaceId, void** object) override {
        return this->answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() override {
        // acq_rel: everything done through other references happens before the delete.
        const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    RefCounted() = default;
    // Virtual here, never in an interface: the extra vtable slots come after every
    // interface slot of the first base, so they shift nothing.
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    std::atomic<uint32_t> references_{1};
};

// An object that outlives every reference to it, such as the module's factory, which hosts
// fetch and release any number of times: references are accepted and never free it.
template <class... Interfaces> class Permanent : public Implements<Interfaces...> {
public:
    Result queryInterface(const char* interfaceId, void** object) override {
        return this->answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }

protected:
    Permanent() = default;
    ~Permanent() = default;
    Permanent(const Permanent&) = delete;
    Permanent& operator=(const Permanent&) = delete;
};

}  // namespace vst3
