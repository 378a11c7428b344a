/*
 * Carries metadata from one open sound file to another as raw copies of libsndfile's own records.
 * read_metadata() leaves a field empty when the file lacks it, and write_metadata() skips empty
 * fields, so emptiness is the only sign of absence between them.
 */
#include "file_metadata.h"

#include <sndfile.h>

#include <cstring>

namespace {

template <typename Record>
std::vector<char> get_record(SNDFILE* file, int command) {
    // Zeroed first, so bytes the library leaves unset are copied out as zeros.
    Record record;
    std::memset(&record, 0, sizeof record);
    if (sf_command(file, command, &record, sizeof record) != SF_TRUE) return {};
    std::vector<char> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

}  // namespace

FileMetadata read_metadata(SNDFILE* file) {
    FileMetadata out;
    // Tries each string kind libsndfile defines; missing and empty texts are both dropped.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text != nullptr && *text != '\0')
            out.strings.emplace_back(kind, text);
    out.broadcast = get_record<SF_BROADCAST_INFO>(file, SFC_GET_BROADCAST_INFO);
    out.cart = get_record<SF_CART_INFO>(file, SFC_GET_CART_INFO);
    out.instrument = get_record<SF_INSTRUMENT>(file, SFC_GET_INSTRUMENT);
    uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
        // SF_CUES holds 100 points; a file with more gets a record of its own size.
        const size_t size = sizeof(SF_CUES) + (count > 100 ? count - 100 : 0) * sizeof(SF_CUE_POINT);
        // A file with 130 cue points gets room for 30 beyond the 100 in SF_CUES. If reading fails
        // the buffer is cleared, or the zeros would pass for a record.
        out.cues.assign(size, 0);
        if (sf_command(file, SFC_GET_CUE, out.cues.data(), static_cast<int>(size)) != SF_TRUE)
            out.cues.clear();
    }
    return out;
}

void write_metadata(SNDFILE* file, const FileMetadata& metadata) {
    for (const auto& [kind, text] : metadata.strings) sf_set_string(file, kind, text.c_str());
    // Results are ignored, so a record the container refuses doesn't stop the others.
    auto set = [file](int command, const std::vector<char>& record) {
        if (!record.empty())
            sf_command(file, command, const_cast<char*>(record.data()), static_cast<int>(record.size()));
    };
    set(SFC_SET_BROADCAST_INFO, metadata.broadcast);
    set(SFC_SET_CART_INFO, metadata.cart);
    set(SFC_SET_INSTRUMENT, metadata.instrument);
    set(SFC_SET_CUE, metadata.cues);
}

void leave_out_time_of_writing(SNDFILE* file) {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}
