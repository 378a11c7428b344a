/*
 * Converts between a parameter's list index and what a VST 3 host exchanges for it: its record,
 * its 0..1 value and its text. Each conversion handles kBypassIndex apart, as a two-state switch,
 * and passes other indices to nym_params. Only describe checks the index; the other functions need
 * one already in range, so a -1 from index_of must be stopped by the caller. Nothing is stored
 * between calls, so they need no order.
 */
#include "vst3/parameter_model.h"

#include "dsp/parameter_text.h"
#include "vst3/interface/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace nym_vst3 {

namespace {

double clamp_unit(double x) {
    // Written as a negated test because comparisons with not-a-number are false; x <= 0.0 would
    // let it through std::min.
    if (!(x > 0.0)) return 0.0;  // also not-a-number
    return std::min(x, 1.0);
}

bool same_word(std::string_view typed, std::string_view word) {
    // The sizes must match first, since std::equal reads word for as long as typed runs.
    return typed.size() == word.size() &&
           std::equal(typed.begin(), typed.end(), word.begin(), [](char a, char b) {
               // Only the typed side is lowered, so word must be given in lower case.
               const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
               return lower == b;
           });
}

std::string_view trimmed(const char* text) {
    std::string_view view(text);
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
    while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
    // The view points into text, which must outlive it.
    return view;
}

}  // namespace

bool describe(int32_t index, vst3::ParameterInfo& info) {
    if (index < 0 || index >= kParameterCount) return false;
    // Clears fields not set below, such as the bypass's units.
    info = {};
    info.id = id_of(index);
    info.unitId = vst3::kRootUnitId;
    if (index == kBypassIndex) {
        vst3::copyToUtf16(info.title, "Bypass");
        vst3::copyToUtf16(info.shortTitle, "Bypass");
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = vst3::param_flag::CanAutomate | vst3::param_flag::IsBypass;
        return true;
    }
    vst3::copyToUtf16(info.title, nym_params::kFullNames[index]);
    vst3::copyToUtf16(info.shortTitle, nym_params::kNames[index]);
    vst3::copyToUtf16(info.units, nym_params::label_of(index));
    info.stepCount = 0;
    info.defaultNormalizedValue = normalised_from_plain(index, default_plain(index));
    info.flags = vst3::param_flag::CanAutomate;
    return true;
}

double plain_from_normalised(int32_t index, double normalised) {
    const double x = clamp_unit(normalised);
    // Exactly 0.5 counts as on.
    if (index == kBypassIndex) return x >= 0.5 ? 1.0 : 0.0;
    return nym_params::physical_from_unit(index, x);
}

double normalised_from_plain(int32_t index, double plain) {
    if (index == kBypassIndex) return plain >= 0.5 ? 1.0 : 0.0;
    return clamp_unit(nym_params::unit_from_physical(index, plain));
}

double default_plain(int32_t index) {
    if (index == kBypassIndex) return 0.0;
    return nym_params::range_of(index).default_value;
}

void format_plain(int32_t index, double plain, char16_t* text128) {
    char text[vst3::kString128Units];
    if (index == kBypassIndex) {
        std::strcpy(text, plain >= 0.5 ? "On" : "Off");
    } else {
        nym_params::format_value(index, plain, true, text, sizeof text);
    }
    vst3::utf8ToUtf16(text, text128, vst3::kString128Units);
}

bool parse_plain(int32_t index, const char16_t* text, double& plain) {
    char typed[vst3::kString128Units];
    vst3::utf16ToUtf8(text, vst3::kString128Units, typed, sizeof typed);
    if (index != kBypassIndex) return nym_params::parse_value(index, typed, plain);
    const std::string_view word = trimmed(typed);
    // " ON " is trimmed to "ON", matches "on" and gives 1.0.
    if (same_word(word, "on") || word == "1") {
        plain = 1.0;
        return true;
    }
    if (same_word(word, "off") || word == "0") {
        plain = 0.0;
        return true;
    }
    // For other words, such as "yes", plain stays unwritten.
    return false;
}

}  // namespace nym_vst3
