// The editor's colours and type, in one place, so that the look is changed here and
// the tests find the curves and handles by the colours they are drawn in.
#pragma once

#include "dsp/description.h"

namespace nym_editor {

struct Colour {
    double r, g, b;
};

constexpr const char* kFontFamily = "DejaVu Sans";
// Body text of about 12 px at 100 %; the controls in a band's header share a column three
// ways and take a little less.
constexpr double kFontSize = 12.5;
constexpr double kHeaderFontSize = 11.0;
// What a control's text may shrink to in a narrow window rather than leave its box.
constexpr double kSmallestFontSize = 8.0;
constexpr double kTooltipFontSize = 12.0;

constexpr Colour kBackground = {0.10, 0.11, 0.13};
constexpr Colour kGraphBackground = {0.06, 0.07, 0.08};
constexpr Colour kGridMinor = {0.14, 0.15, 0.17};
constexpr Colour kGridMajor = {0.22, 0.23, 0.26};
constexpr Colour kGridZero = {0.34, 0.35, 0.38};
constexpr Colour kLabel = {0.62, 0.64, 0.68};
constexpr Colour kText = {0.88, 0.89, 0.91};
constexpr Colour kFieldBackground = {0.14, 0.15, 0.17};
constexpr Colour kFieldBorder = {0.28, 0.29, 0.32};
constexpr Colour kRejected = {1.0, 0.30, 0.30};
constexpr Colour kBypassOn = {0.95, 0.62, 0.15};
constexpr Colour kAnalogue = {0.78, 0.80, 0.84};
constexpr Colour kTooltipBackground = {0.13, 0.17, 0.26};

// Band 0 LF .. 4 HF.
constexpr Colour kBandColours[5] = {
    {0.93, 0.33, 0.31}, {0.96, 0.62, 0.18}, {0.40, 0.80, 0.30},
    {0.25, 0.62, 0.95}, {0.72, 0.45, 0.95},
};
using nym_params::kBandNames;

// The total response is drawn in a warm white, a handle with a ring of pure white that
// nothing else in the graph is drawn in.
constexpr Colour kTotal = {1.0, 0.92, 0.70};
constexpr Colour kHandleRing = {1.0, 1.0, 1.0};

// The meters: green up to -6 dBFS, amber above, the clip light red.
constexpr Colour kMeterLow = {0.33, 0.74, 0.44};
constexpr Colour kMeterHigh = {0.95, 0.72, 0.22};
constexpr Colour kClipLit = {1.0, 0.22, 0.20};
constexpr double kMeterAmberDb = -6.0;
// The spectrum behind the curves: the main one filled in a subdued blue, the input as a
// line over it when both are shown, the held peaks as a thin line (each line a device pixel
// thick per unit of scale).
constexpr Colour kSpectrumFill = {0.33, 0.48, 0.62};
constexpr double kSpectrumFillAlpha = 0.30;
constexpr Colour kSpectrumLine = {0.66, 0.70, 0.76};
constexpr double kSpectrumLineAlpha = 0.65;
constexpr Colour kSpectrumPeak = {0.52, 0.72, 0.90};
constexpr double kSpectrumPeakAlpha = 0.75;

constexpr double kBandLineWidth = 1.25;
constexpr double kTotalLineWidth = 2.0;
constexpr double kAnalogueLineWidth = 1.5;
constexpr double kHandleDrawRadius = 7.0;

}  // namespace nym_editor
