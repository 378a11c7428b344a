/*
 * Moves raw bytes and fixed-width numbers between memory and a host stream, in little-endian order
 * whatever the machine's own. Number methods convert through a small local buffer and pass it to
 * readBytes or writeBytes, which repeat stream calls until every byte is moved. The first failed
 * call sets failed_, after which both loops skip the stream and return false, so a caller can run
 * several operations and check the last result.
 */
#include "vst3/interface/stream_io.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace vst3 {

namespace {

// The stream takes its count as int32_t, so longer transfers are split; an unclamped cast could
// turn negative.
constexpr size_t kLargestCall = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Lowest byte first: 0x01020304 with 4 bytes is stored as 04 03 02 01.
void storeLe(uint64_t value, unsigned char* out, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t loadLe(const unsigned char* in, size_t bytes) {
    uint64_t value = 0;
    // Widened before shifting, because a promoted int cannot be shifted by the 32 to 56 bits that
    // the upper bytes need.
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{in[i]} << (8 * i);
    return value;
}

}  // namespace

// A short read is continued, not an error; zero progress is, which also keeps the loop finite. On
// failure `out` may be partly filled. Zero bytes succeed unless an earlier call failed.
bool StreamReader::readBytes(void* out, size_t byteCount) {
    auto* cursor = static_cast<unsigned char*>(out);
    size_t remaining = byteCount;
    while (!failed_ && remaining > 0) {
        const auto asked =
            static_cast<int32_t>(remaining < kLargestCall ? remaining : kLargestCall);
        int32_t got = 0;
        const Result answer = stream_->read(cursor, asked, &got);
        // A stream that claims more than it was asked for is not believed.
        if (answer != result::Ok || got <= 0 || got > asked) {
            // What a failing call did take is gone from the stream all the same.
            if (got > 0 && got <= asked) consumed_ += static_cast<size_t>(got);
            failed_ = true;
            break;
        }
        consumed_ += static_cast<size_t>(got);
        cursor += got;
        remaining -= static_cast<size_t>(got);
    }
    return !failed_;
}

bool StreamReader::readU32(uint32_t& value) {
    unsigned char bytes[4];
    if (!readBytes(bytes, sizeof bytes)) return false;
    // Assigned only after a full read, so a failure leaves the caller's value unchanged.
    value = static_cast<uint32_t>(loadLe(bytes, sizeof bytes));
    return true;
}

bool StreamReader::readI32(int32_t& value) {
    uint32_t bits = 0;
    if (!readU32(bits)) return false;
    value = static_cast<int32_t>(bits);
    return true;
}

bool StreamReader::readU64(uint64_t& value) {
    unsigned char bytes[8];
    if (!readBytes(bytes, sizeof bytes)) return false;
    value = loadLe(bytes, sizeof bytes);
    return true;
}

bool StreamReader::readF64(double& value) {
    uint64_t bits = 0;
    if (!readU64(bits)) return false;
    // Copies the bit pattern, so NaN payloads and negative zero survive.
    value = std::bit_cast<double>(bits);
    return true;
}

bool StreamWriter::writeBytes(const void* data, size_t byteCount) {
    // The interface's write takes a non-const buffer; hosts only read from it.
    auto* cursor = static_cast<unsigned char*>(const_cast<void*>(data));
    size_t remaining = byteCount;
    while (!failed_ && remaining > 0) {
        const auto asked =
            static_cast<int32_t>(remaining < kLargestCall ? remaining : kLargestCall);
        int32_t put = 0;
        const Result answer = stream_->write(cursor, asked, &put);
        if (answer != result::Ok || put <= 0 || put > asked) {
            failed_ = true;
            break;
        }
        // Advances by what was accepted: if 10 bytes are asked and 4 taken, the next call offers
        // the remaining 6.
        written_ += static_cast<size_t>(put);
        cursor += put;
        remaining -= static_cast<size_t>(put);
    }
    return !failed_;
}

bool StreamWriter::writeU32(uint32_t value) {
    unsigned char bytes[4];
    storeLe(value, bytes, sizeof bytes);
    return writeBytes(bytes, sizeof bytes);
}

bool StreamWriter::writeI32(int32_t value) { return writeU32(static_cast<uint32_t>(value)); }

bool StreamWriter::writeU64(uint64_t value) {
    unsigned char bytes[8];
    storeLe(value, bytes, sizeof bytes);
    return writeBytes(bytes, sizeof bytes);
}

bool StreamWriter::writeF64(double value) { return writeU64(std::bit_cast<uint64_t>(value)); }

}  // namespace vst3
