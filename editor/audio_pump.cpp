/*
 * Moves waiting audio into the editor on each timer tick and can write a text summary of what the
 * editor then shows. pump() reads chunks into one reused buffer, passes each to the editor and
 * counts its frames; the report comes last, so its figures include the tick's audio. The frame
 * count, the report path and the time of the last report persist between ticks.
 */
#include "editor/audio_pump.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace nym_editor {

namespace {

constexpr uint64_t kReportEveryUs = 200000;
constexpr int32_t kReportedTones = 3;

// A steady clock keeps the reporting interval right when the system's time is set.
uint64_t now_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

AudioPump::AudioPump() {
    const char* path = std::getenv("NYM3BANDEQ_EDITOR_REPORT");
    if (path != nullptr) report_path_ = path;
}

void AudioPump::pump(Editor& editor, ReadAudio read, void* context) {
    float* channels[4] = {samples_[0], samples_[1], samples_[2], samples_[3]};
    // Stays 0 when there is no reader. A read that returns no frames can still set it, and the
    // empty stretch below passes it on.
    int32_t bypassed = 0;
    bool fed = false;
    for (int32_t chunk = 0; read != nullptr && chunk < kMostChunks; ++chunk) {
        const int32_t n = read(context, channels, kChunk, &bypassed);
        if (n <= 0) break;
        editor.take_audio({{samples_[0], samples_[1]}, {samples_[2], samples_[3]}, n, bypassed != 0});
        frames_ += static_cast<uint64_t>(n);
        fed = true;
        // A chunk that came back short means the tap has been emptied, so another read is spared.
        if (n < kChunk) break;
    }
    if (!fed) editor.take_audio({{nullptr, nullptr}, {nullptr, nullptr}, 0, bypassed != 0});
    if (!report_path_.empty()) report(editor, bypassed != 0);
}

std::string shown_report(const Editor& editor, uint64_t frames, bool bypassed) {
    const LevelMeters& m = editor.meters();
    char text[256];
    std::snprintf(text, sizeof text,
                  "frames %llu\ninput_db %.2f %.2f\noutput_db %.2f %.2f\nclip %d %d\nbypassed %d\n",
                  static_cast<unsigned long long>(frames), m.level_db(0), m.level_db(1),
                  m.level_db(2), m.level_db(3), m.clipped(LevelMeters::Input) ? 1 : 0,
                  m.clipped(LevelMeters::Output) ? 1 : 0, bypassed ? 1 : 0);
    std::string report = text;
    const SpectrumAnalyser& a = editor.analyser();
    // Indexed by the enum's number, so the names must keep the order of AnalyserSource.
    static constexpr const char* kSources[] = {"off", "input", "output", "both"};
    report += "analyser ";
    report += kSources[static_cast<int32_t>(a.source())];
    report += '\n';
    static constexpr const char* kCurves[] = {"analyser_input", "analyser_output"};
    for (const AnalyserCurve curve : {AnalyserCurve::Input, AnalyserCurve::Output}) {
        if (!a.shows(curve) || !a.has_spectrum(curve)) continue;
        double hz[kReportedTones], db[kReportedTones];
        const int32_t tones = a.loudest_tones(curve, kReportedTones, hz, db);
        report += kCurves[static_cast<int32_t>(curve)];
        for (int32_t i = 0; i < tones; ++i) {
            std::snprintf(text, sizeof text, " %.1f %.2f", hz[i], db[i]);
            report += text;
        }
        report += '\n';
    }
    return report;
}

void AudioPump::report(const Editor& editor, bool bypassed) {
    const uint64_t now = now_us();
    // Zero means no report yet, so the first goes out at once; later ones wait 200000
    // microseconds, at most five a second. The time is stored before the file is opened, so a
    // failed attempt waits as long.
    if (last_report_us_ != 0 && now - last_report_us_ < kReportEveryUs) return;
    last_report_us_ = now;
    const std::string text = shown_report(editor, frames_, bypassed);
    const std::string aside = report_path_ + ".part";
    std::FILE* file = std::fopen(aside.c_str(), "w");
    if (file == nullptr) return;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes buffered text and can fail too, so the finished file is replaced only when
    // both the write and the close succeeded.
    if (std::fclose(file) == 0 && written) std::rename(aside.c_str(), report_path_.c_str());
}

}  // namespace nym_editor
