// What a file says about itself besides its samples, as far as libsndfile reads and
// writes it: the text fields (LIST/INFO, FLAC and Ogg comments, AIFF annotations), the
// broadcast extension (bext: the time reference that places a take on a timeline), the
// cart chunk, cue points and markers, and the instrument record with its loops. A render
// copies it from the input to the output, so that nothing the user gave is lost.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

struct FileMetadata {
    // By libsndfile's string kind (SF_STR_TITLE ...), empty where the file has none.
    std::vector<std::pair<int, std::string>> strings;
    std::vector<char> broadcast;   // an SF_BROADCAST_INFO record, empty: none
    std::vector<char> cart;        // an SF_CART_INFO record, empty: none
    std::vector<char> cues;        // an SF_CUES record with its points, empty: none
    std::vector<char> instrument;  // an SF_INSTRUMENT record, empty: none

    bool empty() const {
        return strings.empty() && broadcast.empty() && cart.empty() && cues.empty() && instrument.empty();
    }
};

// Everything of the above the open file holds.
FileMetadata read_metadata(sf_private_tag* file);

// Sets what the output's container can hold, before any sample is written; a record the
// container has no place for is left out (a FLAC file has no cue chunk).
void write_metadata(sf_private_tag* file, const FileMetadata& metadata);

// Leaves out what libsndfile would add that changes from run to run: the PEAK chunk of
// float WAV, AIFF and CAF files carries the time of writing, so two renders of the same
// input would differ. Called before any sample is written.
void leave_out_time_of_writing(sf_private_tag* file);
