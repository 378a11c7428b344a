// The editor's spectrum analyser: the input, the output or both, each as the mean power of
// its two channels per frequency bin, averaged over time with a chosen time constant, with
// a held maximum per bin that the user can clear.
//
// Fed on the UI thread with the audio the plug-in heard (feed, cheap: a copy into a history
// of one transform's length), transformed when the editor draws (analyse: at most one
// transform per curve, on the latest samples), so that a hidden editor costs no transform
// and a late timer no extra one. The averaging follows the audio's time, not the calls: the same
// seconds of audio give the same curve whatever the block size or the timer's rate.
//
// Calibrated: a sine of amplitude A in both channels reads 20 log10 A dBFS at its frequency
// (a flat-top window, through which a sine reads within 0.3 dB of its level in any bin up
// to one bin away, and a reading per column of pixels that never falls between two bins). The curves freeze, neither moving
// nor decaying, while the plug-in is bypassed or its input is silent; a new rate or
// resolution starts them again. Every buffer is allocated when the size changes, never
// while audio is fed.
#pragma once

#include "editor/audio_frames.h"
#include "editor/fft.h"

#include <cstdint>
#include <vector>

namespace nym_editor {

enum class AnalyserSource : int32_t { Off, Input, Output, Both };
enum class AnalyserSpeed : int32_t { Fast, Medium, Slow };
enum class AnalyserResolution : int32_t { Coarse, Medium, Fine };
enum class AnalyserCurve : int32_t { Input = 0, Output = 1 };

// The analyser's level axis in the graph: 0 dBFS at the top, this at the bottom.
constexpr double kAnalyserTopDbfs = 0.0;
constexpr double kAnalyserBottomDbfs = -90.0;
// Samples whose magnitude stays at or below this (about -120 dBFS) are silence.
constexpr float kAnalyserSilence = 1.0e-6f;

class SpectrumAnalyser {
public:
    explicit SpectrumAnalyser(double sample_rate);

    // A new rate starts the curves and the peaks afresh.
    void set_sample_rate(double sample_rate);
    double sample_rate() const { return sample_rate_; }

    // Off forgets the curves; another source starts them afresh.
    void set_source(AnalyserSource source);
    AnalyserSource source() const { return source_; }
    bool shows(AnalyserCurve curve) const;
    void set_speed(AnalyserSpeed speed);
    AnalyserSpeed speed() const { return speed_; }
    void set_resolution(AnalyserResolution resolution);
    AnalyserResolution resolution() const { return resolution_; }
    void set_peak_hold(bool on);
    bool peak_hold() const { return peak_hold_; }
    void clear_peak_hold();

    // The transform's length for a resolution at a rate: 4096, 8192, 16384 points at 44.1
    // and 48 kHz, twice that at 88.2 and 96 kHz, four times at 176.4 and 192 kHz, so that
    // the bins keep about the same width in Hz.
    static int32_t transform_size(AnalyserResolution resolution, double sample_rate);
    // The time constant of the power average, in seconds.
    static double time_constant(AnalyserSpeed speed);
    int32_t size() const { return fft_.size(); }
    int32_t bins() const { return size() / 2 + 1; }
    double bin_hz() const { return sample_rate_ / size(); }

    // Keeps the samples of the curves shown; false when it took none (off, bypassed,
    // silent input, no frames), so that nothing needs drawing again.
    bool feed(const AudioFrames& frames);
    // Transforms each curve shown that got samples since, once; true when a curve moved.
    bool analyse();
    // The most audio a curve shown has taken since its last transform, in seconds.
    double pending_seconds() const;

    // Whether a curve has a spectrum to show yet.
    bool has_spectrum(AnalyserCurve curve) const { return has_[index(curve)]; }
    // A bin's level in dBFS, averaged or held.
    double bin_db(AnalyserCurve curve, int32_t bin) const;
    double peak_db(AnalyserCurve curve, int32_t bin) const;
    // What a row of columns shows between the `count + 1` ascending edges (Hz): for each
    // column the highest level of the bins inside it and of the curve at its edges (the
    // bins' powers interpolated), in dBFS. A sine reads its level in the column that holds
    // its frequency, however wide the column.
    void columns(AnalyserCurve curve, bool peak, const double* edges_hz, int32_t count,
                 float* db) const;
    // For checks and reports: the averaged level read at a frequency (the highest within a
    // bin of it, as a column there shows), and the centre of the loudest bin above 20 Hz.
    double level_at(AnalyserCurve curve, double hz) const;
    double loudest_hz(AnalyserCurve curve) const;
    // The `most` loudest tones above 20 Hz, loudest first: bins louder than their
    // neighbours, each farther from a louder one than the window's main lobe reaches. Their
    // centres in Hz and levels in dBFS; how many were found.
    int32_t loudest_tones(AnalyserCurve curve, int32_t most, double* hz, double* db) const;
    // Raised whenever what the analyser shows changes: new curves, a setting, a reset.
    uint64_t version() const { return version_; }

private:
    static int32_t index(AnalyserCurve curve) { return static_cast<int32_t>(curve); }
    void restart();  // sizes every buffer, forgets the curves
    void forget();   // forgets the curves and the history, keeps the buffers
    void keep(int32_t curve, const float* left, const float* right, int32_t frames);
    double power_at(const std::vector<double>& power, double hz) const;

    double sample_rate_;
    AnalyserSource source_ = AnalyserSource::Off;
    AnalyserSpeed speed_ = AnalyserSpeed::Medium;
    AnalyserResolution resolution_ = AnalyserResolution::Medium;
    bool peak_hold_ = true;
    uint64_t version_ = 1;

    Fft fft_;
    std::vector<double> window_;
    double scale_ = 0.0;  // from |X|^2 to the power of a sine of that amplitude squared

    // Per curve: the last size() samples of each channel, written round, how many came
    // since the last transform, how many are there at all; the averaged and held powers and
    // the last transform's powers, which the average moves on from.
    struct History {
        std::vector<float> left, right;
        int32_t write = 0;
        int64_t pending = 0;
        int64_t filled = 0;
    } history_[2];
    std::vector<double> power_[2], peak_[2], last_[2];
    bool has_[2] = {false, false};

    // The transform's work.
    std::vector<double> a_, b_, re_, im_, a_re_, a_im_, b_re_, b_im_;
};

}  // namespace nym_editor
