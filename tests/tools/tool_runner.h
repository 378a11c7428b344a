// Runs the built nym3bandeq program and reads and writes the small audio files the
// tests give it.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program with the arguments, stdin from /dev/null, stdout and stderr captured.
RunResult run_tool(const std::vector<std::string>& args);

struct Audio {
    int channels = 0;
    int rate = 0;
    int format = 0;  // libsndfile's format word
    std::vector<double> samples;  // interleaved, full scale 1
    size_t frames() const { return channels == 0 ? 0 : samples.size() / static_cast<size_t>(channels); }
};

void write_audio(const std::string& path, const Audio& audio);
Audio read_audio(const std::string& path);

// A fresh directory that is removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> entries() const;  // names, sorted

private:
    std::string dir_;
};

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
bool exists(const std::string& path);
