#include "effect/ParameterText.h"

#include "effect/ParamScale.h"
#include "effect/ParameterTable.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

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
    // The format has to match the type of value. Cutting the text to this buffer means that at
    // most 32 bytes, terminator included, reach the caller.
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
    // 0.25 gives 50 - 100 = -50 and 0.5 gives 0, the centre. The shift comes after the rounding
    // because roundForText is exact to the nearest integer only from zero up.
    const int32_t p = roundForText(v * 200.0f) - 100;
    if (p == 0)
        std::strcpy(text, "<C>");
    else
        writeInteger(text, p);
}

// The normalised range's ends; below 0 or no number at all gives the low end.
float clampNormalised(float v)
{
    // Written as a negated test because a comparison with NaN is false; v <= 0 would let NaN
    // through both tests.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

int32_t roundedTimeMs(float timeMs)
{
    // Text and unit label both use this rounding, so they change over together: 999.6 ms becomes
    // 1000 and reads "1.00" with " s".
    return roundForText(std::fabs(timeMs));
}


} // namespace

int32_t truncToInt32(double x)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it and for
    // values out of range.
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
    // 2.5 gives 3, but -2.4 becomes -1.9 and truncates to -1.
    return truncToInt32(x + 0.5f);
}

const char* parameterTitle(int32_t index)
{
    return isParameterIndex(index) ? kParameterInfo[index].title : kUnknownParameterTitle;
}

const char* parameterUnit(int32_t index, float timeMs)
{
    // Has to come before the table is read; timeMs matters for Time alone.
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

namespace {

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        // The casts matter because std::tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // At least one string has ended here; they match if both have, so "on" differs from "one".
    return *a == *b;
}

bool startsWithIgnoringCase(const char* text, const char* word)
{
    for (; *word != 0; ++text, ++word) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*word)))
            return false;
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A number as people type it. The decimal mark may be a point or a comma whatever the process's
// locale is: the host owns that locale, and a text typed in one country must mean the same in
// another.
struct TypedNumber {
    bool found = false;
    bool negative = false;
    float value = 0.0f; // with its sign; "inf" and "nan" are found but not finite
    const char* end = nullptr;
};

TypedNumber readTypedNumber(const char* text)
{
    TypedNumber n;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    if (*p == '+' || *p == '-') {
        n.negative = *p == '-';
        ++p;
    }
    if (startsWithIgnoringCase(p, "inf") || startsWithIgnoringCase(p, "nan")) {
        const bool infinite = std::tolower(static_cast<unsigned char>(*p)) == 'i';
        n.found = true;
        n.value = infinite ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        if (n.negative)
            n.value = -n.value;
        p += 3;
        while (std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        n.end = p;
        return n;
    }
    // The digits are copied with a point for the mark, so the conversion never sees a comma.
    char digits[80];
    std::size_t length = 0;
    auto keep = [&](char c) {
        if (length + 1 < sizeof digits)
            digits[length++] = c;
    };
    bool anyDigit = false;
    for (; isDigit(*p); ++p, anyDigit = true)
        keep(*p);
    if ((*p == '.' || *p == ',') && (anyDigit || isDigit(p[1]))) {
        keep('.');
        for (++p; isDigit(*p); ++p, anyDigit = true)
            keep(*p);
    }
    if (!anyDigit)
        return n;
    bool exponentNegative = false;
    if ((*p == 'e' || *p == 'E') && (isDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && isDigit(p[2])))) {
        keep('e');
        ++p;
        if (*p == '+' || *p == '-') {
            exponentNegative = *p == '-';
            keep(*p++);
        }
        for (; isDigit(*p); ++p)
            keep(*p);
    }
    float magnitude = 0.0f;
    const auto [ptr, error] = std::from_chars(digits, digits + length, magnitude, std::chars_format::general);
    (void)ptr;
    if (error == std::errc::result_out_of_range)
        magnitude = exponentNegative ? 0.0f : std::numeric_limits<float>::infinity();
    n.found = true;
    n.value = n.negative ? -magnitude : magnitude;
    n.end = p;
    return n;
}

} // namespace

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
    // The word may be followed by blanks, as a value field's text and unit joined leave it.
    char word[8] = {};
    const std::size_t length = std::strcspn(text, " \t");
    if (length < sizeof word && text[length + std::strspn(text + length, " \t")] == 0)
        std::memcpy(word, text, length);
    if (equalsIgnoringCase(word, "on") || equalsIgnoringCase(word, "true")) {
        on = true;
        return true;
    }
    if (equalsIgnoringCase(word, "off") || equalsIgnoringCase(word, "false")) {
        on = false;
        return true;
    }
    const TypedNumber n = readTypedNumber(text);
    if (!n.found)
        return false;
    on = n.value >= kSwitchOnFrom;
    return true;
}

namespace {

// What a typed unit measures. A unit of one kind is refused by a parameter of another, so that
// "50 ms" never becomes a Mix of 50 %.
enum class Dimension : uint8_t {
    none, // no unit of its own: Seed/Variation and the switches
    time,
    frequency,
    level,
    ratio,  // per cent
    factor, // a plain multiple, the time multipliers' "x"
    volume,
    centre, // the centre mark of the surround positions
};

struct UnitWord {
    const char* word;
    Dimension dimension;
    double toBase; // milliseconds, hertz, per cent
};

// Compared without regard to letter case. m³ comes in UTF-8 and in the Western Windows code page.
constexpr UnitWord kUnitWords[] = {
    {"ms", Dimension::time, 1.0},          {"msec", Dimension::time, 1.0},
    {"millisecond", Dimension::time, 1.0}, {"milliseconds", Dimension::time, 1.0},
    {"s", Dimension::time, 1000.0},        {"sec", Dimension::time, 1000.0},
    {"secs", Dimension::time, 1000.0},     {"second", Dimension::time, 1000.0},
    {"seconds", Dimension::time, 1000.0},  {"hz", Dimension::frequency, 1.0},
    {"khz", Dimension::frequency, 1000.0}, {"k", Dimension::frequency, 1000.0},
    {"db", Dimension::level, 1.0},         {"%", Dimension::ratio, 1.0},
    {"percent", Dimension::ratio, 1.0},    {"x", Dimension::factor, 1.0},
    {"m3", Dimension::volume, 1.0},        {"m\xC2\xB3", Dimension::volume, 1.0},
    {"m\xB3", Dimension::volume, 1.0},     {"m^3", Dimension::volume, 1.0},
    {"<c>", Dimension::centre, 1.0},       {"c", Dimension::centre, 1.0},
    {"centre", Dimension::centre, 1.0},    {"center", Dimension::centre, 1.0},
};

struct EntryRule {
    Dimension dimension;
    bool takesNegative;
};

// Index i is parameter i: the unit its text is read in, and whether its shown scale runs below zero.
constexpr EntryRule kEntryRules[kParameterCount] = {
    {Dimension::ratio, false},     // Mix
    {Dimension::time, false},      // Time
    {Dimension::frequency, false}, // Low X-Over Freq
    {Dimension::ratio, false},     // Low Time Mult (a factor too)
    {Dimension::frequency, false}, // High X-Over Freq
    {Dimension::ratio, false},     // High Time Mult (a factor too)
    {Dimension::volume, false},    // Room Size
    {Dimension::ratio, false},     // Efficiency/Cpu
    {Dimension::ratio, false},     // Width
    {Dimension::time, false},      // Pre-delay
    {Dimension::frequency, false}, // Lowshelf Freq
    {Dimension::level, true},      // Lowshelf Gain
    {Dimension::frequency, false}, // Highshelf Freq
    {Dimension::level, true},      // Highshelf Gain
    {Dimension::none, false},      // Seed/Variation
    {Dimension::none, false},      // Hold
    {Dimension::ratio, false},     // Gating Amount
    {Dimension::time, false},      // Gating Attack Time
    {Dimension::time, false},      // Gating Release Time
    {Dimension::ratio, false},     // Diffusion
    {Dimension::centre, true},     // Surround Balance
    {Dimension::centre, true},     // Surround Distance
    {Dimension::none, false},      // Surround Rotate
    {Dimension::none, false},      // Full Quality In Export
};

constexpr bool isSwitch(int32_t index)
{
    return index == kHold || index == kSurroundRotate || index == kFullQualityInExport;
}

constexpr bool isTimeMultiplier(int32_t index)
{
    return index == kLowTimeMult || index == kHighTimeMult;
}

// The word after the number, up to the next blank; a closing full stop is not part of it.
const UnitWord* unitAfter(const char* end)
{
    while (isBlank(*end))
        ++end;
    char word[16];
    std::size_t length = 0;
    for (; *end != 0 && !isBlank(*end); ++end) {
        if (length + 1 >= sizeof word)
            return nullptr;
        word[length++] = *end;
    }
    if (length > 1 && word[length - 1] == '.')
        --length;
    word[length] = 0;
    for (const UnitWord& unit : kUnitWords) {
        if (equalsIgnoringCase(word, unit.word))
            return &unit;
    }
    return nullptr;
}

bool acceptsUnit(int32_t index, Dimension dimension)
{
    const Dimension own = kEntryRules[index].dimension;
    if (dimension == own)
        return true;
    if (isTimeMultiplier(index))
        return dimension == Dimension::factor;
    // The surround positions are shown without a unit but read like per cent of the way across.
    return own == Dimension::centre && dimension == Dimension::ratio;
}

// Without a unit, a Time of a point, a comma or an 's', or one below 100, is in seconds.
double unitlessTimeMs(const char* text, float x)
{
    double ms = x;
    const bool looksLikeSeconds = std::strpbrk(text, ".,s") != nullptr || x < kSmallestTypedMs;
    if (looksLikeSeconds)
        ms *= kMsPerSecond;
    return ms;
}

// x is in the unit the parameter's text shows (per cent for the multipliers, milliseconds for
// Time, -100..100 for the surround positions).
float normalisedFromNumber(int32_t index, double x)
{
    const auto f = static_cast<float>(x);
    switch (index) {
    case kMix:
    case kEfficiency:
    case kWidth:
    case kDiffusion:
    case kSurroundRotate:
        return static_cast<float>(f * 0.01);
    case kSurroundBalance:
    case kSurroundDistance:
        return static_cast<float>((x + 100.0) * 0.005);
    case kTime:
        return timeScale.toNormalised(f);
    case kLowXOverFreq:
        return lowXOverScale.toNormalised(f);
    case kLowTimeMult:
    case kHighTimeMult:
        return timeMultScale.toNormalised(static_cast<float>(f * 0.01));
    case kHighXOverFreq:
        return highXOverScale.toNormalised(f);
    case kRoomSize:
        return (f - kRoomTextBase) * kRoomTextInverseSpan;
    case kPreDelay:
        return preDelayScale.toNormalised(f);
    case kLowShelfFreq:
        return lowShelfFreqScale.toNormalised(f);
    case kLowShelfGain:
    case kHighShelfGain:
        return shelfGainScale.toNormalised(f);
    case kHighShelfFreq:
        return highShelfFreqScale.toNormalised(f);
    case kSeed:
        return static_cast<float>(f * 0.001);
    case kGateAmount:
        return gateAmountScale.toNormalised(static_cast<float>(f * 0.01));
    case kGateAttack:
        return gateAttackScale.toNormalised(f);
    case kGateRelease:
        return gateReleaseScale.toNormalised(f);
    default: // Hold and Full Quality In Export take the number itself
        return f;
    }
}

// A text without a number: a switch word, or the centre of a surround position.
bool normalisedFromWord(int32_t index, const char* text, float& v)
{
    if (isSwitch(index)) {
        bool on = false;
        if (!parseSwitchText(text, on))
            return false;
        v = on ? 1.0f : 0.0f;
        return true;
    }
    if (kEntryRules[index].dimension == Dimension::centre) {
        const UnitWord* word = unitAfter(text);
        if (word == nullptr || word->dimension != Dimension::centre)
            return false;
        v = 0.5f;
        return true;
    }
    return false;
}

} // namespace

bool normalisedFromText(int32_t index, const char* text, float& v)
{
    if (!isParameterIndex(index))
        return false;
    const TypedNumber n = readTypedNumber(text);
    if (!n.found)
        return normalisedFromWord(index, text, v);
    // Typed "nan" or "inf" is not a value: the parameter keeps what it had.
    if (!std::isfinite(n.value))
        return false;
    // A minus sign on a scale with nothing below zero is a mistake, not its lowest value.
    if (n.negative && !kEntryRules[index].takesNegative)
        return false;
    double x = n.value;
    const UnitWord* unit = unitAfter(n.end);
    if (unit != nullptr) {
        if (!acceptsUnit(index, unit->dimension))
            return false;
        x *= unit->toBase;
        if (unit->dimension == Dimension::factor)
            x *= 100.0;
    } else if (index == kTime) {
        x = unitlessTimeMs(text, n.value);
    }
    v = clampNormalised(normalisedFromNumber(index, x));
    return true;
}
