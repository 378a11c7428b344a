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

class AudioReader {
public:
    explicit AudioReader(const std::string& path);  // throws ToolError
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

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = 0;
    int format_ = 0;
    FileMetadata metadata_;
};

// The libsndfile format for `out_path`: the container its extension names, with the
// sample format `format_name` asks for, or else the input's. Throws UsageError naming
// the extensions or sample formats that would do.
int choose_output_format(const std::string& out_path, int input_format, int channels, int rate,
                         const std::optional<std::string>& format_name);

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
    std::vector<int32_t> quantised_;
};
