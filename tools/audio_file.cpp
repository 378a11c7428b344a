/*
 * Reads audio through libsndfile as interleaved doubles, picks an output format the chosen file
 * type can hold, and writes the result so that a partial file never takes the output's name.
 * AudioReader opens a file, or a temporary copy of standard input, and hands out frames.
 * AtomicAudioWriter collects frames in a temporary file; commit, called once after the last write,
 * renames it onto the target or copies it to standard output. A writer destroyed without a
 * successful commit removes its temporary file. System and library failures become ToolError, and
 * impossible requests UsageError.
 */
#include "audio_file.h"

#include "hosts/text_util.h"
#include "tool_error.h"
#include "interrupt.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Given null, sf_strerror reports the last failed open, which is why callers pass null when they
// have no handle.
std::string library_error(SNDFILE* file) {
    std::string message = text::trim(sf_strerror(file));
    while (!message.empty() && message.back() == '.') message.pop_back();
    // "System error : No such file ..." reads better without its prefix.
    const std::string prefix = "System error : ";
    if (message.compare(0, prefix.size(), prefix) == 0) message = message.substr(prefix.size());
    return message;
}

struct Container {
    const char* extension;
    int major;
    int default_subtype;  // 0: the input's sample format
};

// Extensions are lower case and without the dot, as extension_of returns them. Several can share
// one file type and still differ in codec: ogg and opus are both Ogg, but default to Vorbis and
// Opus.
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, 0},     {"wave", SF_FORMAT_WAV, 0},
    {"flac", SF_FORMAT_FLAC, 0},   {"aif", SF_FORMAT_AIFF, 0},
    {"aiff", SF_FORMAT_AIFF, 0},   {"aifc", SF_FORMAT_AIFF, 0},
    {"au", SF_FORMAT_AU, 0},       {"snd", SF_FORMAT_AU, 0},
    {"caf", SF_FORMAT_CAF, 0},     {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},   {"voc", SF_FORMAT_VOC, 0},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS}, {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"raw", SF_FORMAT_RAW, 0},
};

struct SampleFormat {
    const char* name;
    int subtype;
    const char* description;
};

// Row order matters where a name occurs twice. A search for pcm8 tries the signed row first and
// goes on to the unsigned one if the file type refuses it, so searches by name must not stop at
// the first match.
constexpr SampleFormat kSampleFormats[] = {
    {"pcm8", SF_FORMAT_PCM_S8, "8-bit integer PCM"},
    {"pcm8", SF_FORMAT_PCM_U8, "8-bit integer PCM"},
    {"pcm16", SF_FORMAT_PCM_16, "16-bit integer PCM"},
    {"pcm24", SF_FORMAT_PCM_24, "24-bit integer PCM"},
    {"pcm32", SF_FORMAT_PCM_32, "32-bit integer PCM"},
    {"float", SF_FORMAT_FLOAT, "32-bit float"},
    {"double", SF_FORMAT_DOUBLE, "64-bit float"},
    {"ulaw", SF_FORMAT_ULAW, "u-law"},
    {"alaw", SF_FORMAT_ALAW, "A-law"},
    {"ima-adpcm", SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
    {"ms-adpcm", SF_FORMAT_MS_ADPCM, "Microsoft ADPCM"},
    {"gsm610", SF_FORMAT_GSM610, "GSM 6.10"},
    {"alac16", SF_FORMAT_ALAC_16, "16-bit Apple Lossless"},
    {"alac24", SF_FORMAT_ALAC_24, "24-bit Apple Lossless"},
    {"vorbis", SF_FORMAT_VORBIS, "Vorbis"},
    {"opus", SF_FORMAT_OPUS, "Opus"},
    {"mp3", SF_FORMAT_MPEG_LAYER_III, "MPEG layer III"},
};

const char* subtype_description(int subtype) {
    for (const SampleFormat& f : kSampleFormats)
        if (f.subtype == subtype) return f.description;
    return "encoded";
}

bool is_float_subtype(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// These codecs take floating-point input beyond full scale without clipping it here, but do not
// return the samples exactly. The writer therefore still counts samples over 1.0 for them.
bool is_lossy_float_subtype(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// Zero means "not integer PCM", and callers rely on it: write uses it to choose between its own
// quantising and libsndfile's conversion.
int pcm_bits(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

// The channel count and rate are part of the question, since a type may take a sample format only
// for some of them; GSM 6.10 in WAV, for example, is mono only.
bool format_ok(int format, int channels, int rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) != 0;
}

std::string extension_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "/a.b/take" has no extension, while
    // "/a.b/take.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return text::lower(path.substr(dot + 1));
}

// "take.wav" gives ".", "/take.wav" gives "/" and "a/take.wav" gives "a", so the result can be
// passed to system calls in each case.
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its directory resolved (the file itself need not exist yet).
std::string resolved(const std::string& path) {
    // With a null buffer realpath allocates the result, which has to be freed here. If the
    // directory cannot be resolved, the path comes back unchanged.
    char* directory = ::realpath(directory_of(path).c_str(), nullptr);
    if (directory == nullptr) return path;
    std::string out = std::string(directory) + "/" + base_name_of(path);
    std::free(directory);
    // Once the file exists, a second pass also follows a symbolic link in its last component, so a
    // link and its target compare equal.
    char* whole = ::realpath(out.c_str(), nullptr);
    if (whole != nullptr) {
        out = whole;
        std::free(whole);
    }
    return out;
}

}  // namespace

namespace {

std::string temporary_folder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the temporary files would land in the root
    // directory.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Standard input into a temporary file, which is unlinked once open; returns its descriptor.
int spool_standard_input() {
    std::string pattern = temporary_folder() + "/nym3bandeq-stdin-XXXXXX";
    // mkstemp replaces the X's in place, so the pattern must be a writable string and afterwards
    // holds the real name. As the name is unlinked at once, the data lives only as long as the
    // descriptor, and nothing is left behind if the program is killed.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw ToolError("cannot read standard input: " + std::string(std::strerror(errno)));
    ::unlink(pattern.c_str());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        try {
            // Checked before each read. A read cut short by a signal comes back here through the
            // EINTR branch, so an interrupt is noticed even while waiting for input.
            stop_if_interrupted("standard input was not read to its end");
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // Kept before close, which may change errno.
            const int error = errno;
            if (error == EINTR) continue;
            ::close(descriptor);
            throw ToolError("cannot read standard input: " + std::string(std::strerror(error)));
        }
        // A write may take only part of the buffer, so the loop goes on from where it stopped
        // until the whole chunk is stored.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(descriptor, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                const int error = errno;
                ::close(descriptor);
                throw ToolError("cannot read standard input: " + std::string(std::strerror(error)));
            }
            done += put;
        }
    }
    ::lseek(descriptor, 0, SEEK_SET);
    // The caller owns the descriptor, whose offset is back at the start so that reading begins
    // with the first byte.
    return descriptor;
}

// libsndfile reads a WAV or AIFF whose data chunk claims more than the file holds as far
// as it goes, and notes "data : CLAIMED (should be PRESENT)" in its log: the claim, in
// bytes, is what a truncated file was meant to hold.
int64_t claimed_frames(SNDFILE* file, const SF_INFO& info) {
    std::vector<char> log(1 << 16);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    int bytes_per_sample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: bytes_per_sample = 1; break;
    case SF_FORMAT_PCM_16: bytes_per_sample = 2; break;
    case SF_FORMAT_PCM_24: bytes_per_sample = 3; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: bytes_per_sample = 4; break;
    case SF_FORMAT_DOUBLE: bytes_per_sample = 8; break;
    // For other encodings a byte count does not give a frame count, so the library's own figure
    // stands.
    default: return info.frames;
    }
    // WAV names its chunk data and AIFF SSND. The leading newline ties the match to the start of a
    // log line.
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        const size_t at = text.find(chunk);
        if (at == std::string::npos) continue;
        const size_t line_end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, line_end - at - 1);
        if (line.find("(should be") == std::string::npos) continue;
        // The line starts after the newline that the chunk pattern includes, hence the minus one:
        // "data : " is 7 characters, and the number follows.
        const long long claimed = std::atoll(line.c_str() + std::strlen(chunk) - 1);
        // Bytes over the size of a frame: 1200000 bytes of 24-bit stereo are 1200000 / (3 * 2) =
        // 200000 frames. The claim counts only if it exceeds what is present.
        const long long frames = claimed / (static_cast<long long>(bytes_per_sample) * info.channels);
        if (frames > info.frames) return frames;
    }
    return info.frames;
}

}  // namespace

std::string shown_path(const std::string& path, bool output) {
    if (path != "-") return path;
    return output ? "standard output" : "standard input";
}

RawLayout parse_raw_layout(const std::string& text) {
    const size_t first = text.find(':');
    // If the first colon is missing, second becomes npos too, so one test below covers both.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    const std::string usage = "--input-raw takes RATE:CHANNELS:FORMAT, as 48000:2:pcm24, not \"" + text + "\"";
    if (second == std::string::npos) throw UsageError(usage);
    char* end = nullptr;
    const long rate = std::strtol(text.c_str(), &end, 10);
    // The number must end exactly at the colon, which rejects "48000x:2:pcm24"; an empty field
    // parses as 0 and fails the lower bound.
    if (end != text.c_str() + first || rate < 1 || rate > 10000000) throw UsageError(usage);
    const long channels = std::strtol(text.c_str() + first + 1, &end, 10);
    if (end != text.c_str() + second || channels < 1 || channels > 1024) throw UsageError(usage);
    const std::string name = text::lower(text.substr(second + 1));
    for (const SampleFormat& f : kSampleFormats)
        if (name == f.name && format_ok(SF_FORMAT_RAW | f.subtype, static_cast<int>(channels), static_cast<int>(rate)))
            return {static_cast<int>(rate), static_cast<int>(channels), f.subtype};
    throw UsageError(usage + ": unknown or headerless-impossible sample format \"" + name + "\"");
}

AudioReader::AudioReader(const std::string& path, const RawLayout* raw) : path_(shown_path(path)) {
    if (path == "-") path_ = "standard input";
    SF_INFO info{};
    // Headerless data says nothing about itself, so libsndfile needs these fields filled in before
    // opening. For other files it fills them in itself.
    if (raw != nullptr) {
        info.format = SF_FORMAT_RAW | raw->subtype;
        info.channels = raw->channels;
        info.samplerate = raw->rate;
    }
    if (path == "-") {
        const int descriptor = spool_standard_input();
        // SF_TRUE hands the descriptor to libsndfile, so sf_close in the destructor closes it and
        // with it frees the unlinked spool file.
        file_ = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
        if (file_ == nullptr) ::close(descriptor);
    } else {
        struct stat status {};
        // Looked up before opening so that a missing file is reported in the system's words and a
        // directory is named as such.
        if (::stat(path.c_str(), &status) != 0)
            throw ToolError("cannot read " + path + ": " + std::strerror(errno));
        if (S_ISDIR(status.st_mode)) throw ToolError("cannot read " + path + ": it is a directory");
        file_ = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (file_ == nullptr)
        throw ToolError("cannot read " + path_ + ": " + library_error(nullptr));
    channels_ = info.channels;
    rate_ = info.samplerate;
    frames_ = info.frames;
    format_ = info.format;
    declared_frames_ = claimed_frames(file_, info);
    metadata_ = read_metadata(file_);
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) sf_close(file_);
}

// The buffer must hold frames times channels values. Fewer frames than asked for is the normal end
// of the file; it is an error only when libsndfile has recorded one.
int64_t AudioReader::read(double* interleaved, int64_t frames) {
    const sf_count_t got = sf_readf_double(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw ToolError("cannot read " + path_ + ": " + library_error(file_));
    return got;
}

// The extension fixes the file type. The sample format is then the one named by the user, else the
// type's default codec, else the input's own where possible. The result is a libsndfile type and
// subtype combined.
int choose_output_format(const std::string& out_path, int input_format, int channels, int rate,
                         const std::optional<std::string>& format_name) {
    const std::string extension = extension_of(out_path);
    const Container* container = nullptr;
    for (const Container& c : kContainers)
        if (extension == c.extension) container = &c;
    if (container == nullptr) {
        std::vector<std::string> known;
        for (const Container& c : kContainers) known.push_back(std::string(".") + c.extension);
        std::string list;
        for (const std::string& k : known) list += (list.empty() ? "" : " ") + k;
        throw UsageError("cannot tell the file type of " + out_path + " from its extension; use one of " + list);
    }
    const int major = container->major;

    // Gathered before any choice is made, since several of the messages below list it. The search
    // keeps pcm8 from appearing twice.
    std::vector<std::string> valid;
    for (const SampleFormat& f : kSampleFormats)
        if (format_ok(major | f.subtype, channels, rate) &&
            std::find(valid.begin(), valid.end(), f.name) == valid.end())
            valid.push_back(f.name);
    std::string valid_list;
    for (const std::string& v : valid) valid_list += (valid_list.empty() ? "" : ", ") + v;
    const std::string type = text::format("%s files (%d channel%s, %d Hz)",
                                          extension.c_str(), channels, channels == 1 ? "" : "s", rate);

    if (format_name) {
        const std::string wanted = text::lower(*format_name);
        bool known = false;
        for (const SampleFormat& f : kSampleFormats) {
            if (wanted != f.name) continue;
            known = true;
            // A known name that fails here may still succeed on a later row: pcm8 in WAV is
            // refused as signed and accepted as unsigned.
            if (format_ok(major | f.subtype, channels, rate)) return major | f.subtype;
        }
        if (!known) {
            std::string all;
            for (const SampleFormat& f : kSampleFormats)
                if (all.find(f.name) == std::string::npos) all += (all.empty() ? "" : ", ") + std::string(f.name);
            throw UsageError("unknown --format \"" + *format_name + "\"; the formats are " + all);
        }
        throw UsageError("--format " + wanted + " is not possible in " + type + "; choose from " + valid_list);
    }

    // For these extensions the input's sample format plays no part: a 24-bit WAV written to .ogg
    // becomes Vorbis.
    if (container->default_subtype != 0) {
        if (!format_ok(major | container->default_subtype, channels, rate))
            throw UsageError("this build of libsndfile cannot write " + type);
        return major | container->default_subtype;
    }
    int subtype = input_format & SF_FORMAT_SUBMASK;
    // Types differ in whether their 8-bit samples are signed, so the other kind is tried. An 8-bit
    // AIFF can thus become an 8-bit WAV without a --format.
    if (subtype == SF_FORMAT_PCM_S8 && !format_ok(major | subtype, channels, rate)) subtype = SF_FORMAT_PCM_U8;
    else if (subtype == SF_FORMAT_PCM_U8 && !format_ok(major | subtype, channels, rate)) subtype = SF_FORMAT_PCM_S8;
    const bool plain = pcm_bits(subtype) != 0 || is_float_subtype(subtype) ||
                       subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
    // A Vorbis input written to .wav becomes 32-bit float, but 24-bit in .flac, which has no float
    // format.
    if (!plain) {
        // Decoded from a codec: keep every bit of what came out of the decoder.
        for (int fallback : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16})
            if (format_ok(major | fallback, channels, rate)) return major | fallback;
    }
    // A plain input format is not converted unasked: a float input to .flac is refused, and the
    // user has to choose the loss.
    if (!format_ok(major | subtype, channels, rate))
        throw UsageError(std::string("the input's sample format (") + subtype_description(subtype) +
                         ") is not possible in " + type + "; choose --format from " + valid_list);
    return major | subtype;
}

std::string describe_format(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    std::string container = "audio";
    // sf_command returns 0 on success; otherwise the general word "audio" stays.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name != nullptr)
        container = info.name;
    // "WAV (Microsoft)" is more than a summary needs.
    const size_t bracket = container.find(" (");
    if (bracket != std::string::npos) container = container.substr(0, bracket);
    return container + ", " + subtype_description(format & SF_FORMAT_SUBMASK);
}

void check_output_path(const std::string& in_path, const std::string& out_path) {
    if (in_path == "-" || out_path == "-") return;
    struct stat out_status {};
    const bool out_exists = ::stat(out_path.c_str(), &out_status) == 0;
    if (out_exists && S_ISDIR(out_status.st_mode))
        throw ToolError("cannot write " + out_path + ": it is a directory");
    struct stat in_status {};
    // The inode finds hard links, which share a file under unrelated paths. The device is compared
    // too, because inode numbers are unique only within one file system.
    const bool same_inode = out_exists && ::stat(in_path.c_str(), &in_status) == 0 &&
                            in_status.st_dev == out_status.st_dev &&
                            in_status.st_ino == out_status.st_ino;
    // Comparing the resolved paths also covers names that stat cannot look up, such as a file that
    // does not exist yet.
    if (same_inode || resolved(in_path) == resolved(out_path))
        throw ToolError("the output " + out_path + " is the input file " + in_path +
                        "; write to another file");
}

void check_writable_destination(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw ToolError("cannot write " + path + ": it is a directory");
    const std::string directory = directory_of(path);
    // Permission on the directory is what counts, because the writer creates its temporary file
    // there and renames it over the target.
    if (::access(directory.c_str(), W_OK) != 0)
        throw ToolError("cannot write " + path + ": " + std::strerror(errno));
}

AtomicAudioWriter::AtomicAudioWriter(const std::string& path, int format, int channels, int rate,
                                     const FileMetadata* metadata)
    : path_(path), channels_(channels) {
    to_standard_output_ = path == "-";
    if (to_standard_output_) path_ = "standard output";
    // The temporary file sits beside the target because rename works only within one file system.
    // Standard output may be a pipe, which cannot seek, so that output is first completed in the
    // temporary folder.
    std::string pattern = to_standard_output_
                              ? temporary_folder() + "/nym3bandeq-stdout-XXXXXX"
                              : directory_of(path) + "/." + base_name_of(path) + ".partial-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
    temp_path_ = pattern;
    // The new file gets the permissions an existing output had, or the usual ones.
    struct stat existing {};
    mode_t mode;
    if (!to_standard_output_ && ::stat(path.c_str(), &existing) == 0) {
        // mkstemp creates files for the owner alone, so without this a replaced output would lose
        // its permissions.
        mode = existing.st_mode & 07777;
    } else {
        // The mask can only be read by setting another, so the old one is put back at once. With a
        // mask of 022 a new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(descriptor, mode);
    ::close(descriptor);

    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    file_ = sf_open(temp_path_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        const std::string reason = library_error(nullptr);
        ::unlink(temp_path_.c_str());
        throw ToolError("cannot write " + path_ + ": " + reason);
    }
    leave_out_time_of_writing(file_);
    if (metadata != nullptr) write_metadata(file_, *metadata);
    const int subtype = format & SF_FORMAT_SUBMASK;
    bits_ = pcm_bits(subtype);
    if (is_float_subtype(subtype)) {
        range_ = Range::Keeps;
    } else if (is_lossy_float_subtype(subtype)) {
        range_ = Range::KeepsButLossy;
    } else {
        range_ = Range::Clips;
        // Codecs that libsndfile quantises itself: let it clip instead of wrap.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
}

// A failed write, close or rename leaves committed_ false, so the temporary file is removed here
// and an existing output stays as it was.
AtomicAudioWriter::~AtomicAudioWriter() {
    if (file_ != nullptr) sf_close(file_);
    if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void AtomicAudioWriter::write(const double* interleaved, int64_t frames) {
    const auto samples = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    sf_count_t written = 0;
    if (bits_ != 0) {
        // Integer PCM is quantised here, with the same scale libsndfile reads it with
        // (full scale 2^(bits-1)), so a file passed through unchanged keeps every bit,
        // and each clipped sample is counted.
        const double scale = std::ldexp(1.0, bits_ - 1);
        // At 16 bits the range is -32768 to 32767, so a sample of exactly 1.0 scales to 32768 and
        // counts as clipped.
        const double high = scale - 1.0;
        const double low = -scale;
        const int shift = 32 - bits_;
        quantised_.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            // Rounded before the range test, so 0.99999 at 16 bits, 32767.67, becomes 32768 and is
            // caught as well.
            double level = std::nearbyint(interleaved[i] * scale);
            if (level > high || level < low || std::isnan(level)) {
                ++out_of_range_;
                // NaN needs its own case because clamp would pass it on; it is written as silence
                // and counted.
                level = std::isnan(level) ? 0.0 : std::clamp(level, low, high);
            }
            // sf_writef_int expects samples in the top bits of 32, so 16-bit values move up by 16.
            // The shift is done unsigned to stay defined for negative levels: -1 becomes
            // 0xFFFF0000.
            quantised_[i] = static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<int32_t>(level)) << shift);
        }
        written = sf_writef_int(file_, quantised_.data(), frames);
    } else {
        if (range_ != Range::Keeps)
            for (size_t i = 0; i < samples; ++i)
                if (std::fabs(interleaved[i]) > 1.0) ++out_of_range_;
        written = sf_writef_double(file_, interleaved, frames);
    }
    if (written != frames) throw ToolError("cannot write " + path_ + ": " + library_error(file_));
}

void AtomicAudioWriter::commit() {
    // Closing comes first because it completes the header and can itself fail. The handle is gone
    // afterwards, so file_ is cleared for the destructor and the message is made from the error
    // number.
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) throw ToolError("cannot write " + path_ + ": " + sf_error_number(closed));
    if (to_standard_output_) {
        copy_to_standard_output();
        ::unlink(temp_path_.c_str());
        committed_ = true;
        return;
    }
    // The rename replaces an existing output in one step, so other programs see either the old
    // file or the finished one.
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
    committed_ = true;
}

void AtomicAudioWriter::copy_to_standard_output() {
    // The copy writes to the descriptor directly, so text still in stdio's buffer has to go out
    // first to keep its place.
    std::fflush(stdout);
    const int from = ::open(temp_path_.c_str(), O_RDONLY);
    if (from < 0) throw ToolError("cannot write standard output: " + std::string(std::strerror(errno)));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        for (ssize_t done = 0; got > 0 && done < got;) {
            const ssize_t put = ::write(STDOUT_FILENO, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                const int error = errno;
                ::close(from);
                throw ToolError("cannot write standard output: " + std::string(std::strerror(error)));
            }
            done += put;
        }
        if (got < 0) break;
    }
    ::close(from);
}

// The size of the samples alone, without headers: 48000 frames of 24-bit stereo are 3 * 2 * 48000
// = 288000 bytes. Formats without a fixed sample size give 0.
int64_t wav_data_bytes(int format, int channels, int64_t frames) {
    int bytes = pcm_bits(format & SF_FORMAT_SUBMASK) / 8;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: bytes = 1; break;
    default: break;
    }
    // Widened before multiplying, so that long files do not overflow an int.
    return static_cast<int64_t>(bytes) * channels * frames;
}
