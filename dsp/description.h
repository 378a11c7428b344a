// The plug-in as every host sees it, written once: each value a host can read or set (its
// id in every format, names, unit, range, default, steps, flags and how its text reads),
// the plug-in's identity and the sampling rates it runs at. Every format, the editor and
// the LV2 description read these facts from here; a new parameter is a new row.
//
// Ids, symbols and port indices are stored in hosts' sessions, presets and automation:
// they never change. The table's order is the index every format-free part uses (the value
// mirror, the state record's fields, the editor): 3 * band + kind for the band values,
// band 0 LF .. 4 HF, kind 0 Q, 1 frequency, 2 level; then the bypass.
#pragma once

#include <cstdint>

namespace nym_params {

// What a value does in the engine.
enum Kind : int32_t {
    Quality = 0,
    Frequency = 1,
    Level = 2,
    Switch = 3,
    // Which channels a band acts on: one of kChannelChoices.
    Channels = 4,
    // A band on (1) or flat (0), its values kept.
    BandOn = 5,
    // The LF and HF bands' section: 0 a shelf, 1 a 12 dB/octave cut.
    Shape = 6,
    // The level after the bands, in dB.
    OutputLevel = 7,
    // 0 every band heard as set, 1 + b band b's region alone.
    Listen = 8,
};

// What a band acts on: both channels alike, the mid (L + R) / 2 or the side (L - R) / 2
// of the pair, or one channel alone.
enum ChannelChoice : int32_t { Stereo = 0, Mid = 1, Side = 2, Left = 3, Right = 4 };

enum class Unit : uint8_t { Plain, Hertz, Decibel };

// How a value reads as text: a number in its unit ("2.50 kHz"), "On"/"Off", or one of
// the row's `choices`, a name per whole step.
enum class TextForm : uint8_t { Number, OnOff, Choice };

namespace flag {
inline constexpr uint32_t Automatable = 1u << 0;
// Only whole steps between minimum and maximum (see `steps`).
inline constexpr uint32_t Stepped = 1u << 1;
// The switch hosts show as their own bypass.
inline constexpr uint32_t Bypass = 1u << 2;
// Best shown on a logarithmic scale.
inline constexpr uint32_t Logarithmic = 1u << 3;
}  // namespace flag

// A format leaves a value out where its id is kNone.
inline constexpr int32_t kNone = -1;

struct Parameter {
    int32_t band;  // 0 LF .. 4 HF; kNone for the bypass
    Kind kind;
    const char* name;        // where hosts have room
    const char* short_name;  // eight characters at most: the VST2 module's names
    const char* lv2_name;
    const char* lv2_symbol;
    int32_t lv2_port;
    // LV2 hosts want "enabled" (1 processes) rather than a bypass: the port holds
    // 1 - value.
    bool lv2_inverted;
    int32_t vst2_index;  // kNone: the VST2 module has no such parameter
    uint32_t vst3_id;
    uint32_t clap_id;
    Unit unit;
    double minimum;
    double maximum;
    double default_value;
    int32_t steps;  // 0 continuous, else the number of steps from minimum to maximum
    uint32_t flags;
    TextForm text;
    const char* const* choices = nullptr;  // TextForm::Choice: steps + 1 names
};

// The bands as users know them, 0 .. 4.
inline constexpr const char* kBandNames[5] = {"LF", "LMF", "MF", "HMF", "HF"};

inline constexpr uint32_t kBandFlags = flag::Automatable;
inline constexpr uint32_t kStepFlags = flag::Automatable | flag::Stepped;

inline constexpr const char* kChannelChoices[] = {"Stereo", "Mid", "Side", "Left", "Right"};
inline constexpr const char* kShapeChoices[] = {"Shelf", "Cut"};
// Listening is a way of finding a band, not part of the mix: hosts do not automate it.
inline constexpr const char* kListenChoices[] = {"Off", "LF", "LMF", "MF", "HMF", "HF"};
inline constexpr uint32_t kLogBandFlags = flag::Automatable | flag::Logarithmic;

// clang-format off
inline constexpr Parameter kParameters[] = {
//   band kind       name             short       LV2 name         symbol     port inv  VST2 VST3 CLAP unit           min     max      default st flags          text
    {0, Quality,   "LF Quality",    "LF Quali", "LF Q",          "lf_q",     4, false,  0,   0,   0, Unit::Plain,     0.1,   10.0,     1.0, 0, kLogBandFlags, TextForm::Number},
    {0, Frequency, "LF Frequency",  "LF Frequ", "LF Frequency",  "lf_freq",  5, false,  1,   1,   1, Unit::Hertz,   20.0,  500.0,   100.0, 0, kLogBandFlags, TextForm::Number},
    {0, Level,     "LF Level",      "LF Level", "LF Level",      "lf_gain",  6, false,  2,   2,   2, Unit::Decibel, -20.0,  20.0,     0.0, 0, kBandFlags,    TextForm::Number},
    {1, Quality,   "LMF Quality",   "LMF Qual", "LMF Q",         "lmf_q",    7, false,  3,   3,   3, Unit::Plain,     0.1,   10.0,     1.0, 0, kLogBandFlags, TextForm::Number},
    {1, Frequency, "LMF Frequency", "LMF Freq", "LMF Frequency", "lmf_freq", 8, false,  4,   4,   4, Unit::Hertz,   40.0, 1000.0,   200.0, 0, kLogBandFlags, TextForm::Number},
    {1, Level,     "LMF Level",     "LMF Leve", "LMF Level",     "lmf_gain", 9, false,  5,   5,   5, Unit::Decibel, -20.0,  20.0,     0.0, 0, kBandFlags,    TextForm::Number},
    {2, Quality,   "MF Quality",    "MF Quali", "MF Q",          "mf_q",    10, false,  6,   6,   6, Unit::Plain,     0.1,   10.0,     1.0, 0, kLogBandFlags, TextForm::Number},
    {2, Frequency, "MF Frequency",  "MF Frequ", "MF Frequency",  "mf_freq", 11, false,  7,   7,   7, Unit::Hertz,  125.0, 8000.0,  1000.0, 0, kLogBandFlags, TextForm::Number},
    {2, Level,     "MF Level",      "MF Level", "MF Level",      "mf_gain", 12, false,  8,   8,   8, Unit::Decibel, -20.0,  20.0,     0.0, 0, kBandFlags,    TextForm::Number},
    {3, Quality,   "HMF Quality",   "HMF Qual", "HMF Q",         "hmf_q",   13, false,  9,   9,   9, Unit::Plain,     0.1,   10.0,     1.0, 0, kLogBandFlags, TextForm::Number},
    {3, Frequency, "HMF Frequency", "HMF Freq", "HMF Frequency", "hmf_freq",14, false, 10,  10,  10, Unit::Hertz,  200.0, 18000.0, 2000.0, 0, kLogBandFlags, TextForm::Number},
    {3, Level,     "HMF Level",     "HMF Leve", "HMF Level",     "hmf_gain",15, false, 11,  11,  11, Unit::Decibel, -20.0,  20.0,     0.0, 0, kBandFlags,    TextForm::Number},
    {4, Quality,   "HF Quality",    "HF Quali", "HF Q",          "hf_q",    16, false, 12,  12,  12, Unit::Plain,     0.1,   10.0,     1.0, 0, kLogBandFlags, TextForm::Number},
    {4, Frequency, "HF Frequency",  "HF Frequ", "HF Frequency",  "hf_freq", 17, false, 13,  13,  13, Unit::Hertz, 1800.0, 20000.0, 6000.0, 0, kLogBandFlags, TextForm::Number},
    {4, Level,     "HF Level",      "HF Level", "HF Level",      "hf_gain", 18, false, 14,  14,  14, Unit::Decibel, -20.0,  20.0,     0.0, 0, kBandFlags,    TextForm::Number},
    {kNone, Switch, "Bypass",       "Bypass",   "Enabled",       "enabled", 20, true, kNone, 1000, 15, Unit::Plain,  0.0,    1.0,     0.0, 1,
     flag::Automatable | flag::Stepped | flag::Bypass, TextForm::OnOff},
//   band kind        name            short       LV2 name        symbol        port inv  VST2  VST3 CLAP unit         min   max  default st flags       text
    {0, Channels,    "LF Channels",  "LF Chan",  "LF Channels",  "lf_channels",  21, false, kNone, 16, 16, Unit::Plain,   0.0,  4.0, 0.0, 4, kStepFlags, TextForm::Choice, kChannelChoices},
    {1, Channels,    "LMF Channels", "LMF Chan", "LMF Channels", "lmf_channels", 22, false, kNone, 17, 17, Unit::Plain,   0.0,  4.0, 0.0, 4, kStepFlags, TextForm::Choice, kChannelChoices},
    {2, Channels,    "MF Channels",  "MF Chan",  "MF Channels",  "mf_channels",  23, false, kNone, 18, 18, Unit::Plain,   0.0,  4.0, 0.0, 4, kStepFlags, TextForm::Choice, kChannelChoices},
    {3, Channels,    "HMF Channels", "HMF Chan", "HMF Channels", "hmf_channels", 24, false, kNone, 19, 19, Unit::Plain,   0.0,  4.0, 0.0, 4, kStepFlags, TextForm::Choice, kChannelChoices},
    {4, Channels,    "HF Channels",  "HF Chan",  "HF Channels",  "hf_channels",  25, false, kNone, 20, 20, Unit::Plain,   0.0,  4.0, 0.0, 4, kStepFlags, TextForm::Choice, kChannelChoices},
    {0, BandOn,      "LF On",        "LF On",    "LF On",        "lf_on",        26, false, kNone, 21, 21, Unit::Plain,   0.0,  1.0, 1.0, 1, kStepFlags, TextForm::OnOff},
    {1, BandOn,      "LMF On",       "LMF On",   "LMF On",       "lmf_on",       27, false, kNone, 22, 22, Unit::Plain,   0.0,  1.0, 1.0, 1, kStepFlags, TextForm::OnOff},
    {2, BandOn,      "MF On",        "MF On",    "MF On",        "mf_on",        28, false, kNone, 23, 23, Unit::Plain,   0.0,  1.0, 1.0, 1, kStepFlags, TextForm::OnOff},
    {3, BandOn,      "HMF On",       "HMF On",   "HMF On",       "hmf_on",       29, false, kNone, 24, 24, Unit::Plain,   0.0,  1.0, 1.0, 1, kStepFlags, TextForm::OnOff},
    {4, BandOn,      "HF On",        "HF On",    "HF On",        "hf_on",        30, false, kNone, 25, 25, Unit::Plain,   0.0,  1.0, 1.0, 1, kStepFlags, TextForm::OnOff},
    {0, Shape,       "LF Shape",     "LF Shape", "LF Shape",     "lf_shape",     31, false, kNone, 26, 26, Unit::Plain,   0.0,  1.0, 0.0, 1, kStepFlags, TextForm::Choice, kShapeChoices},
    {4, Shape,       "HF Shape",     "HF Shape", "HF Shape",     "hf_shape",     32, false, kNone, 27, 27, Unit::Plain,   0.0,  1.0, 0.0, 1, kStepFlags, TextForm::Choice, kShapeChoices},
    {kNone, OutputLevel, "Output Level", "Output", "Output Level", "output",    33, false, kNone, 28, 28, Unit::Decibel, -24.0, 24.0, 0.0, 0, flag::Automatable, TextForm::Number},
    {kNone, Listen,  "Listen",       "Listen",   "Listen",       "listen",       34, false, kNone, 29, 29, Unit::Plain,   0.0,  5.0, 0.0, 5, flag::Stepped, TextForm::Choice, kListenChoices},
};
// clang-format on

// Every value a host sees; the band values come first, three to a band.
inline constexpr int32_t kNumValues =
    static_cast<int32_t>(sizeof kParameters / sizeof kParameters[0]);
// The band values alone: the VST2 module's parameters, and the state record's doubles.
inline constexpr int32_t kNumParams = 15;
inline constexpr int32_t kBypassIndex = 15;
// The rows after the bypass: a band's channel choice and switch, the two shapes, the
// output level and the listen choice.
constexpr int32_t channels_index(int32_t band) { return 16 + band; }
constexpr int32_t band_on_index(int32_t band) { return 21 + band; }
inline constexpr int32_t kLfShapeIndex = 26;
inline constexpr int32_t kHfShapeIndex = 27;
inline constexpr int32_t kOutputLevelIndex = 28;
inline constexpr int32_t kListenIndex = 29;

constexpr bool is_value(int32_t index) { return index >= 0 && index < kNumValues; }
constexpr const Parameter& parameter(int32_t index) { return kParameters[index]; }

// The unit as hosts show it beside a value.
constexpr const char* unit_label(Unit unit) {
    switch (unit) {
    case Unit::Hertz: return "Hz";
    case Unit::Decibel: return "dB";
    default: return "";
    }
}

// The plug-in's identity. Hosts key sessions and plug-in lists on the ids: they never
// change.
struct Identity {
    const char* name;
    const char* vendor;
    const char* description;
    const char* url;
    const char* manual_url;
    const char* support_url;
    // The version as the VST2 module reports it, 1100; its text, "1.1.0", digit by digit.
    int32_t vendor_version;
    const char* version;
    int32_t vst2_unique_id;
    uint32_t vst3_class_id[4];
    const char* vst3_categories;
    const char* clap_id;
    const char* lv2_uri;
    const char* lv2_ui_uri;
    const char* lv2_class;
};

inline constexpr Identity kIdentity = {
    "Nym3BandEQ",
    "KX",
    "A stereo five-band parametric equaliser",
    "",
    "",
    "",
    1100,
    "1.1.0",
    ('N' << 24) | ('3' << 16) | ('E' << 8) | 'Q',
    {0x4E335633, 0x9A2C4B71, 0xB85E1D04, 0x6F3A27C9},
    "Fx|EQ",
    "com.kx.nym3bandeq",
    "urn:kx:nym3bandeq",
    "urn:kx:nym3bandeq#ui",
    "ParaEQPlugin",
};

// The rates the filters are designed for: every format refuses any other.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// The highest band frequency a rate is asked to carry: as much of its Nyquist band as
// the top of the HF range (20 kHz) is of 44.1 kHz's. A setting above it is designed at
// it (the value the host sees stays as set), so at 8 kHz a 6 kHz HF shelf acts at
// 3628 Hz instead of folding back as a wildly wrong curve; from 44.1 kHz up no range
// reaches the limit.
inline constexpr double kDesignLimitHz = 20000.0;
inline constexpr double kDesignLimitRate = 44100.0;
constexpr double designable_frequency(double freq, double rate) {
    return freq * kDesignLimitRate > kDesignLimitHz * rate ? kDesignLimitHz * rate / kDesignLimitRate
                                                           : freq;
}

// Written so that a rate that is not a number is refused as well.
constexpr bool accepts_sample_rate(double rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

namespace detail {
constexpr bool version_text_matches(int32_t v, const char* text) {
    return text[0] == '0' + v / 1000 && text[1] == '.' && text[2] == '0' + v / 100 % 10 &&
           text[3] == '.' && text[4] == '0' + v / 10 % 10 && text[5] == '\0';
}
constexpr bool rows_in_index_order() {
    for (int32_t i = 0; i < kNumParams; ++i) {
        if (kParameters[i].band != i / 3 || kParameters[i].kind != i % 3) return false;
    }
    if (kParameters[kBypassIndex].kind != Switch) return false;
    for (int32_t b = 0; b < 5; ++b) {
        if (kParameters[channels_index(b)].kind != Channels ||
            kParameters[channels_index(b)].band != b || kParameters[band_on_index(b)].kind != BandOn ||
            kParameters[band_on_index(b)].band != b)
            return false;
    }
    return kParameters[kLfShapeIndex].kind == Shape && kParameters[kLfShapeIndex].band == 0 &&
           kParameters[kHfShapeIndex].kind == Shape && kParameters[kHfShapeIndex].band == 4 &&
           kParameters[kOutputLevelIndex].kind == OutputLevel &&
           kParameters[kListenIndex].kind == Listen && kNumValues == kListenIndex + 1;
}
constexpr bool choices_complete() {
    for (const Parameter& p : kParameters) {
        if ((p.text == TextForm::Choice) != (p.choices != nullptr)) return false;
        if (p.choices != nullptr) {
            for (int32_t i = 0; i <= p.steps; ++i)
                if (p.choices[i] == nullptr) return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::version_text_matches(kIdentity.vendor_version, kIdentity.version));
static_assert(detail::rows_in_index_order(), "the band values are 3 * band + kind");
static_assert(detail::choices_complete(), "a choice row names every step");

}  // namespace nym_params
