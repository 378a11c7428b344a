#include "dsp/engine.h"

#include "dsp/band_pipeline.h"
#include "dsp/portable_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nym_dsp {

namespace {

constexpr double kPi = 3.141592653589793;

// Weight of the delayed input at a point of the bypass fade: a raised cosine from 0 to 1.
double bypass_weight(int32_t position) {
    const nym_math::NearestRounding nearest;
    const double angle = (static_cast<double>(nearest.hold(position)) * kPi) / kBypassFadeFrames;
    return nearest.hold(0.5 - 0.5 * nym_math::cos(angle));
}

}  // namespace

namespace {

double gain_of(double db) {
    const nym_math::NearestRounding nearest;
    return nearest.hold(nym_math::exp10(db / 20.0));
}

}  // namespace

BandSetting default_setting(int32_t band) {
    BandSetting s;
    s.q = nym_params::kDefaultQ;
    s.freq = nym_params::kBands[band].default_freq;
    s.gain_db = nym_params::kDefaultGainDb;
    return s;
}

namespace {

// The band's own shelf or bell at 0 dB: b1 = b0 = 0 exactly, so the section's state stays
// zero and its output is its input 9 samples late, bit for bit.
LaneDesign flat_design(int32_t band, const BandSetting& s) {
    return {nym_params::kBands[band].type, s.q, s.freq, 0.0};
}

constexpr int32_t kLastBand = kBandsPerChannel - 1;

}  // namespace

LaneDesign lane_design(int32_t band, const BandSetting& s, int32_t listen, int32_t lane) {
    const bool acts = acts_on_lane(s.channels, lane);
    if (listen != 0) {
        if (listen - 1 != band) return flat_design(band, s);
        if (!acts) return {Silence, s.q, s.freq, 0.0};
        const int32_t region = band == 0 ? LowPass : band == kLastBand ? HighPass : BandPass;
        return {region, s.q, s.freq, 0.0};
    }
    if (!s.on || !acts) return flat_design(band, s);
    int32_t type = nym_params::kBands[band].type;
    if (s.shape == 1 && band == 0) type = HighPass;
    if (s.shape == 1 && band == kLastBand) type = LowPass;
    return {type, s.q, s.freq, s.gain_db};
}

Engine::Engine(double sample_rate, Pending pending) : sample_rate_(sample_rate), pending_(pending) {
    reset(sample_rate);
}

void Engine::reset(double sample_rate) {
    BandSetting defaults[kBandsPerChannel];
    for (int32_t b = 0; b < kBandsPerChannel; ++b) defaults[b] = default_setting(b);
    listen_ = 0;
    output_db_ = 0.0;
    output_gain_ = 1.0;
    reset(sample_rate, defaults);
}

void Engine::reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel],
                   double output_db, int32_t listen) {
    output_db_ = output_db;
    output_gain_ = gain_of(output_db);
    listen_ = std::clamp(listen, 0, kBandsPerChannel);
    reset(sample_rate, settings);
}

void Engine::reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel]) {
    sample_rate_ = sample_rate;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        settings_[b] = settings[b];
        const BandSetting& s = settings_[b];
        domain_[b] = domain_of(s.channels);
        domain_change_[b] = false;
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            const LaneDesign d = lane_design(b, s, listen_, ch);
            bands_[kBandsPerChannel * ch + b] = DepoppedNym2ndSection(
                d.type, sample_rate_, d.q, nym_params::designable_frequency(d.freq, sample_rate_),
                d.gain_db);
        }
    }
    note_domains();
    output_from_ = output_gain_;
    output_position_ = kOutputFadeFrames;
    bypass_position_ = bypassed_ ? kBypassFadeFrames : 0;
    note_direct();
    std::fill_n(&recent_float_[0][0], kChannels * kRecentFrames, 0.0f);
    std::fill_n(&recent_double_[0][0], kChannels * kRecentFrames, 0.0);
    recent_end_ = kLatencyFrames;
    recent_in_float_ = true;
    floats_among_doubles_ = 0;
}

void Engine::set_band(int32_t band, const BandSetting& setting) {
    if (band < 0 || band >= kBandsPerChannel) return;
    settings_[band] = setting;
    request_band(band);
}

// A band's lanes change domain only while they are flat: an exact delay of each lane, whose
// remembered inputs turn into the other domain's as they stand. So a band moving from
// (L, R) to (M, S) first fades to flat, then changes domain, then fades to its setting.
void Engine::request_band(int32_t band) {
    const BandSetting& s = settings_[band];
    const bool change = domain_of(s.channels) != domain_[band];
    if (change && domain_change_[band]) return;  // already on its way through flat
    domain_change_[band] = change;
    note_domains();
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        const LaneDesign d = change ? flat_design(band, s) : lane_design(band, s, listen_, ch);
        DepoppedNym2ndSection& record = bands_[kBandsPerChannel * ch + band];
        const double freq = nym_params::designable_frequency(d.freq, sample_rate_);
        if (pending_ == Pending::Newest && record.replace_newest(d.type, d.q, freq, d.gain_db))
            continue;
        record.push(d.type, d.q, freq, d.gain_db);
    }
}

namespace {

// One pair of values into the other domain: (L, R) to ((L + R) / 2, (L - R) / 2), or
// (M, S) to (M + S, M - S).
void change_domain(double& a, double& b, Domain to) {
    const double sum = a + b;
    const double difference = a - b;
    if (to == Domain::MidSide) {
        a = sum * 0.5;
        b = difference * 0.5;
    } else {
        a = sum;
        b = difference;
    }
}

}  // namespace

void Engine::finish_domain_changes() {
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        if (!domain_change_[b]) continue;
        DepoppedNym2ndSection& lane0 = bands_[b];
        DepoppedNym2ndSection& lane1 = bands_[kBandsPerChannel + b];
        if (lane0.mode != DepoppedNym2ndSection::Steady ||
            lane1.mode != DepoppedNym2ndSection::Steady || !lane0.nothing_to_take() ||
            !lane1.nothing_to_take())
            continue;
        const Domain to = domain_of(settings_[b].channels);
        Nym2ndSection& s0 = lane0.sections[lane0.active];
        Nym2ndSection& s1 = lane1.sections[lane1.active];
        // The remembered inputs by age, newest first, in case the lanes' positions differ.
        for (int32_t age = 0; age < kKernelTaps; ++age) {
            const int32_t i0 = (s0.hist_pos - 1 - age + 2 * kKernelTaps) % kKernelTaps;
            const int32_t i1 = (s1.hist_pos - 1 - age + 2 * kKernelTaps) % kKernelTaps;
            change_domain(s0.hist[i0], s1.hist[i1], to);
        }
        change_domain(s0.x1, s1.x1, to);  // zero in a flat section; kept linear anyway
        change_domain(s0.x2, s1.x2, to);
        domain_[b] = to;
        domain_change_[b] = false;
        note_domains();
        request_band(b);
    }
}

void Engine::note_domains() {
    bool plain = true;
    for (int32_t b = 0; b < kBandsPerChannel; ++b)
        plain = plain && domain_[b] == Domain::LeftRight && !domain_change_[b];
    left_right_only_ = plain;
    note_direct();
}

void Engine::note_direct() {
    direct_ = left_right_only_ && !bypassed_ && bypass_position_ == 0;
}

bool Engine::all_one_domain() const {
    for (int32_t b = 1; b < kBandsPerChannel; ++b) {
        if (domain_[b] != domain_[0]) return false;
    }
    return true;
}

void Engine::process_mixed(double* const* io, int32_t frames) {
    for (int32_t t = 0; t < frames; ++t) {
        double v0 = io[0][t];
        double v1 = io[1][t];
        Domain lanes = Domain::LeftRight;
        for (int32_t b = 0; b < kBandsPerChannel; ++b) {
            if (domain_[b] != lanes) {
                lanes = domain_[b];
                change_domain(v0, v1, lanes);
            }
            v0 = bands_[b].process(v0);
            v1 = bands_[kBandsPerChannel + b].process(v1);
        }
        if (lanes != Domain::LeftRight) change_domain(v0, v1, Domain::LeftRight);
        io[0][t] = v0;
        io[1][t] = v1;
    }
}


void Engine::set_output_level(double db) {
    if (db == output_db_) return;
    double now = output_gain_;
    if (output_position_ < kOutputFadeFrames) {
        const double H = fade_weight(output_position_, kOutputFadeFrames);
        now = output_gain_ * (1.0 - H) + output_from_ * H;
    }
    output_db_ = db;
    output_from_ = now;
    output_gain_ = gain_of(db);
    output_position_ = 0;
}

void Engine::set_listen(int32_t listen) {
    listen = std::clamp(listen, 0, kBandsPerChannel);
    if (listen == listen_) return;
    listen_ = listen;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) request_band(b);
}

template <typename Sample>
void Engine::apply_output_level(Sample* const* outputs, int32_t frames) {
    // Steady at 0 dB the output is left as it is: exact.
    if (output_position_ == kOutputFadeFrames && output_gain_ == 1.0) return;
    int32_t position = output_position_;
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        position = output_position_;
        for (int32_t t = 0; t < frames; ++t) {
            double g = output_gain_;
            if (position < kOutputFadeFrames) {
                const double H = fade_weight(position, kOutputFadeFrames);
                g = output_gain_ * (1.0 - H) + output_from_ * H;
                ++position;
            }
            outputs[ch][t] = static_cast<Sample>(static_cast<double>(outputs[ch][t]) * g);
        }
    }
    output_position_ = position;
}

void Engine::set_bypass(bool bypassed) {
    bypassed_ = bypassed;
    note_direct();
}

void Engine::process(const float* const* inputs, float* const* outputs, int32_t frames) {
    process_block(inputs, outputs, frames, scratch_float_);
}

void Engine::process(const double* const* inputs, double* const* outputs, int32_t frames) {
    process_block(inputs, outputs, frames, scratch_double_);
}

namespace {

// Whether [a, a + bytes) and [b, b + bytes) share a byte, for bytes > 0: their distance,
// taken as unsigned, is below bytes either way.
// 1 or 0, so that several are joined without branches.
[[gnu::always_inline]] inline unsigned overlap(uintptr_t a, uintptr_t b, uintptr_t bytes) {
    return a - b + (bytes - 1) < 2 * bytes - 1 ? 1u : 0u;
}

// Each output on its own channel's input or clear of every input and of the other output:
// then the bands read every input sample before its frame is written, and the host's
// buffers can go to them as they are. For frames > 0.
template <typename Sample>
[[gnu::always_inline]] inline bool apart_or_in_place(const Sample* const* in, Sample* const* out,
                                                     int32_t frames) {
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(Sample);
    const uintptr_t in0 = reinterpret_cast<uintptr_t>(in[0]);
    const uintptr_t in1 = reinterpret_cast<uintptr_t>(in[1]);
    const uintptr_t out0 = reinterpret_cast<uintptr_t>(out[0]);
    const uintptr_t out1 = reinterpret_cast<uintptr_t>(out[1]);
    const unsigned crossed = overlap(out0, in1, bytes) | overlap(out1, in0, bytes) |
                             overlap(out0, out1, bytes);
    const unsigned shifted = (out0 != in0 ? overlap(out0, in0, bytes) : 0u) |
                             (out1 != in1 ? overlap(out1, in1, bytes) : 0u);
    return (crossed | shifted) == 0;
}

// The last n frames before `end` of both channels into the remembered inputs at `at`
// (apart from them), for a fixed n: a few vector moves, where a call to memcpy would cost
// as much again as the moves themselves.
template <int32_t n, typename Sample, typename Ring>
[[gnu::always_inline]] inline void keep_frames(Ring& ring, int32_t at, const Sample* const* inputs,
                                               int32_t end) {
    std::memcpy(ring[0] + at, inputs[0] + (end - n), n * sizeof(Sample));
    std::memcpy(ring[1] + at, inputs[1] + (end - n), n * sizeof(Sample));
}

template <typename Sample> Sample finite_or_zero(Sample x) {
    return std::isfinite(x) ? x : Sample(0);
}


}  // namespace

template <typename Sample>
void Engine::process_block(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                           Sample (&scratch)[kChannels][kScratchFrames]) {
    const nym_fast::SubnormalsFlushed flushed;
    if (direct_ && frames > 0) {
        // The common case needs no copy: the bands take a sample that is not finite as 0
        // themselves, and only the inputs the bypass may need later are kept, before an
        // output in place overwrites them (as they are: the bypass makes a sample that is
        // not finite silence when it replays them). Without a copy the block goes to the
        // bands whole, so that their pipeline carries on through it.
        Sample* const in[kChannels] = {const_cast<Sample*>(inputs[0]),
                                       const_cast<Sample*>(inputs[1])};
        // The output pointers as values of our own: the level's loop need not read them
        // again after every sample it writes.
        Sample* const out[kChannels] = {outputs[0], outputs[1]};
        if (apart_or_in_place(in, out, frames)) [[likely]] {
            remember_inputs(in, frames);
            nym_fast::process(bands_, in, out, frames, nym_fast::Kernel::Best, &kept_lanes_);
            if (output_position_ != kOutputFadeFrames || output_gain_ != 1.0)
                apply_output_level(out, frames);
            return;
        }
    }
    process_stretches(inputs, outputs, frames, scratch);
}

// The block in stretches: straight to the bands wherever it can go so (the bypass may end
// its fade within a block), through a copy elsewhere.
template <typename Sample>
void Engine::process_stretches(const Sample* const* inputs, Sample* const* outputs,
                               int32_t frames, Sample (&scratch)[kChannels][kScratchFrames]) {
    for (int32_t done = 0; done < frames;) {
        if (direct_) {
            const int32_t n = frames - done;
            Sample* const in[kChannels] = {const_cast<Sample*>(inputs[0] + done),
                                           const_cast<Sample*>(inputs[1] + done)};
            Sample* const out[kChannels] = {outputs[0] + done, outputs[1] + done};
            if (apart_or_in_place(in, out, n)) {
                remember_inputs(in, n);
                nym_fast::process(bands_, in, out, n, nym_fast::Kernel::Best, &kept_lanes_);
                if (output_position_ != kOutputFadeFrames || output_gain_ != 1.0)
                    apply_output_level(out, n);
                done += n;
                continue;
            }
        }
        // A band waiting for its lanes to be flat looks again every few frames.
        bool changing = false;
        for (bool c : domain_change_) changing = changing || c;
        const int32_t n = std::min(frames - done, changing ? 32 : kScratchFrames);
        if (changing) finish_domain_changes();
        const Sample* from[kChannels] = {inputs[0] + done, inputs[1] + done};
        Sample* out[kChannels] = {outputs[0] + done, outputs[1] + done};
        process_copied(from, out, n, all_one_domain(), scratch);
        done += n;
    }
}

// The stretch through a copy of its input: a sample that is not finite is silence, in the
// bypass's dry signal as in the bands (which would take it as 0 themselves); the lanes
// changed to mid and side where bands work on them. Out of line, so that the common case
// above stays small.
template <typename Sample>
void Engine::process_copied(const Sample* const* from, Sample* const* out, int32_t n,
                            bool one_domain, Sample (&scratch)[kChannels][kScratchFrames]) {
    Sample* in[kChannels];
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        for (int32_t t = 0; t < n; ++t) scratch[ch][t] = finite_or_zero(from[ch][t]);
        in[ch] = scratch[ch];
    }
    if (one_domain && domain_[0] == Domain::LeftRight) {
        nym_fast::process(bands_, in, out, n, nym_fast::Kernel::Best, &kept_lanes_);
    } else {
        double* lanes[kChannels] = {lanes_[0], lanes_[1]};
        for (int32_t t = 0; t < n; ++t) {
            lanes_[0][t] = static_cast<double>(scratch[0][t]);
            lanes_[1][t] = static_cast<double>(scratch[1][t]);
        }
        if (one_domain) {
            // Every band on mid or side: one change of domain in, one out.
            for (int32_t t = 0; t < n; ++t)
                change_domain(lanes_[0][t], lanes_[1][t], Domain::MidSide);
            nym_fast::process(bands_, lanes, lanes, n, nym_fast::Kernel::Best, &kept_lanes_);
            for (int32_t t = 0; t < n; ++t)
                change_domain(lanes_[0][t], lanes_[1][t], Domain::LeftRight);
        } else {
            process_mixed(lanes, n);
        }
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            for (int32_t t = 0; t < n; ++t) out[ch][t] = static_cast<Sample>(lanes_[ch][t]);
        }
    }
    apply_output_level(out, n);

    if (bypassed_ || bypass_position_ != 0) {
        int32_t end = bypass_position_;
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            end = mix_bypass(scratch[ch], out[ch], ch, n, bypass_position_);
        }
        bypass_position_ = end;
        note_direct();
    }
    const Sample* const kept[kChannels] = {scratch[0], scratch[1]};
    remember_inputs(kept, n);
}

// The delayed input at frame t of a stretch is the input kLatencyFrames earlier: from the
// remembered inputs while t is within the latency, from the stretch itself after that.
template <typename Sample>
int32_t Engine::mix_bypass(const Sample* input, Sample* output, int32_t channel, int32_t frames,
                           int32_t position) const {
    for (int32_t t = 0; t < frames; ++t) {
        const double delayed =
            (t < kLatencyFrames)
                ? finite_or_zero(recent_input(channel, recent_end_ - kLatencyFrames + t))
                : static_cast<double>(input[t - kLatencyFrames]);
        if (bypassed_ && position < kBypassFadeFrames) ++position;
        if (!bypassed_ && position > 0) --position;
        if (position == kBypassFadeFrames) {
            output[t] = static_cast<Sample>(delayed);
        } else if (position != 0) {
            const double w = bypass_weight(position);
            const double wet = static_cast<double>(output[t]);
            output[t] = static_cast<Sample>(wet * (1.0 - w) + delayed * w);
        }
    }
    return position;
}

template <typename Sample>
[[gnu::always_inline]] inline void Engine::remember_inputs(const Sample* const* inputs,
                                                           int32_t frames) {
    constexpr bool floats = std::is_same_v<Sample, float>;
    if (floats == recent_in_float_) {
        // As they came, into their own kind: a copy (nearly every block). The usual block
        // sizes here, in line; the rest, and moving back, in remember_more.
        auto& ring = [this]() -> auto& {
            if constexpr (floats)
                return recent_float_;
            else
                return recent_double_;
        }();
        if (frames >= kLatencyFrames) {
            // The block's own last kLatencyFrames are all the bypass can need: to the start.
            keep_frames<kLatencyFrames>(ring, 0, inputs, frames);
            recent_end_ = kLatencyFrames;
            if (!floats) floats_among_doubles_ = 0;
            return;
        }
        if ((frames == 32 || frames == 16) && recent_end_ + frames <= kRecentFrames) {
            if (frames == 32)
                keep_frames<32>(ring, recent_end_, inputs, frames);
            else
                keep_frames<16>(ring, recent_end_, inputs, frames);
            recent_end_ += frames;
            if (!floats) floats_among_doubles_ = 0;
            return;
        }
    }
    remember_more(inputs, frames);
}

template <typename Sample>
void Engine::remember_more(const Sample* const* inputs, int32_t frames) {
    constexpr bool floats = std::is_same_v<Sample, float>;
    const int32_t kept = std::min(frames, kLatencyFrames);
    const int32_t oldest = recent_end_ - kLatencyFrames;
    if (recent_end_ + kept > kRecentFrames) {
        // Towards the start, so a forward copy even where the two ranges overlap.
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            if (recent_in_float_)
                std::copy(recent_float_[ch] + oldest, recent_float_[ch] + recent_end_,
                          recent_float_[ch]);
            else
                std::copy(recent_double_[ch] + oldest, recent_double_[ch] + recent_end_,
                          recent_double_[ch]);
        }
        recent_end_ = kLatencyFrames;
    }
    if (floats == recent_in_float_) {
        // As they came, into their own kind: a copy.
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            const Sample* last = inputs[ch] + (frames - kept);
            if constexpr (floats)
                std::copy_n(last, kept, recent_float_[ch] + recent_end_);
            else
                std::copy_n(last, kept, recent_double_[ch] + recent_end_);
        }
        if (!floats) floats_among_doubles_ = 0;
        recent_end_ += kept;
        return;
    }
    if (!floats) {
        // Doubles after floats: the floats kept widen exactly, and doubles are kept from now.
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            const int32_t from = recent_end_ - kLatencyFrames;
            for (int32_t t = from; t < recent_end_; ++t)
                recent_double_[ch][t] = static_cast<double>(recent_float_[ch][t]);
        }
        recent_in_float_ = false;
        floats_among_doubles_ = 0;
    }
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        const Sample* last = inputs[ch] + (frames - kept);
        for (int32_t t = 0; t < kept; ++t)
            recent_double_[ch][recent_end_ + t] = static_cast<double>(last[t]);
    }
    recent_end_ += kept;
    if (floats) {
        // Floats among the doubles: once the last kLatencyFrames all came as floats, they
        // are floats exactly, and kept as such again.
        floats_among_doubles_ = std::min(floats_among_doubles_ + kept, kLatencyFrames);
        if (floats_among_doubles_ == kLatencyFrames) {
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                for (int32_t t = recent_end_ - kLatencyFrames; t < recent_end_; ++t)
                    recent_float_[ch][t] = static_cast<float>(recent_double_[ch][t]);
            }
            recent_in_float_ = true;
        }
    }
}

}  // namespace nym_dsp
