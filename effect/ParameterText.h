#pragma once

#include <cstdint>

// Value texts, unit labels and typed entry of the 24 parameters.

// The engine values that some texts show instead of the stored normalised
// value; the effect reads them from its engine.
struct ParameterReadings {
    float timeMs = 0.0f;
    float lowXOverFreq = 0.0f;
    float lowTimeMult = 0.0f;
    float highXOverFreq = 0.0f;
    float highTimeMult = 0.0f;
    float lowShelfFreq = 0.0f;
    float lowShelfGainDb = 0.0f;
    float highShelfFreq = 0.0f;
    float highShelfGainDb = 0.0f;
    bool hold = false;
    float envAmount = 0.0f;
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    bool fullQualityInExport = false;
};

// Truncation toward zero that stays defined for values no int32 can hold:
// they saturate, and NaN gives 0.
int32_t truncToInt32(double x);

// trunc(x + 0.5), the rounding of every integer text.
int32_t roundForText(float x);

const char* parameterTitle(int32_t index);

// Time reads " s" from one second up and " ms" below it.
const char* parameterUnit(int32_t index, float timeMs);

// Writes nothing for an index outside 0..23. The stored value is shown
// clamped to 0..1, as the engine plays it.
void formatParameterText(int32_t index, float storedValue, const ParameterReadings& readings, char* text);

// Yes/no words, on/off/true/false in any letter case, or a number (on from 0.5).
bool parseSwitchText(const char* text, bool& on);

// Typed entry: the normalised value, clamped to 0..1, for a typed number or,
// for Hold, a switch word. False when the text gives nothing for the index.
bool normalisedFromText(int32_t index, const char* text, float& v);
