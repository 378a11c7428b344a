// Reading the host's input events and pushing our own.
//
// Events are copied out of the host's list with memcpy rather than read in place: a host
// may pack events of different alignment back to back (a 20-byte gesture followed by a
// record holding a double), so a typed pointer into its queue need not be aligned.
#pragma once

#include "clap/interface/abi.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace clap {

// Which core event types each record stands for.
template <class E> constexpr bool carriesType(uint16_t type) = delete;
template <> constexpr bool carriesType<NoteEvent>(uint16_t type) {
    return type == event_type::NoteOn || type == event_type::NoteOff ||
           type == event_type::NoteChoke || type == event_type::NoteEnd;
}
template <> constexpr bool carriesType<ParamValueEvent>(uint16_t type) {
    return type == event_type::ParamValue;
}
template <> constexpr bool carriesType<ParamModEvent>(uint16_t type) {
    return type == event_type::ParamMod;
}
template <> constexpr bool carriesType<ParamGestureEvent>(uint16_t type) {
    return type == event_type::ParamGestureBegin || type == event_type::ParamGestureEnd;
}
template <> constexpr bool carriesType<TransportEvent>(uint16_t type) {
    return type == event_type::Transport;
}
template <> constexpr bool carriesType<MidiEvent>(uint16_t type) {
    return type == event_type::Midi;
}

// The header of an event, if there is a whole one.
inline bool readEventHeader(const EventHeader* event, EventHeader& header) {
    if (event == nullptr) return false;
    std::memcpy(&header, event, sizeof header);
    return header.size >= sizeof header;
}

// Copies the event into `out` if it is a core event of a type E stands for and is long
// enough for E. Longer events (a later revision's) are read as far as E goes.
template <class E> bool readCoreEvent(const EventHeader* event, E& out) {
    EventHeader header;
    if (!readEventHeader(event, header) || header.spaceId != CoreEventSpaceId ||
        !carriesType<E>(header.type) || header.size < sizeof(E))
        return false;
    std::memcpy(&out, event, sizeof(E));
    return true;
}

// The list's size and entries, with a missing list or entry read as no event.
inline uint32_t inputEventCount(const InputEvents* list) {
    return list != nullptr && list->size != nullptr ? list->size(list) : 0;
}

inline const EventHeader* inputEventAt(const InputEvents* list, uint32_t index) {
    return list != nullptr && list->get != nullptr ? list->get(list, index) : nullptr;
}

// Hands one event to `handler` as the first record type it both accepts (a call
// handler(const E&) that compiles) and the event carries. Events of other spaces, unknown
// types, types the handler does not take and events too short are skipped. Returns whether
// the handler was called.
template <class Handler> bool dispatchEvent(const EventHeader* event, Handler&& handler) {
    bool handled = false;
    const auto tryAs = [&]<class E>(E* /*tag*/) {
        if constexpr (std::is_invocable_v<Handler&, const E&>) {
            E record{};
            if (!handled && readCoreEvent(event, record)) {
                handler(static_cast<const E&>(record));
                handled = true;
            }
        }
    };
    tryAs(static_cast<ParamValueEvent*>(nullptr));
    tryAs(static_cast<ParamModEvent*>(nullptr));
    tryAs(static_cast<ParamGestureEvent*>(nullptr));
    tryAs(static_cast<TransportEvent*>(nullptr));
    tryAs(static_cast<NoteEvent*>(nullptr));
    tryAs(static_cast<MidiEvent*>(nullptr));
    return handled;
}

// Every event of the list in order, as dispatchEvent hands them; for flush, where times
// mean nothing. Sample-accurate processing walks the list itself with inputEventAt and
// the header's time.
template <class Handler> void forEachEvent(const InputEvents* list, Handler&& handler) {
    const uint32_t count = inputEventCount(list);
    for (uint32_t i = 0; i < count; ++i) dispatchEvent(inputEventAt(list, i), handler);
}

// Events to push: every address field "any", no cookie.
inline ParamValueEvent paramValueEvent(uint32_t time, Id paramId, double value,
                                       uint32_t flags = 0) {
    ParamValueEvent event{};
    event.header = {sizeof event, time, CoreEventSpaceId, event_type::ParamValue, flags};
    event.paramId = paramId;
    event.cookie = nullptr;
    event.noteId = -1;
    event.portIndex = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

// `type` is event_type::ParamGestureBegin or ParamGestureEnd.
inline ParamGestureEvent paramGestureEvent(uint16_t type, uint32_t time, Id paramId,
                                           uint32_t flags = 0) {
    ParamGestureEvent event{};
    event.header = {sizeof event, time, CoreEventSpaceId, type, flags};
    event.paramId = paramId;
    return event;
}

// The host copies the event, so a local record will do. False when the host could not
// take it (or gave no list).
template <class E> bool pushEvent(const OutputEvents* list, const E& event) {
    // The host copies header.size bytes from the header's address: it must be the record's.
    static_assert(isPackableEvent<E>);
    return list != nullptr && list->tryPush != nullptr && list->tryPush(list, &event.header);
}

}  // namespace clap
