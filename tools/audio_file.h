// Audio files through libsndfile: reading whatever it reads, choosing the output's
// container from its extension and its sample format from the input or --format, and
// writing through a temporary file beside the output that is renamed over it only when
// everything has been written.
#pragma once

#include "file_metadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

// A headerless input's layout, which the file cannot tell ("--input-raw 48000:2:pcm24").
struct RawLayout {
    int rate;
    int channels;
    int subtype;  // libsndfile's SF_FORMAT_PCM_16 ...
};
// "RATE:CHANNELS:FORMAT" with a sample format --format knows; throws UsageError.
RawLayout parse_raw_layout(const std::string& text);

// The name an input or output of "-" (standard input or output) is shown by.
std::string shown_path(const std::string& path, bool output = false);

class AudioReader {
public:
    // "-" reads standard input, which is first copied to a temporary file (removed at
    // once) so that any container libsndfile reads works from a pipe too. A raw layout
    // reads a headerless file. Throws ToolError.
    explicit AudioReader(const std::string& path, const RawLayout* raw = nullptr);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    int64_t frames() const { return frames_; }
    int format() const { return format_; }
    const FileMetadata& metadata() const { return metadata_; }

    // Interleaved samples, full scale ±1; returns the frames read, 0 at the end.
    int64_t read(double* interleaved, int64_t frames);

    // The frames the file's header promises, where it says more than the file holds
    // (a truncated WAV or AIFF: libsndfile then reads what there is); otherwise frames().
    int64_t declared_frames() const { return declared_frames_; }

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = 0;
    int format_ = 0;
    int64_t declared_frames_ = 0;
    FileMetadata metadata_;
};

// The libsndfile format for `out_path`: the container its extension names, with the
// sample format `format_name` asks for, or else the input's. Throws UsageError naming
// the extensions or sample formats that would do.
int choose_output_format(const std::string& out_path, int input_format, int channels, int rate,
                         const std::optional<std::string>& format_name);

// The bytes of samples `frames` frames take in the format (0 for a codec of no fixed size),
// and the most a WAV data chunk can hold with room for the chunks before it.
int64_t wav_data_bytes(int format, int channels, int64_t frames);
inline constexpr int64_t kLargestWavData = 0xFFFFFFFFLL - (1LL << 20);

// "WAV, 24-bit integer PCM".
std::string describe_format(int format);

// Refuses an output that is the input under another name (same path once resolved, or
// the same device and inode, as through a hard or symbolic link), or a directory.
void check_output_path(const std::string& in_path, const std::string& out_path);

// Refuses a path whose directory is missing or not writable, or that is a directory.
void check_writable_destination(const std::string& path);

class AtomicAudioWriter {
public:
    // The metadata, when given, is copied into the file as far as its container holds it.
    // A path of "-" is standard output: the file is made in the temporary folder and
    // copied out on commit, so that nothing half-written reaches a pipe either.
    AtomicAudioWriter(const std::string& path, int format, int channels, int rate,
                      const FileMetadata* metadata = nullptr);
    ~AtomicAudioWriter();  // removes the temporary file unless commit() succeeded
    AtomicAudioWriter(const AtomicAudioWriter&) = delete;
    AtomicAudioWriter& operator=(const AtomicAudioWriter&) = delete;

    void write(const double* interleaved, int64_t frames);
    void commit();

    // Integer formats clip what lies beyond full scale; float formats keep it.
    enum class Range { Clips, Keeps, KeepsButLossy };
    Range range() const { return range_; }
    // Samples clipped (Clips), or beyond full scale (KeepsButLossy).
    int64_t out_of_range() const { return out_of_range_; }

    const std::string& temporary_path() const { return temp_path_; }

private:
    std::string path_;
    std::string temp_path_;
    sf_private_tag* file_ = nullptr;
    int channels_;
    int bits_ = 0;  // for integer PCM, which this class quantises itself
    Range range_ = Range::Keeps;
    int64_t out_of_range_ = 0;
    bool committed_ = false;
    bool to_standard_output_ = false;
    void copy_to_standard_output();
    std::vector<int32_t> quantised_;
};
