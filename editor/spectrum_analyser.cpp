/*
 * Turns audio into power spectra in two stages: feed copies samples into a ring per curve, and
 * analyse windows a full ring, transforms both channels and folds the result into a running
 * average. The state of both curves sits in arrays indexed by AnalyserCurve, and the buffers'
 * lengths follow from the transform size that restart sets. The reading methods take the averaged
 * or held powers and change nothing. Levels stay linear powers until db_of_power converts them as
 * the last step, so averaging and interpolation work on power rather than on decibels.
 */
#include "editor/spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nym_editor {

namespace {

// The HFT95 flat-top window's terms: its peak varies by 0.004 dB across a bin and by
// 0.27 dB out to one bin away, and its side lobes lie 95 dB down, below the level axis.
constexpr double kWindowTerms[] = {1.0, -1.9383379, 1.3045202, -0.4028270, 0.0350665};

// Below any level the axis shows, for bins holding no power at all.
constexpr double kFloorDb = -300.0;

double db_of_power(double p) {
    return p > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(p)) : kFloorDb;
}

// A missing channel counts as silent, and so does a length of zero. The scan ends at the first
// sample above the threshold, so only silence costs the whole length.
bool silent(const float* channel, int32_t frames) {
    if (channel == nullptr) return true;
    for (int32_t i = 0; i < frames; ++i)
        if (!(std::fabs(channel[i]) <= kAnalyserSilence)) return false;  // NaN is not silence
    return true;
}

}  // namespace

// The rate must be positive before restart runs, since the transform's length is chosen from it
// and later divisions use it; NaN fails the comparison too and becomes 48 kHz.
SpectrumAnalyser::SpectrumAnalyser(double sample_rate)
    : sample_rate_(sample_rate > 0.0 ? sample_rate : 48000.0) {
    restart();
}

int32_t SpectrumAnalyser::transform_size(AnalyserResolution resolution, double sample_rate) {
    const int32_t at_48k = resolution == AnalyserResolution::Coarse   ? 4096
                           : resolution == AnalyserResolution::Medium ? 8192
                                                                      : 16384;
    // The power of two nearest to rate / 48 kHz: 44.1 and 48 kHz alike, 88.2 and 96 twice.
    const double ratio = (sample_rate > 0.0 ? sample_rate : 48000.0) / 48000.0;
    // Rounding the logarithm picks the nearest octave: 44.1 kHz gives -0.12, so 0, and 96 kHz
    // gives 1, which makes Medium 8192 << 1 = 16384. The clamp below bounds the length at extreme
    // rates, from an eighth to sixteen times the 48 kHz one.
    const int32_t octaves = static_cast<int32_t>(std::lround(std::log2(ratio)));
    const int32_t shift = std::clamp(octaves, -3, 4);
    return shift >= 0 ? at_48k << shift : at_48k >> -shift;
}

double SpectrumAnalyser::time_constant(AnalyserSpeed speed) {
    switch (speed) {
    case AnalyserSpeed::Fast: return 0.1;
    case AnalyserSpeed::Medium: return 0.3;
    default: return 1.0;
    }
}

void SpectrumAnalyser::restart() {
    const int32_t n = transform_size(resolution_, sample_rate_);
    if (fft_.size() != n) {
        fft_.resize(n);
        window_.assign(n, 0.0);
        // The window's total fixes the calibration: a sine of amplitude A gives |X|^2 = A^2 sum^2
        // / 4, which times 4 / sum^2 is A^2, so a full-scale sine reads 0 dBFS and not the -3 of
        // its mean square.
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            double w = 0.0;
            for (int32_t t = 0; t < 5; ++t)
                w += kWindowTerms[t] * cosine_of_turn(int64_t{t} * j, n);
            window_[j] = w;
            sum += w;
        }
        // A sine of amplitude A centred on a bin gives |X| = A sum / 2 there.
        scale_ = 4.0 / (sum * sum);
        for (History& h : history_) {
            h.left.assign(n, 0.0f);
            h.right.assign(n, 0.0f);
        }
        // A real signal of n points has n / 2 + 1 distinct bins, from 0 Hz to half the rate: 4097
        // for 8192. This must agree with bins(), which the loops over these vectors use as their
        // bound.
        const int32_t bin_count = n / 2 + 1;
        for (int32_t c = 0; c < 2; ++c) {
            power_[c].assign(bin_count, 0.0);
            peak_[c].assign(bin_count, 0.0);
            last_[c].assign(bin_count, 0.0);
        }
        for (std::vector<double>* v : {&a_, &b_, &re_, &im_}) v->assign(n, 0.0);
        for (std::vector<double>* v : {&a_re_, &a_im_, &b_re_, &b_im_}) v->assign(bin_count, 0.0);
    }
    // Needed even when no buffer was resized: from 44.1 to 48 kHz the length stays the same, but
    // each bin then stands for another frequency and the old curve would be drawn in the wrong
    // place.
    forget();
}

// The old samples stay in the rings, but with filled at 0 analyse waits until a whole length of
// new ones has overwritten them. Clearing has_ makes the next transform count in full instead of
// being averaged with zeros.
void SpectrumAnalyser::forget() {
    for (int32_t c = 0; c < 2; ++c) {
        History& h = history_[c];
        h.write = 0;
        h.pending = 0;
        h.filled = 0;
        std::fill(power_[c].begin(), power_[c].end(), 0.0);
        std::fill(peak_[c].begin(), peak_[c].end(), 0.0);
        std::fill(last_[c].begin(), last_[c].end(), 0.0);
        has_[c] = false;
    }
    ++version_;
}

// A rate repeated by the caller returns early, so that it does not wipe the curves; zero, negative
// and NaN rates are ignored.
void SpectrumAnalyser::set_sample_rate(double sample_rate) {
    if (!(sample_rate > 0.0) || sample_rate == sample_rate_) return;
    sample_rate_ = sample_rate;
    restart();
}

void SpectrumAnalyser::set_source(AnalyserSource source) {
    if (source == source_) return;
    source_ = source;
    forget();
}

bool SpectrumAnalyser::shows(AnalyserCurve curve) const {
    switch (source_) {
    case AnalyserSource::Input: return curve == AnalyserCurve::Input;
    case AnalyserSource::Output: return curve == AnalyserCurve::Output;
    case AnalyserSource::Both: return true;
    default: return false;
    }
}

// The averages carry on from where they are; the new time constant applies from the next
// transform, over all the audio pending by then.
void SpectrumAnalyser::set_speed(AnalyserSpeed speed) {
    if (speed == speed_) return;
    speed_ = speed;
    ++version_;
}

void SpectrumAnalyser::set_resolution(AnalyserResolution resolution) {
    if (resolution == resolution_) return;
    resolution_ = resolution;
    restart();
}

// The held line is reset in both directions, because analyse leaves peak_ alone while holding is
// off and it would otherwise come back stale.
void SpectrumAnalyser::set_peak_hold(bool on) {
    if (on == peak_hold_) return;
    peak_hold_ = on;
    clear_peak_hold();
}

void SpectrumAnalyser::clear_peak_hold() {
    // From the curve as it stands, so that the held line starts on it rather than below.
    for (int32_t c = 0; c < 2; ++c) peak_[c] = power_[c];
    ++version_;
}

void SpectrumAnalyser::keep(int32_t curve, const float* left, const float* right, int32_t frames) {
    History& h = history_[curve];
    const int32_t n = size();
    if (right == nullptr) right = left;  // one channel: the mean power is its own
    // Only the last n samples can reach the next transform; all of them count as time.
    const int32_t skip = frames > n ? frames - n : 0;
    // A sample that is not a number would hold every bin it reaches for good.
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    for (int32_t i = skip; i < frames; ++i) {
        h.left[h.write] = finite(left[i]);
        h.right[h.write] = finite(right[i]);
        // Once the ring is full, write rests on the oldest sample, which is where analyse starts
        // reading.
        h.write = h.write + 1 == n ? 0 : h.write + 1;
    }
    // With n = 8192 and a call of 10000 frames, the loop above writes 8192 samples, yet pending
    // grows by 10000 so that the averaging sees the time that really passed.
    h.pending += frames;
    h.filled = std::min<int64_t>(n, h.filled + frames);
}

bool SpectrumAnalyser::feed(const AudioFrames& frames) {
    if (source_ == AnalyserSource::Off || frames.frames <= 0 || frames.bypassed) return false;
    const int32_t count = frames.frames;
    // Silence is judged on the input even when only the output is shown, so an output that rings
    // on after its input stops is not taken. Returning before keep leaves pending as it was, which
    // is what freezes the curves.
    if (silent(frames.input[0], count) &&
        (frames.input[1] == nullptr || silent(frames.input[1], count)))
        return false;
    bool took = false;
    // Both arrays are ordered by AnalyserCurve's values, input 0 and output 1, as c also selects
    // the history in keep.
    const bool want[2] = {shows(AnalyserCurve::Input), shows(AnalyserCurve::Output)};
    const float* const* sides[2] = {frames.input, frames.output};
    for (int32_t c = 0; c < 2; ++c) {
        if (!want[c] || sides[c][0] == nullptr) continue;
        keep(c, sides[c][0], sides[c][1], count);
        took = true;
    }
    return took;
}

bool SpectrumAnalyser::analyse() {
    bool moved = false;
    const int32_t n = size();
    const int32_t bin_count = bins();
    for (int32_t c = 0; c < 2; ++c) {
        History& h = history_[c];
        // A curve waits for a full ring, 8192 samples or about 171 ms at 48 kHz, since a
        // part-filled one would mix in zeros or samples from before a reset.
        if (!shows(static_cast<AnalyserCurve>(c)) || h.pending == 0 || h.filled < n) continue;
        // Oldest first, windowed.
        for (int32_t j = 0, at = h.write; j < n; ++j, at = at + 1 == n ? 0 : at + 1) {
            a_[j] = static_cast<double>(h.left[at]) * window_[j];
            b_[j] = static_cast<double>(h.right[at]) * window_[j];
        }
        fft_.transform_pair(a_.data(), b_.data(), re_.data(), im_.data(), a_re_.data(),
                            a_im_.data(), b_re_.data(), b_im_.data());
        // The average follows the transforms as a continuous exponential average of time
        // constant tau follows them joined by straight lines: after t seconds of a steady
        // signal it has moved 1 - e^(-t / tau) of the way, however often it looked.
        const double seconds = static_cast<double>(h.pending) / sample_rate_;
        const double tau = time_constant(speed_);
        // For 0.03 s of audio and a tau of 0.3 s, moved_by is 0.095 and towards_now 0.048, so the
        // old average keeps 0.905 and the last and the new transform share the rest. Without an
        // earlier transform both are 1 and the power becomes the new one outright. The division by
        // seconds holds because pending is above zero here.
        const double moved_by = has_[c] ? -std::expm1(-seconds / tau) : 1.0;
        const double towards_now = has_[c] ? 1.0 - tau * moved_by / seconds : 1.0;
        std::vector<double>& power = power_[c];
        std::vector<double>& peak = peak_[c];
        std::vector<double>& last = last_[c];
        for (int32_t k = 0; k < bin_count; ++k) {
            // The half takes the mean of the two channels: a sine in both reads its own level, one
            // in a single channel 3 dB less.
            const double now = 0.5 * scale_ *
                               (a_re_[k] * a_re_[k] + a_im_[k] * a_im_[k] + b_re_[k] * b_re_[k] +
                                b_im_[k] * b_im_[k]);
            power[k] =
                (1.0 - moved_by) * power[k] + moved_by * last[k] + towards_now * (now - last[k]);
            last[k] = now;
            // The hold follows the averaged power, not the single transform, so the held line
            // depends on the chosen speed too.
            if (peak_hold_) peak[k] = std::max(peak[k], power[k]);
        }
        h.pending = 0;
        has_[c] = true;
        moved = true;
    }
    if (moved) ++version_;
    return moved;
}

double SpectrumAnalyser::pending_seconds() const {
    int64_t most = 0;
    for (int32_t c = 0; c < 2; ++c)
        if (shows(static_cast<AnalyserCurve>(c))) most = std::max(most, history_[c].pending);
    return static_cast<double>(most) / sample_rate_;
}

double SpectrumAnalyser::bin_db(AnalyserCurve curve, int32_t bin) const {
    return db_of_power(power_[index(curve)][std::clamp(bin, 0, bins() - 1)]);
}

double SpectrumAnalyser::peak_db(AnalyserCurve curve, int32_t bin) const {
    return db_of_power(peak_[index(curve)][std::clamp(bin, 0, bins() - 1)]);
}

// With bins 5.86 Hz wide, 20 Hz lies at x = 3.41 and reads 0.59 of bin 3 plus 0.41 of bin 4.
// Capping k at the last bin but one keeps k + 1 inside the vector, and capping t makes anything
// above half the rate read the last bin.
double SpectrumAnalyser::power_at(const std::vector<double>& power, double hz) const {
    const double x = std::max(0.0, hz / bin_hz());
    const int32_t k = std::min(static_cast<int32_t>(x), bins() - 2);
    const double t = std::min(1.0, x - k);
    return (1.0 - t) * power[k] + t * power[k + 1];
}

double SpectrumAnalyser::level_at(AnalyserCurve curve, double hz) const {
    const double edges[2] = {std::max(0.0, hz - bin_hz()), hz + bin_hz()};
    float db = 0.0f;
    columns(curve, false, edges, 1, &db);
    return db;
}

double SpectrumAnalyser::loudest_hz(AnalyserCurve curve) const {
    const std::vector<double>& power = power_[index(curve)];
    int32_t best = -1;
    for (int32_t k = static_cast<int32_t>(std::ceil(20.0 / bin_hz())); k < bins(); ++k)
        if (best < 0 || power[k] > power[best]) best = k;
    return best * bin_hz();
}

int32_t SpectrumAnalyser::loudest_tones(AnalyserCurve curve, int32_t most, double* hz,
                                        double* db) const {
    // A sine lights five bins each side of its own (the flat-top window's main lobe).
    constexpr int32_t kLobeBins = 5;
    const std::vector<double>& power = power_[index(curve)];
    const int32_t first = std::max(1, static_cast<int32_t>(std::ceil(20.0 / bin_hz())));
    int32_t found = 0;
    int32_t taken[8];
    // taken has room for eight, so a larger request is cut to that; hz and db need room for as
    // many as can be found.
    most = std::min(most, 8);
    // Each pass scans the spectrum for the loudest peak not close to one already taken, which is
    // why the tones come out loudest first.
    while (found < most) {
        int32_t best = -1;
        for (int32_t k = first; k < bins() - 1; ++k) {
            // Equal neighbours still count as a peak, so a tone halfway between two bins is not
            // lost; its twin bin is then dropped by the distance test.
            if (power[k] <= 0.0 || power[k] < power[k - 1] || power[k] < power[k + 1]) continue;
            bool near_louder = false;
            for (int32_t i = 0; i < found; ++i) near_louder |= std::abs(k - taken[i]) <= kLobeBins;
            if (!near_louder && (best < 0 || power[k] > power[best])) best = k;
        }
        if (best < 0) break;
        taken[found] = best;
        hz[found] = best * bin_hz();
        db[found] = db_of_power(power[best]);
        ++found;
    }
    return found;
}

void SpectrumAnalyser::columns(AnalyserCurve curve, bool peak, const double* edges_hz,
                               int32_t count, float* db) const {
    const std::vector<double>& power = peak ? peak_[index(curve)] : power_[index(curve)];
    const double bin = bin_hz();
    const int32_t last = bins() - 1;
    for (int32_t i = 0; i < count; ++i) {
        const double lo = edges_hz[i], hi = edges_hz[i + 1];
        double p = std::max(power_at(power, lo), power_at(power, hi));
        // Rounding inwards keeps to bins whose centres lie in the column. With 5.86 Hz bins, a
        // column from 21 to 23 Hz gives first 4 and end 3, so the loop does not run and the
        // interpolated edges alone supply the level.
        const int32_t first = std::max(0, static_cast<int32_t>(std::ceil(lo / bin)));
        const int32_t end = std::min(last, static_cast<int32_t>(std::floor(hi / bin)));
        for (int32_t k = first; k <= end; ++k) p = std::max(p, power[k]);
        db[i] = static_cast<float>(db_of_power(p));
    }
}

}  // namespace nym_editor
