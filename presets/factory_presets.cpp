/*
 * Holds the factory presets as constant tables and turns a chosen one into a full set of parameter
 * values. Each preset lists only the rows it changes, as pairs of a table row and a value.
 * values_of() lays those pairs over the defaults from the parameter table, so a changed default
 * also changes the presets that leave that row out. Callers reach a preset by walking
 * factory_presets() or by name through find_factory_preset(), and both give access to the same
 * static table.
 */
#include "factory_presets.h"

#include <cctype>

namespace nym_presets {
namespace {

// LF is a low shelf and HF a high shelf; LMF, MF and HMF are bells for the low middle, the
// middle and the presence region.
// clang-format off
constexpr Setting kFlat[] = {{row("LF Level"), 0.0}};
// The shelves take 14 dB off either end, and the bell at 300 Hz thins what lies just above the low
// one. By the level settings the bell at 1500 Hz stands 19 dB above the shelves (5 against -14).
// HMF is not listed and keeps its defaults.
constexpr Setting kSmallRadio[] = {
    {row("LF Quality"), 0.7},  {row("LF Frequency"), 200.0},   {row("LF Level"), -14.0},
    {row("LMF Quality"), 0.8}, {row("LMF Frequency"), 300.0},  {row("LMF Level"), -4.0},
    {row("MF Quality"), 0.8},  {row("MF Frequency"), 1500.0},  {row("MF Level"), 5.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 5000.0},  {row("HF Level"), -14.0}};
// The two shelf frequencies mark the edges of the band that is kept, 300 and 3400 Hz, and the bell
// at 1600 Hz lifts what is between them. The level settings lie 26 dB apart (6 against -20).
constexpr Setting kTelephone[] = {
    {row("LF Quality"), 0.7},  {row("LF Frequency"), 300.0},   {row("LF Level"), -20.0},
    {row("MF Quality"), 0.7},  {row("MF Frequency"), 1600.0},  {row("MF Level"), 6.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 3400.0},  {row("HF Level"), -20.0}};
constexpr Setting kVocalPresence[] = {
    {row("LMF Quality"), 1.2}, {row("LMF Frequency"), 300.0},  {row("LMF Level"), -2.0},
    {row("HMF Quality"), 1.0}, {row("HMF Frequency"), 4000.0}, {row("HMF Level"), 3.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 12000.0}, {row("HF Level"), 1.5}};
// One band is enough here: the rows of the other four stay at their defaults.
constexpr Setting kDeMud[] = {
    {row("LMF Quality"), 1.4}, {row("LMF Frequency"), 300.0}, {row("LMF Level"), -4.5}};
constexpr Setting kDeHarsh[] = {
    {row("HMF Quality"), 2.0}, {row("HMF Frequency"), 3200.0}, {row("HMF Level"), -4.0}};
constexpr Setting kAir[] = {
    {row("HF Quality"), 0.5}, {row("HF Frequency"), 14000.0}, {row("HF Level"), 4.0}};
constexpr Setting kWarmth[] = {
    {row("LF Quality"), 0.7},  {row("LF Frequency"), 120.0},   {row("LF Level"), 2.5},
    {row("LMF Quality"), 0.9}, {row("LMF Frequency"), 250.0},  {row("LMF Level"), 1.5},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 10000.0}, {row("HF Level"), -1.5}};
constexpr Setting kLoudness[] = {
    {row("LF Quality"), 0.6}, {row("LF Frequency"), 60.0},    {row("LF Level"), 6.0},
    {row("HF Quality"), 0.5}, {row("HF Frequency"), 12000.0}, {row("HF Level"), 4.0}};
constexpr Setting kKick[] = {
    {row("LF Quality"), 1.2},  {row("LF Frequency"), 60.0},    {row("LF Level"), 5.0},
    {row("LMF Quality"), 1.5}, {row("LMF Frequency"), 350.0},  {row("LMF Level"), -5.0},
    {row("HMF Quality"), 1.5}, {row("HMF Frequency"), 4000.0}, {row("HMF Level"), 4.0}};
constexpr Setting kBassDefinition[] = {
    {row("LF Quality"), 1.0},  {row("LF Frequency"), 80.0},    {row("LF Level"), 3.0},
    {row("LMF Quality"), 1.4}, {row("LMF Frequency"), 250.0},  {row("LMF Level"), -3.0},
    {row("MF Quality"), 1.2},  {row("MF Frequency"), 800.0},   {row("MF Level"), 3.0},
    {row("HMF Quality"), 1.2}, {row("HMF Frequency"), 2500.0}, {row("HMF Level"), 2.0}};
constexpr Setting kSnare[] = {
    {row("LMF Quality"), 1.2}, {row("LMF Frequency"), 200.0},  {row("LMF Level"), 3.0},
    {row("MF Quality"), 2.0},  {row("MF Frequency"), 700.0},   {row("MF Level"), -3.0},
    {row("HMF Quality"), 1.0}, {row("HMF Frequency"), 5000.0}, {row("HMF Level"), 3.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 10000.0}, {row("HF Level"), 2.0}};
constexpr Setting kAcousticGuitar[] = {
    {row("LF Quality"), 0.7},  {row("LF Frequency"), 90.0},    {row("LF Level"), -4.0},
    {row("LMF Quality"), 1.2}, {row("LMF Frequency"), 200.0},  {row("LMF Level"), -2.0},
    {row("HMF Quality"), 1.0}, {row("HMF Frequency"), 5000.0}, {row("HMF Level"), 2.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 12000.0}, {row("HF Level"), 2.5}};
constexpr Setting kBroadcastVoice[] = {
    {row("LF Quality"), 0.7},  {row("LF Frequency"), 50.0},    {row("LF Level"), -8.0},
    {row("LMF Quality"), 1.0}, {row("LMF Frequency"), 150.0},  {row("LMF Level"), 2.0},
    {row("MF Quality"), 1.2},  {row("MF Frequency"), 500.0},   {row("MF Level"), -2.0},
    {row("HMF Quality"), 1.0}, {row("HMF Frequency"), 3500.0}, {row("HMF Level"), 3.0},
    {row("HF Quality"), 0.7},  {row("HF Frequency"), 9000.0},  {row("HF Level"), -2.0}};
// The tilt comes from two shelves of opposite sign, 2.5 dB apart (-1.0 and 1.5). Changing one
// level alone alters the tilt as well as the overall balance.
constexpr Setting kMasteringTilt[] = {
    {row("LF Quality"), 0.4}, {row("LF Frequency"), 120.0},  {row("LF Level"), -1.0},
    {row("HF Quality"), 0.4}, {row("HF Frequency"), 9000.0}, {row("HF Level"), 1.5}};
constexpr Setting kHiHatTame[] = {
    {row("LF Quality"), 0.5},  {row("LF Frequency"), 200.0},  {row("LF Level"), -10.0},
    {row("HMF Quality"), 1.5}, {row("HMF Frequency"), 4000.0}, {row("HMF Level"), -3.0},
    {row("HF Quality"), 1.0},  {row("HF Frequency"), 9000.0}, {row("HF Level"), -3.0}};

// The order here is the order factory_presets() gives. Names must stay distinct without regard to
// case, or the lookup finds only the first. The LV2 writer is stricter, as it builds each URI from
// the letters and digits and joins the words with "-": "De-Mud" and "De Mud" would share one URI.
// Flat lists a single row because an array cannot be empty, and relies on the defaults for the
// rest.
constexpr FactoryPreset kPresets[] = {
    {"Flat", "Every band at 0 dB: the signal passes unchanged", kFlat},
    {"Small Radio", "A small loudspeaker: no bass, no treble, a forward middle", kSmallRadio},
    {"Telephone", "A narrow telephone band around 300 Hz to 3.4 kHz", kTelephone},
    {"Vocal Presence", "Brings a voice forward: less boxiness, more presence and air", kVocalPresence},
    {"De-Mud", "Clears the crowded low middle around 300 Hz", kDeMud},
    {"De-Harsh", "Softens a hard, edgy upper middle around 3 kHz", kDeHarsh},
    {"Air", "A wide lift of the top octave for openness", kAir},
    {"Warmth", "A fuller low end and a slightly softer top", kWarmth},
    {"Loudness", "Low-level listening: more bass and treble at quiet volume", kLoudness},
    {"Kick", "Weight at 60 Hz, less cardboard at 350 Hz, more beater click", kKick},
    {"Bass Definition", "Tighter lows and more growl, so a bass line reads on small speakers", kBassDefinition},
    {"Snare", "Body at 200 Hz, less ring, more crack and sizzle", kSnare},
    {"Acoustic Guitar", "Less boom, more string detail and sparkle", kAcousticGuitar},
    {"Broadcast Voice", "Rumble cut, chest and presence, a softer top for less hiss and sibilance", kBroadcastVoice},
    {"Mastering Tilt", "A gentle tilt towards the top for a whole mix", kMasteringTilt},
    {"Hi-Hat Tame", "Removes low bleed and calms a piercing hi-hat", kHiHatTame},
};

// clang-format on

bool same_name(std::string_view a, std::string_view b) {
    // Equal lengths also keep b[i] within bounds in the loop below.
    if (a.size() != b.size()) return false;
    // Case is ignored but punctuation counts: "de-mud" matches "De-Mud", "De Mud" does not. The
    // casts are needed because std::tolower is undefined for negative values other than EOF, which
    // a plain char may hold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The table has static storage, so the span stays valid as long as the module is loaded.
std::span<const FactoryPreset> factory_presets() { return kPresets; }

// The result is indexed by parameter row, the same index that a Setting carries.
Values default_values() {
    Values values{};
    for (int32_t i = 0; i < nym_params::kNumValues; ++i)
        values[static_cast<size_t>(i)] = nym_params::kParameters[i].default_value;
    return values;
}

// Starts from the defaults so that loading a preset also resets the rows it does not name. For
// "De-Mud" three LMF rows are replaced and the others keep their defaults. If a row were listed
// twice, the later entry would win. Values stay in the parameter table's own sense; the LV2 writer
// turns inverted ports round itself.
Values values_of(const FactoryPreset& preset) {
    Values values = default_values();
    // Neither the row nor the value is checked here, so the tables must hold valid rows and values
    // within each parameter's range.
    for (const Setting& s : preset.settings) values[static_cast<size_t>(s.row)] = s.value;
    return values;
}

// Gives null when no name matches, which includes an empty name. Otherwise the pointer leads into
// the static table and must not be freed.
const FactoryPreset* find_factory_preset(std::string_view name) {
    for (const FactoryPreset& p : kPresets)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

}  // namespace nym_presets
