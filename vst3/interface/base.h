// The ground every VST 3 interface stands on: the plain types, the 16-byte identifiers,
// the result codes and FUnknown. See vst3.h for what the layer as a whole relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 8, "the layouts and the calling convention are the x86-64 ones");

namespace vst3 {

// Result of nearly every call. Always 32 bits: `long` would be 64 bits on Linux.
using Result = int32_t;
// A one-byte boolean on the binary interface (never `bool` or `int` in a signature).
using Bool8 = uint8_t;
using ParamId = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;

// Text on the interface is UTF-16. wchar_t is 4 bytes on Linux, so it is never used.
static_assert(sizeof(char16_t) == 2);
inline constexpr size_t kString128Units = 128;
using String128 = char16_t[kString128Units];

// Only 0 and 1 agree between the platforms; the failures follow COM on Windows.
namespace result {
inline constexpr Result Ok = 0;
inline constexpr Result True = 0;
inline constexpr Result False = 1;
#if defined(_WIN32)
inline constexpr Result NoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result InvalidArgument = static_cast<Result>(0x80070057u);
inline constexpr Result NotImplemented = static_cast<Result>(0x80004001u);
inline constexpr Result InternalError = static_cast<Result>(0x80004005u);
inline constexpr Result NotInitialized = static_cast<Result>(0x8000FFFFu);
inline constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
#else
inline constexpr Result NoInterface = -1;
inline constexpr Result InvalidArgument = 2;
inline constexpr Result NotImplemented = 3;
inline constexpr Result InternalError = 4;
inline constexpr Result NotInitialized = 5;
inline constexpr Result OutOfMemory = 6;
#endif
}  // namespace result

// How the four 32-bit words that name an interface or a class become 16 bytes. Linux stores
// every word big-endian; Windows stores the first word and the two halves of the second
// little-endian, as a COM GUID does.
enum class UidLayout { BigEndianWords, ComGuid };
#if defined(_WIN32)
inline constexpr UidLayout kPlatformUidLayout = UidLayout::ComGuid;
#else
inline constexpr UidLayout kPlatformUidLayout = UidLayout::BigEndianWords;
#endif

// A class or interface identifier as it travels: 16 bytes, compared byte for byte. The
// interface passes them as `const char*` to 16 bytes, which are not a string.
struct Uid {
    char bytes[16];

    bool operator==(const Uid&) const = default;
    bool matches(const char* other) const {
        return other != nullptr && std::memcmp(other, bytes, sizeof bytes) == 0;
    }
    void copyTo(char* destination) const { std::memcpy(destination, bytes, sizeof bytes); }
};
static_assert(sizeof(Uid) == 16 && alignof(Uid) == 1);

namespace detail {
constexpr char byteOf(uint32_t word, int shift) {
    return static_cast<char>(static_cast<unsigned char>((word >> shift) & 0xFFu));
}
}  // namespace detail

// The identifier named by its four words, in the given (by default this platform's) layout.
// Our own class identifiers are written this way too, so that a class keeps one identity,
// printed as the same 32 hex digits, on both platforms.
constexpr Uid uidFromWords(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4,
                           UidLayout layout = kPlatformUidLayout) {
    using detail::byteOf;
    Uid uid{};
    if (layout == UidLayout::ComGuid) {
        const int order[8] = {0, 8, 16, 24, 16, 24, 0, 8};
        for (int i = 0; i < 4; ++i) uid.bytes[i] = byteOf(l1, order[i]);
        for (int i = 4; i < 8; ++i) uid.bytes[i] = byteOf(l2, order[i]);
    } else {
        for (int i = 0; i < 4; ++i) uid.bytes[i] = byteOf(l1, 24 - 8 * i);
        for (int i = 0; i < 4; ++i) uid.bytes[4 + i] = byteOf(l2, 24 - 8 * i);
    }
    for (int i = 0; i < 4; ++i) uid.bytes[8 + i] = byteOf(l3, 24 - 8 * i);
    for (int i = 0; i < 4; ++i) uid.bytes[12 + i] = byteOf(l4, 24 - 8 * i);
    return uid;
}

// Interface classes follow four rules so that their vtables match the binary interface under
// GCC, Clang, MinGW and MSVC alike: pure virtual methods only, declared in slot order, single
// inheritance from the documented base, and no destructor, no overloads, no data members.
// Each names its identifier (`iid`) and its base (`Base`, used to answer queries for the
// base interfaces); neither takes space in an object. x86-64 has a single calling convention
// per platform, so the methods need no convention attribute.

// Slots 0..2 of every interface.
class FUnknown {
public:
    static constexpr Uid iid = uidFromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    // Store the pointer to the subobject that implements `interfaceId` and add a reference,
    // or store null and answer result::NoInterface.
    virtual Result queryInterface(const char* interfaceId, void** object) = 0;
    // Both return the new count.
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
};

}  // namespace vst3
