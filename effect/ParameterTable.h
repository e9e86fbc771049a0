/*
 * Ties a parameter's index to the title and unit label at the same position in one constant table.
 * The enumerators and the table rows therefore have to stay in the same order, and an index from
 * outside has to pass isParameterIndex before it reaches the table.
 */
#pragma once

#include <cstdint>

// The reverb's 24 automatable parameters: their indices, the names the host
// shows and their unit labels.

inline constexpr int32_t kParameterCount = 24;

enum ParameterIndex : int32_t {
    kMix = 0,
    kTime = 1,
    kLowXOverFreq = 2,
    kLowTimeMult = 3,
    kHighXOverFreq = 4,
    kHighTimeMult = 5,
    kRoomSize = 6,
    kEfficiency = 7,
    kWidth = 8,
    kPreDelay = 9,
    kLowShelfFreq = 10,
    kLowShelfGain = 11,
    kHighShelfFreq = 12,
    kHighShelfGain = 13,
    kSeed = 14,
    kHold = 15,
    kGateAmount = 16,
    kGateAttack = 17,
    kGateRelease = 18,
    kDiffusion = 19,
    kSurroundBalance = 20,
    kSurroundDistance = 21,
    kSurroundRotate = 22,
    kFullQualityInExport = 23,
};

struct ParameterInfo {
    const char* title;
    const char* unit; // Time's label depends on the time itself: parameterUnit
};

// A surplus row fails to compile, but a missing one leaves null pointers in the last entry. Time's
// label here is a placeholder, since parameterUnit answers for Time before it reads the table.
inline constexpr ParameterInfo kParameterInfo[kParameterCount] = {
    {"Mix", "%"},
    {"Time", " s"},
    {"Low X-Over Freq", "Hz"},
    {"Low Time Mult", "%"},
    {"High X-Over Freq", "Hz"},
    {"High Time Mult", "%"},
    {"Room Size", " m3"},
    {"Efficiency/Cpu", "%"},
    {"Width", "%"},
    {"Pre-delay", " ms"},
    {"Lowshelf Freq", "Hz"},
    {"Lowshelf Gain", "dB"},
    {"Highshelf Freq", "Hz"},
    {"Highshelf Gain", "dB"},
    {"Seed/Variation", ""},
    {"Hold", ""},
    {"Gating Amount", ""},
    {"Gating Attack Time", " ms"},
    {"Gating Release Time", " ms"},
    {"Diffusion", "%"},
    {"Surround Balance", ""},
    {"Surround Distance", ""},
    {"Surround Rotate", ""},
    {"Full Quality In Export", ""},
};

inline constexpr const char* kUnknownParameterTitle = "no name";
inline constexpr const char* kUnknownParameterUnit = "%";

// Negative indices compare as huge, so one test rejects both ends.
constexpr bool isParameterIndex(int32_t index)
{
    // -1 becomes 4294967295 and fails, as does 24; 23 is the last index to pass.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(kParameterCount);
}
