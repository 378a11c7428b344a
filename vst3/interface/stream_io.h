// Reading and writing a state record through the host's IBStream. A host may hand over a
// stream in which the record sits between other data, so these only move forward by exactly
// the bytes asked for: no seeking, no reading to the end. Numbers are little-endian.
//
// A failure is sticky: after the first short read or write every later call fails too, so a
// caller can read a whole record and check ok() once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3/interface/component.h"

namespace vst3 {

class StreamReader {
public:
    explicit StreamReader(IBStream* stream) : stream_(stream), failed_(stream == nullptr) {}

    // Exactly `byteCount` bytes, asking again after a partial read; false if the stream
    // ends or fails first (the bytes of `out` are then unspecified).
    bool readBytes(void* out, size_t byteCount);
    bool readU32(uint32_t& value);
    bool readI32(int32_t& value);
    bool readU64(uint64_t& value);
    bool readF64(double& value);

    bool ok() const { return !failed_; }
    // Bytes taken from the stream so far, including those of a failed read.
    size_t consumed() const { return consumed_; }

private:
    IBStream* stream_;
    size_t consumed_ = 0;
    bool failed_;
};

class StreamWriter {
public:
    explicit StreamWriter(IBStream* stream) : stream_(stream), failed_(stream == nullptr) {}

    bool writeBytes(const void* data, size_t byteCount);
    bool writeU32(uint32_t value);
    bool writeI32(int32_t value);
    bool writeU64(uint64_t value);
    bool writeF64(double value);

    bool ok() const { return !failed_; }
    size_t written() const { return written_; }

private:
    IBStream* stream_;
    size_t written_ = 0;
    bool failed_;
};

}  // namespace vst3
