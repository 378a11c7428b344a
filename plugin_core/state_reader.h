// Reads one state record from a host's stream: the header first, which tells whether the
// rest is ours and how long it is, then exactly the record's bytes, as the stream may go on
// with other data. Nothing is handed back unless all of it is good.
#pragma once

#include "dsp/state_record.h"

#include <cstddef>
#include <cstdint>

namespace nym_core {

// `read(bytes, count)` fills `bytes` with the stream's next `count` bytes, or is false.
template <typename ReadBytes> bool read_state(ReadBytes&& read, nym_dsp::StateRecord& record) {
    uint8_t bytes[nym_dsp::kStateBytes];
    if (!read(bytes, nym_dsp::kStateHeaderBytes)) return false;
    // Version 1 records are shorter: exactly their own bytes are read.
    const size_t length = nym_dsp::state_record_bytes(bytes, nym_dsp::kStateHeaderBytes);
    if (length == 0) return false;
    if (!read(bytes + nym_dsp::kStateHeaderBytes, length - nym_dsp::kStateHeaderBytes)) {
        return false;
    }
    return nym_dsp::decode_state(bytes, length, record);
}

}  // namespace nym_core
