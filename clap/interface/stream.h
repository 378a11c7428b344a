// Whole records through the host's byte streams. A stream may move fewer bytes than asked
// in one call, so one call is never taken to be the whole transfer.
#pragma once

#include "clap/interface/extensions.h"

#include <cstdint>

namespace clap {

enum class StreamStatus {
    Complete,   // every byte asked for moved
    EndOfData,  // the stream ended first (reading only)
    Failed,     // the stream reported an error, made no progress, or answered nonsense
};

struct StreamTransfer {
    StreamStatus status;
    uint64_t bytes;  // moved before the transfer stopped
};

// Reads exactly `size` bytes unless the stream ends or fails first. An end before the
// first byte (bytes == 0) is where a loader may stop cleanly; an end inside a record means
// truncated data.
inline StreamTransfer readRecord(const IStream* stream, void* buffer, uint64_t size) {
    StreamTransfer transfer{StreamStatus::Complete, 0};
    if (size == 0) return transfer;
    if (stream == nullptr || stream->read == nullptr || buffer == nullptr) {
        transfer.status = StreamStatus::Failed;
        return transfer;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (transfer.bytes < size) {
        const uint64_t remaining = size - transfer.bytes;
        const int64_t got = stream->read(stream, bytes + transfer.bytes, remaining);
        if (got == 0) {
            transfer.status = StreamStatus::EndOfData;
            return transfer;
        }
        // More than asked would have written past the buffer already; trust nothing more.
        if (got < 0 || static_cast<uint64_t>(got) > remaining) {
            transfer.status = StreamStatus::Failed;
            return transfer;
        }
        transfer.bytes += static_cast<uint64_t>(got);
    }
    return transfer;
}

// Writes all `size` bytes. A stream that takes nothing in a call is treated as failed
// rather than retried forever.
inline StreamTransfer writeRecord(const OStream* stream, const void* buffer, uint64_t size) {
    StreamTransfer transfer{StreamStatus::Complete, 0};
    if (size == 0) return transfer;
    if (stream == nullptr || stream->write == nullptr || buffer == nullptr) {
        transfer.status = StreamStatus::Failed;
        return transfer;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (transfer.bytes < size) {
        const uint64_t remaining = size - transfer.bytes;
        const int64_t put = stream->write(stream, bytes + transfer.bytes, remaining);
        if (put <= 0 || static_cast<uint64_t>(put) > remaining) {
            transfer.status = StreamStatus::Failed;
            return transfer;
        }
        transfer.bytes += static_cast<uint64_t>(put);
    }
    return transfer;
}

inline bool readWholeRecord(const IStream* stream, void* buffer, uint64_t size) {
    return readRecord(stream, buffer, size).status == StreamStatus::Complete;
}

inline bool writeWholeRecord(const OStream* stream, const void* buffer, uint64_t size) {
    return writeRecord(stream, buffer, size).status == StreamStatus::Complete;
}

}  // namespace clap
