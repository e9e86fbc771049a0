#include "effect/ParameterText.h"

#include "effect/ParamScale.h"
#include "effect/ParameterTable.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Room Size's text runs 20..250 over the normalised range; this is the
// single-precision 1/230 that typed entry divides by.
constexpr float kRoomTextSpan = 230.0f;
constexpr float kRoomTextBase = 20.0f;
constexpr float kRoomTextInverseSpan = 0.0043478259f;

constexpr float kMsPerSecond = 1000.0f;
// Below this a typed Time is taken as seconds even without a point or an 's'.
constexpr float kSmallestTypedMs = 100.0f;

void writeText(char* text, const char* format, auto value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::memcpy(text, buffer, std::strlen(buffer) + 1);
}

void writeInteger(char* text, int32_t value)
{
    writeText(text, "%i", static_cast<int>(value));
}

void writeSwitch(char* text, bool on)
{
    std::strcpy(text, on ? "on" : "off");
}

// Surround Balance and Distance read -100..100 with the centre marked.
void writeCentred(char* text, float v)
{
    const int32_t p = roundForText(v * 200.0f) - 100;
    if (p == 0)
        std::strcpy(text, "<C>");
    else
        writeInteger(text, p);
}

// The normalised range's ends; below 0 or no number at all gives the low end.
float clampNormalised(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

int32_t roundedTimeMs(float timeMs)
{
    return roundForText(std::fabs(timeMs));
}

bool readNumber(const char* text, float& x)
{
    return std::sscanf(text, "%f", &x) == 1;
}

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

} // namespace

int32_t truncToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t roundForText(float x)
{
    return truncToInt32(x + 0.5f);
}

const char* parameterTitle(int32_t index)
{
    return isParameterIndex(index) ? kParameterInfo[index].title : kUnknownParameterTitle;
}

const char* parameterUnit(int32_t index, float timeMs)
{
    if (!isParameterIndex(index))
        return kUnknownParameterUnit;
    if (index == kTime)
        return roundedTimeMs(timeMs) >= 1000 ? " s" : " ms";
    return kParameterInfo[index].unit;
}

void formatParameterText(int32_t index, float storedValue, const ParameterReadings& r, char* text)
{
    // A value stored outside 0..1 is played at the range's end, and the text
    // says what is heard.
    const float v = clampNormalised(storedValue);
    switch (index) {
    case kMix:
    case kEfficiency:
    case kWidth:
    case kDiffusion:
        writeInteger(text, roundForText(v * 100.0f));
        break;
    case kTime: {
        const int32_t t = roundedTimeMs(r.timeMs);
        if (t >= 1000)
            writeText(text, "%.2f", t * 0.001);
        else
            writeInteger(text, t);
        break;
    }
    case kLowXOverFreq:
        writeInteger(text, roundForText(r.lowXOverFreq));
        break;
    case kLowTimeMult:
        writeInteger(text, roundForText(r.lowTimeMult * 100.0f));
        break;
    case kHighXOverFreq:
        writeInteger(text, roundForText(r.highXOverFreq));
        break;
    case kHighTimeMult:
        writeInteger(text, roundForText(r.highTimeMult * 100.0f));
        break;
    case kRoomSize:
        writeInteger(text, roundForText(v * kRoomTextSpan + kRoomTextBase));
        break;
    case kPreDelay:
        writeInteger(text, roundForText(preDelayScale.toUnit(v)));
        break;
    case kLowShelfFreq:
        writeInteger(text, roundForText(r.lowShelfFreq));
        break;
    case kLowShelfGain:
        writeText(text, "%.1f", static_cast<double>(r.lowShelfGainDb));
        break;
    case kHighShelfFreq:
        writeInteger(text, roundForText(r.highShelfFreq));
        break;
    case kHighShelfGain:
        writeText(text, "%.1f", static_cast<double>(r.highShelfGainDb));
        break;
    case kSeed:
        writeInteger(text, roundForText(v * 1000.0f));
        break;
    case kHold:
        writeSwitch(text, r.hold);
        break;
    case kGateAmount:
        writeInteger(text, roundForText(r.envAmount * 100.0f));
        break;
    case kGateAttack:
        writeInteger(text, roundForText(r.attackMs));
        break;
    case kGateRelease:
        writeInteger(text, roundForText(r.releaseMs));
        break;
    case kSurroundBalance:
    case kSurroundDistance:
        writeCentred(text, v);
        break;
    case kSurroundRotate:
        writeSwitch(text, v >= kSwitchOnFrom);
        break;
    case kFullQualityInExport:
        writeSwitch(text, r.fullQualityInExport);
        break;
    default:
        break;
    }
}

bool parseSwitchText(const char* text, bool& on)
{
    switch (text[0]) {
    case 'N':
    case 'n':
        on = false;
        return true;
    case 'Y':
    case 'y':
        on = true;
        return true;
    default:
        break;
    }
    if (equalsIgnoringCase(text, "on") || equalsIgnoringCase(text, "true")) {
        on = true;
        return true;
    }
    if (equalsIgnoringCase(text, "off") || equalsIgnoringCase(text, "false")) {
        on = false;
        return true;
    }
    float x = 0.0f;
    if (!readNumber(text, x))
        return false;
    on = x >= kSwitchOnFrom;
    return true;
}

namespace {

double typedTimeMs(const char* text, float x)
{
    double ms = x;
    const bool looksLikeSeconds = std::strpbrk(text, ".,s") != nullptr || x < kSmallestTypedMs;
    if (looksLikeSeconds)
        ms *= kMsPerSecond;
    return std::fabs(ms);
}

float normalisedFromNumber(int32_t index, const char* text, float x)
{
    switch (index) {
    case kMix:
    case kEfficiency:
    case kWidth:
    case kDiffusion:
    case kSurroundBalance:
    case kSurroundDistance:
    case kSurroundRotate:
        return static_cast<float>(x * 0.01);
    case kTime:
        return timeScale.toNormalised(static_cast<float>(typedTimeMs(text, x)));
    case kLowXOverFreq:
        return lowXOverScale.toNormalised(x);
    case kLowTimeMult:
    case kHighTimeMult:
        return timeMultScale.toNormalised(static_cast<float>(std::fabs(x) * 0.01));
    case kHighXOverFreq:
        return highXOverScale.toNormalised(x);
    case kRoomSize:
        return (x - kRoomTextBase) * kRoomTextInverseSpan;
    case kPreDelay:
        return preDelayScale.toNormalised(x);
    case kLowShelfFreq:
        return lowShelfFreqScale.toNormalised(x);
    case kLowShelfGain:
    case kHighShelfGain:
        return shelfGainScale.toNormalised(x);
    case kHighShelfFreq:
        return highShelfFreqScale.toNormalised(x);
    case kSeed:
        return static_cast<float>(x * 0.001);
    case kGateAmount:
        return gateAmountScale.toNormalised(static_cast<float>(x * 0.01));
    case kGateAttack:
        return gateAttackScale.toNormalised(x);
    case kGateRelease:
        return gateReleaseScale.toNormalised(x);
    default: // Hold and Full Quality In Export take the number itself
        return x;
    }
}

} // namespace

bool normalisedFromText(int32_t index, const char* text, float& v)
{
    float x = 0.0f;
    if (!readNumber(text, x)) {
        bool on = false;
        if (index != kHold || !parseSwitchText(text, on))
            return false;
        v = on ? 1.0f : 0.0f;
        return true;
    }
    // Typed "nan" or "inf" is not a value: the parameter keeps what it had.
    if (!isParameterIndex(index) || !std::isfinite(x))
        return false;
    // A negative number on a logarithmic or root scale gives no number; it
    // is stored as the low end so the value stays within 0..1.
    v = clampNormalised(normalisedFromNumber(index, text, x));
    return true;
}
