// Identifier bytes as a host passes them, and the slot of every method, against the values
// machine-printed from the binary interface. A wrong byte or slot compiles fine and only
// shows in a host as "no interface" or a call into the wrong method.
#include "vst3/interface/vst3.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "C0 00 46 ..." as 16 bytes.
vst3::Uid parseBytes(const char* text) {
    // Starts as sixteen zero bytes. The check in the loop is non-fatal, so a pair that fails to
    // parse is reported and leaves a zero byte while the remaining pairs are still read.
    vst3::Uid uid{};
    for (size_t i = 0; i < 16; ++i) {
        // Declared inside the loop so that a failed scan stores 0 here and not the byte read on
        // the turn before.
        unsigned value = 0;
        // Each byte takes three characters, two digits and a space, so byte 1 starts at offset 3
        // and byte 15 at offset 45. The text must therefore hold all sixteen pairs, 47 characters,
        // with single spaces. The width in %2x stops the scan after one pair.
        EXPECT_EQ(std::sscanf(text + 3 * i, "%2x", &value), 1);
        // Where char is signed, C0 is stored as -64. The bit pattern is kept, and hex() turns it
        // back into C0.
        uid.bytes[i] = static_cast<char>(value);
    }
    return uid;
}

// Writes the bytes in the notation of the table below, but with a space after the last one too.
// The tests therefore compare two results of this function, never a result with a table string
// directly.
std::string hex(const vst3::Uid& uid) {
    std::string text;
    // Two digits, the space and the terminating zero fill this exactly.
    char part[4];
    for (char byte : uid.bytes) {
        // Without the cast a signed char such as -64 would be widened to FFFFFFC0, and the
        // four-character buffer would cut that down to FFF.
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(byte));
        text += part;
    }
    return text;
}

// One identifier in four forms: the object the interface header declares, and three literals
// written out independently of it. The literals must not be derived from each other or from the
// header, or the comparisons would prove nothing.
struct KnownId {
    const char* name;
    // A reference, so the tests examine the declared object itself and not a copy made when the
    // table was built.
    const vst3::Uid& declared;
    // The identifier as four 32-bit numbers, in the order uidFromWords takes them.
    std::array<uint32_t, 4> words;
    // The words written one after another, most significant byte first: 0x22888DDB gives 22 88 8D
    // DB.
    const char* linuxBytes;
    // The COM GUID order. The first word is reversed as a whole, the second as two separate 16-bit
    // halves, and the last eight bytes stay as they are: 0x22888DDB gives DB 8D 88 22, and
    // 0x156E45AE gives 6E 15 AE 45.
    const char* windowsBytes;
};

// In the FUnknown row both byte strings are equal, because the layouts differ only in the first
// eight bytes and those are all zero there. That row cannot reveal a mixed-up layout; the other
// rows can. Three rows name a free constant in place of an interface's iid member, and those three
// interfaces have no entries in the slot table further down.
const KnownId kKnownIds[] = {
    {"FUnknown",
     vst3::FUnknown::iid,
     {0x00000000, 0x00000000, 0xC0000000, 0x00000046},
     "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46",
     "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
    {"IPluginBase",
     vst3::IPluginBase::iid,
     {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625},
     "22 88 8D DB 15 6E 45 AE 83 58 B3 48 08 19 06 25",
     "DB 8D 88 22 6E 15 AE 45 83 58 B3 48 08 19 06 25"},
    {"IPluginFactory",
     vst3::IPluginFactory::iid,
     {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F},
     "7A 4D 81 1C 52 11 4A 1F AE D9 D2 EE 0B 43 BF 9F",
     "1C 81 4D 7A 11 52 1F 4A AE D9 D2 EE 0B 43 BF 9F"},
    {"IPluginFactory2",
     vst3::IPluginFactory2::iid,
     {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB},
     "00 07 B6 50 F2 4B 4C 0B A4 64 ED B9 F0 0B 2A BB",
     "50 B6 07 00 4B F2 0B 4C A4 64 ED B9 F0 0B 2A BB"},
    {"IPluginFactory3",
     vst3::IPluginFactory3::iid,
     {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931},
     "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31",
     "AB A2 55 45 23 C1 57 4E 9B 12 29 10 36 87 89 31"},
    {"IBStream",
     vst3::IBStream::iid,
     {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B},
     "C3 BF 6E A2 30 99 47 52 9B 6B F9 90 1E E3 3E 9B",
     "A2 6E BF C3 99 30 52 47 9B 6B F9 90 1E E3 3E 9B"},
    {"IComponent",
     vst3::IComponent::iid,
     {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802},
     "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02",
     "31 FF 31 E8 D5 F2 01 43 92 8E BB EE 25 69 78 02"},
    {"IAudioProcessor",
     vst3::IAudioProcessor::iid,
     {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D},
     "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D",
     "99 3F 04 42 DA B7 3C 45 A5 69 E7 9D 9A AE C3 3D"},
    {"IProcessContextRequirements",
     vst3::IProcessContextRequirements::iid,
     {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0},
     "2A 65 43 03 EF 76 4E 3D 95 B5 FE 83 73 0E F6 D0",
     "03 43 65 2A 76 EF 3D 4E 95 B5 FE 83 73 0E F6 D0"},
    {"IAudioPresentationLatency",
     vst3::kAudioPresentationLatencyIid,
     {0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6},
     "30 9E CE 78 EB 7D 4F AE 8B 22 25 D9 09 FD 08 B6",
     "78 CE 9E 30 7D EB AE 4F 8B 22 25 D9 09 FD 08 B6"},
    {"IEditController",
     vst3::IEditController::iid,
     {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E},
     "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E",
     "E3 BB D7 DC 42 77 8D 44 A8 74 AA CC 97 9C 75 9E"},
    {"IEditController2",
     vst3::IEditController2::iid,
     {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038},
     "7F 4E FE 59 F3 20 49 67 AC 27 A3 AE AF B6 30 38",
     "59 FE 4E 7F 20 F3 67 49 AC 27 A3 AE AF B6 30 38"},
    {"IComponentHandler",
     vst3::IComponentHandler::iid,
     {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6},
     "93 A0 BE A3 0B D0 45 DB 8E 89 0B 0C C1 E4 6A C6",
     "A3 BE A0 93 D0 0B DB 45 8E 89 0B 0C C1 E4 6A C6"},
    {"IComponentHandler2",
     vst3::IComponentHandler2::iid,
     {0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC},
     "F0 40 B4 B3 A3 60 45 EC AB CD C0 45 B4 D5 A2 CC",
     "B3 B4 40 F0 60 A3 EC 45 AB CD C0 45 B4 D5 A2 CC"},
    {"IMidiMapping",
     vst3::kMidiMappingIid,
     {0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5},
     "DF 0F F9 F7 49 B7 46 69 B6 3A B7 32 7A DB F5 E5",
     "F7 F9 0F DF B7 49 69 46 B6 3A B7 32 7A DB F5 E5"},
    {"IConnectionPoint",
     vst3::IConnectionPoint::iid,
     {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1},
     "70 A4 15 6F 6E 6E 40 26 98 91 48 BF AA 60 D8 D1",
     "6F 15 A4 70 6E 6E 26 40 98 91 48 BF AA 60 D8 D1"},
    {"IMessage",
     vst3::IMessage::iid,
     {0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613},
     "93 6F 03 3B C6 C0 47 DB BB 08 82 F8 13 C1 E6 13",
     "3B 03 6F 93 C0 C6 DB 47 BB 08 82 F8 13 C1 E6 13"},
    {"IAttributeList",
     vst3::IAttributeList::iid,
     {0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4},
     "1E 5F 0A EB CC 7F 45 33 A2 54 40 11 38 AD 5E E4",
     "EB 0A 5F 1E 7F CC 33 45 A2 54 40 11 38 AD 5E E4"},
    {"IParameterChanges",
     vst3::IParameterChanges::iid,
     {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D},
     "A4 77 96 63 0B B6 4A 56 B4 43 84 A8 46 6F EB 9D",
     "63 96 77 A4 B6 0B 56 4A B4 43 84 A8 46 6F EB 9D"},
    {"IParamValueQueue",
     vst3::IParamValueQueue::iid,
     {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA},
     "01 26 3A 18 ED 07 4F 6F 98 C9 D3 56 46 86 F9 BA",
     "18 3A 26 01 07 ED 6F 4F 98 C9 D3 56 46 86 F9 BA"},
    {"IEventList",
     vst3::IEventList::iid,
     {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44},
     "3A 2C 42 14 34 63 49 FE B2 C4 F3 97 B9 69 5A 44",
     "14 42 2C 3A 63 34 FE 49 B2 C4 F3 97 B9 69 5A 44"},
    {"IUnitInfo",
     vst3::kUnitInfoIid,
     {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1},
     "3D 4B D6 B5 91 3A 4F D2 A8 86 E7 68 A5 EB 92 C1",
     "B5 D6 4B 3D 3A 91 D2 4F A8 86 E7 68 A5 EB 92 C1"},
    {"IHostApplication",
     vst3::IHostApplication::iid,
     {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5},
     "58 E5 95 CC DB 2D 49 69 8B 6A AF 8C 36 A6 64 E5",
     "CC 95 E5 58 2D DB 69 49 8B 6A AF 8C 36 A6 64 E5"},
    {"IPlugView",
     vst3::IPlugView::iid,
     {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29},
     "5B C3 25 07 D0 60 49 EA A6 15 1B 52 2B 75 5B 29",
     "07 25 C3 5B 60 D0 EA 49 A6 15 1B 52 2B 75 5B 29"},
    {"IPlugFrame",
     vst3::IPlugFrame::iid,
     {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3},
     "36 7F AF 01 AF A9 46 93 8D 4D A2 A0 ED 08 82 A3",
     "01 AF 7F 36 A9 AF 93 46 8D 4D A2 A0 ED 08 82 A3"},
    {"IPlugViewContentScaleSupport",
     vst3::IPlugViewContentScaleSupport::iid,
     {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F},
     "65 ED 96 90 8A C4 45 25 8A AD EF 7A 72 EA 70 3F",
     "90 96 ED 65 C4 8A 25 45 8A AD EF 7A 72 EA 70 3F"},
    {"Linux::IRunLoop",
     vst3::IRunLoop::iid,
     {0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389},
     "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89",
     "66 53 C3 18 76 97 1A 4F 9C 5B 83 85 7A 87 13 89"},
    {"Linux::IEventHandler",
     vst3::IEventHandler::iid,
     {0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983},
     "56 1E 65 C9 13 A0 49 6F 81 3A 2C 35 65 4D 79 83",
     "C9 65 1E 56 A0 13 6F 49 81 3A 2C 35 65 4D 79 83"},
    {"Linux::ITimerHandler",
     vst3::ITimerHandler::iid,
     {0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9},
     "10 BD D9 4F 41 42 47 74 82 1F AD 8F EC A7 2C A9",
     "4F D9 BD 10 42 41 74 47 82 1F AD 8F EC A7 2C A9"},
};

// Catches a mistyped word in a declaration as well as the wrong layout chosen for the platform
// being built, since the expected bytes do not pass through uidFromWords.
TEST(Vst3Identifiers, DeclaredBytesAreThoseAHostPassesOnThisPlatform) {
    for (const KnownId& id : kKnownIds) {
        // Every row fails at the same source line, so the trace is what tells which interface is
        // wrong.
        SCOPED_TRACE(id.name);
#if defined(_WIN32)
        const vst3::Uid expected = parseBytes(id.windowsBytes);
#else
        // Taken by every platform other than Windows, not by Linux alone.
        const vst3::Uid expected = parseBytes(id.linuxBytes);
#endif
        // Compared as text so that a failure prints both byte strings readably and the differing
        // byte can be spotted.
        EXPECT_EQ(hex(id.declared), hex(expected));
        // Runs matches() on bytes from a separate buffer, the way an identifier arrives from a
        // caller, so it cannot succeed merely by comparing addresses.
        EXPECT_TRUE(id.declared.matches(expected.bytes));
    }
}

// Both layouts are checked on every platform, so a build on one catches a fault in the other.
TEST(Vst3Identifiers, WordsBecomeEachPlatformsBytes) {
    for (const KnownId& id : kKnownIds) {
        SCOPED_TRACE(id.name);
        // Unpacks the array in order, l1 being the first word. The order matters, because the two
        // layouts treat the first two words differently.
        const auto [l1, l2, l3, l4] = id.words;
        // For IComponent, 0xE831FF31 must come out as E8 31 FF 31.
        EXPECT_EQ(hex(vst3::uidFromWords(l1, l2, l3, l4, vst3::UidLayout::BigEndianWords)),
                  hex(parseBytes(id.linuxBytes)));
        // The same word must come out here as 31 FF 31 E8, and the second one, 0xF2D54301, as D5
        // F2 01 43.
        EXPECT_EQ(hex(vst3::uidFromWords(l1, l2, l3, l4, vst3::UidLayout::ComGuid)),
                  hex(parseBytes(id.windowsBytes)));
    }
}

// Changes one byte at a time, at each position in turn. A comparison that stopped early, for
// example after eight bytes, would pass for the first positions and fail from index 8 on.
TEST(Vst3Identifiers, MatchComparesAllSixteenBytesAndRefusesNull) {
    const vst3::Uid& component = vst3::IComponent::iid;
    // A null pointer has to give false without being read.
    EXPECT_FALSE(component.matches(nullptr));
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Raw identifier bytes with no terminating zero, so this must not be handled as a string.
        char other[16];
        // Copied afresh on each turn; otherwise the bytes altered on earlier turns would still
        // differ and hide a position that is not compared.
        component.copyTo(other);
        // Shows that the copy matches before it is altered, so the refusal below can only come
        // from the one changed byte.
        EXPECT_TRUE(component.matches(other));
        // Flipping a bit changes the byte whatever it held, while a fixed replacement value could
        // happen to equal the original.
        other[i] = static_cast<char>(other[i] ^ 0x01);
        EXPECT_FALSE(component.matches(other));
    }
}

#if defined(__GNUC__)
// On the Itanium C++ ABI (GCC, Clang, MinGW) a pointer to a virtual method holds
// 1 + the byte offset of its slot in the vtable.
template <class Class, class Method> std::ptrdiff_t slotOf(Method Class::*method) {
    // The two words of a member function pointer in this ABI. Only the first is used; the second
    // is there so that the sizes agree for the copy.
    struct Representation {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build where member pointers have another size, since the copy below would then
    // read or leave out the wrong bytes.
    static_assert(sizeof(method) == sizeof(Representation));
    Representation bits{};
    // The language has no cast from a member pointer to an integer, so the representation is
    // copied out bytewise.
    std::memcpy(&bits, &method, sizeof bits);
    // Slot offsets are multiples of the pointer size, which leaves the lowest bit free as the
    // marker for a virtual method. The -1 equals no expected slot, so a method that lost its
    // virtual keyword fails the test.
    if ((bits.pointer & 1) == 0) return -1;  // not virtual
    // With 8-byte pointers slot 3 is held as 25, and (25 - 1) / 8 gives 3.
    return (bits.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// The actual slot is worked out when the table is built; the test afterwards only compares the two
// numbers.
struct Slot {
    const char* method;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};

// Builds the label and the method pointer from the same tokens, so the name in a failure message
// cannot drift from the method measured. A misspelt method does not compile, and neither does an
// overloaded one, because its address would be ambiguous.
#define SLOT(Interface, method, slot)                                                              \
    { #Interface "::" #method, slotOf(&vst3::Interface::method), slot }

// The three FUnknown methods take slots 0 to 2, so an interface directly on top of it starts at 3.
// IPluginBase adds 3 and 4, which is why the own methods of IComponent and IEditController start
// at 5, whereas IEditController2 starts at 3 again. The factories continue one another: 3 to 6,
// then 7, then 8 and 9. The expected numbers are literals on purpose; changing one to suit a
// reordered header would hide the very break this table is for.
const Slot kSlots[] = {
    SLOT(FUnknown, queryInterface, 0),
    SLOT(FUnknown, addRef, 1),
    SLOT(FUnknown, release, 2),
    SLOT(IPluginBase, initialize, 3),
    SLOT(IPluginBase, terminate, 4),
    SLOT(IPluginFactory, getFactoryInfo, 3),
    SLOT(IPluginFactory, countClasses, 4),
    SLOT(IPluginFactory, getClassInfo, 5),
    SLOT(IPluginFactory, createInstance, 6),
    SLOT(IPluginFactory2, getClassInfo2, 7),
    SLOT(IPluginFactory3, getClassInfoUnicode, 8),
    SLOT(IPluginFactory3, setHostContext, 9),
    SLOT(IBStream, read, 3),
    SLOT(IBStream, write, 4),
    SLOT(IBStream, seek, 5),
    SLOT(IBStream, tell, 6),
    SLOT(IComponent, getControllerClassId, 5),
    SLOT(IComponent, setIoMode, 6),
    SLOT(IComponent, getBusCount, 7),
    SLOT(IComponent, getBusInfo, 8),
    SLOT(IComponent, getRoutingInfo, 9),
    SLOT(IComponent, activateBus, 10),
    SLOT(IComponent, setActive, 11),
    SLOT(IComponent, setState, 12),
    SLOT(IComponent, getState, 13),
    SLOT(IAudioProcessor, setBusArrangements, 3),
    SLOT(IAudioProcessor, getBusArrangement, 4),
    SLOT(IAudioProcessor, canProcessSampleSize, 5),
    SLOT(IAudioProcessor, getLatencySamples, 6),
    SLOT(IAudioProcessor, setupProcessing, 7),
    SLOT(IAudioProcessor, setProcessing, 8),
    SLOT(IAudioProcessor, process, 9),
    SLOT(IAudioProcessor, getTailSamples, 10),
    SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
    SLOT(IEditController, setComponentState, 5),
    SLOT(IEditController, setState, 6),
    SLOT(IEditController, getState, 7),
    SLOT(IEditController, getParameterCount, 8),
    SLOT(IEditController, getParameterInfo, 9),
    SLOT(IEditController, getParamStringByValue, 10),
    SLOT(IEditController, getParamValueByString, 11),
    SLOT(IEditController, normalizedParamToPlain, 12),
    SLOT(IEditController, plainParamToNormalized, 13),
    SLOT(IEditController, getParamNormalized, 14),
    SLOT(IEditController, setParamNormalized, 15),
    SLOT(IEditController, setComponentHandler, 16),
    SLOT(IEditController, createView, 17),
    SLOT(IEditController2, setKnobMode, 3),
    SLOT(IEditController2, openHelp, 4),
    SLOT(IEditController2, openAboutBox, 5),
    SLOT(IComponentHandler, beginEdit, 3),
    SLOT(IComponentHandler, performEdit, 4),
    SLOT(IComponentHandler, endEdit, 5),
    SLOT(IComponentHandler, restartComponent, 6),
    SLOT(IComponentHandler2, setDirty, 3),
    SLOT(IComponentHandler2, requestOpenEditor, 4),
    SLOT(IComponentHandler2, startGroupEdit, 5),
    SLOT(IComponentHandler2, finishGroupEdit, 6),
    SLOT(IConnectionPoint, connect, 3),
    SLOT(IConnectionPoint, disconnect, 4),
    SLOT(IConnectionPoint, notify, 5),
    SLOT(IMessage, getMessageID, 3),
    SLOT(IMessage, setMessageID, 4),
    SLOT(IMessage, getAttributes, 5),
    SLOT(IAttributeList, setInt, 3),
    SLOT(IAttributeList, getInt, 4),
    SLOT(IAttributeList, setFloat, 5),
    SLOT(IAttributeList, getFloat, 6),
    SLOT(IAttributeList, setString, 7),
    SLOT(IAttributeList, getString, 8),
    SLOT(IAttributeList, setBinary, 9),
    SLOT(IAttributeList, getBinary, 10),
    SLOT(IParameterChanges, getParameterCount, 3),
    SLOT(IParameterChanges, getParameterData, 4),
    SLOT(IParameterChanges, addParameterData, 5),
    SLOT(IParamValueQueue, getParameterId, 3),
    SLOT(IParamValueQueue, getPointCount, 4),
    SLOT(IParamValueQueue, getPoint, 5),
    SLOT(IParamValueQueue, addPoint, 6),
    SLOT(IEventList, getEventCount, 3),
    SLOT(IEventList, getEvent, 4),
    SLOT(IEventList, addEvent, 5),
    SLOT(IHostApplication, getName, 3),
    SLOT(IHostApplication, createInstance, 4),
    SLOT(IPlugView, isPlatformTypeSupported, 3),
    SLOT(IPlugView, attached, 4),
    SLOT(IPlugView, removed, 5),
    SLOT(IPlugView, onWheel, 6),
    SLOT(IPlugView, onKeyDown, 7),
    SLOT(IPlugView, onKeyUp, 8),
    SLOT(IPlugView, getSize, 9),
    SLOT(IPlugView, onSize, 10),
    SLOT(IPlugView, onFocus, 11),
    SLOT(IPlugView, setFrame, 12),
    SLOT(IPlugView, canResize, 13),
    SLOT(IPlugView, checkSizeConstraint, 14),
    SLOT(IPlugFrame, resizeView, 3),
    SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
    SLOT(IRunLoop, registerEventHandler, 3),
    SLOT(IRunLoop, unregisterEventHandler, 4),
    SLOT(IRunLoop, registerTimer, 5),
    SLOT(IRunLoop, unregisterTimer, 6),
    SLOT(IEventHandler, onFDIsSet, 3),
    SLOT(ITimerHandler, onTimer, 3),  // Inherited methods sit where their base put them.
    SLOT(IComponent, initialize, 3),
    SLOT(IEditController, terminate, 4),
    SLOT(IPluginFactory3, createInstance, 6),
    SLOT(IPluginFactory3, getClassInfo2, 7),
};

#undef SLOT

// A method inserted or moved in an interface shifts those declared after it. The check goes on
// after a failure, so the lowest failing slot of an interface shows where the shift begins.
TEST(Vst3Vtables, EveryMethodSitsInItsSlot) {
    for (const Slot& slot : kSlots) {
        SCOPED_TRACE(slot.method);
        EXPECT_EQ(slot.actual, slot.expected);
    }
}
#endif

}  // namespace
