#pragma once
// The ports of the two LV2 plug-ins in the bundle: audio, the 24 parameters in the units their
// value texts show, the host's free-wheeling switch, the two meters, the program in and out
// the held peaks and the current program's name.
//
// A parameter port carries a number in its unit; the wrapper types it into the effect as a user
// would (opParameterFromText), so the effect's own conversion, clamping and refusal of
// non-finite values decide the stored value. The table only says which unit and range a host
// shows; tests hold each range against that conversion.

#include <cstdint>

namespace lv2port {

enum class Kind : uint8_t {
    plain,       // a number on a straight line
    logarithmic, // a frequency or time on the effect's exponential scale
    toggle,      // a switch the effect reads as the number itself (0 or 1)
    enumeration, // a switch the effect reads as a percentage: scale points 0 "off", 100 "on"
    centred,     // a percentage whose middle is the centre the value text marks "<C>"
};

struct Parameter {
    const char* symbol;
    const char* unit; // unit URI's local name in the units namespace; empty for none
    float minimum;
    float maximum;
    Kind kind;
    const char* suffix; // appended to the typed number: Time is typed in seconds
    // Moves only the rear pair: the stereo plug-in keeps the port, so that saved sessions still
    // name it, but never types it and asks hosts to hide it.
    bool surroundOnly = false;
};

inline constexpr int kParameterPorts = 24;

// Index i is the effect's parameter i.
inline constexpr Parameter kParameters[kParameterPorts] = {
    {"mix", "pc", 0.0f, 100.0f, Kind::plain, ""},
    {"time", "s", 0.1f, 20.0f, Kind::logarithmic, " s"},
    {"low_xover", "hz", 25.0f, 1000.0f, Kind::logarithmic, ""},
    {"low_mult", "pc", 10.0f, 400.0f, Kind::logarithmic, ""},
    {"high_xover", "hz", 500.0f, 22000.0f, Kind::logarithmic, ""},
    {"high_mult", "pc", 10.0f, 400.0f, Kind::logarithmic, ""},
    {"room_size", "m3", 20.0f, 250.0f, Kind::plain, ""},
    {"efficiency", "pc", 0.0f, 100.0f, Kind::plain, ""},
    {"width", "pc", 0.0f, 100.0f, Kind::plain, ""},
    {"predelay", "ms", 0.0f, 500.0f, Kind::plain, ""},
    {"lowshelf_freq", "hz", 25.0f, 6000.0f, Kind::logarithmic, ""},
    {"lowshelf_gain", "db", -18.0f, 6.0f, Kind::plain, ""},
    {"highshelf_freq", "hz", 250.0f, 22000.0f, Kind::logarithmic, ""},
    {"highshelf_gain", "db", -18.0f, 6.0f, Kind::plain, ""},
    {"seed", "", 0.0f, 1000.0f, Kind::plain, ""},
    {"hold", "", 0.0f, 1.0f, Kind::toggle, ""},
    {"gate_amount", "pc", 0.0f, 100.0f, Kind::plain, ""},
    {"gate_attack", "ms", 10.0f, 1500.0f, Kind::plain, ""},
    {"gate_release", "ms", 10.0f, 1500.0f, Kind::plain, ""},
    {"diffusion", "pc", 0.0f, 100.0f, Kind::plain, ""},
    {"surround_balance", "pc", 0.0f, 100.0f, Kind::centred, "", true},
    {"surround_distance", "pc", 0.0f, 100.0f, Kind::centred, "", true},
    {"surround_rotate", "", 0.0f, 100.0f, Kind::enumeration, "", true},
    {"full_quality_export", "", 0.0f, 1.0f, Kind::toggle, ""},
};

// Port indices: audio first, then the parameters, the free-wheeling switch and the meters.
struct Layout {
    uint32_t audioOutputs; // 2 or 4

    constexpr uint32_t audioInput(uint32_t channel) const { return channel; }
    constexpr uint32_t audioOutput(uint32_t channel) const { return 2 + channel; }
    constexpr uint32_t parameter(uint32_t index) const { return 2 + audioOutputs + index; }
    constexpr uint32_t freeWheeling() const { return parameter(kParameterPorts); }
    constexpr uint32_t meter(uint32_t side) const { return freeWheeling() + 1 + side; }
    // Added after the meters, so that the earlier ports keep their indices.
    constexpr uint32_t programInput() const { return meter(2); }
    constexpr uint32_t programOutput() const { return programInput() + 1; }
    // Each output's peak held long enough for an editor's idle calls to see it: one port per
    // audio output, so the four-output plug-in meters its rear pair too.
    constexpr uint32_t heldPeak(uint32_t channel) const { return programOutput() + 1 + channel; }
    // An atom output: the current program's name, which a number cannot carry (a preset or a
    // restored bank renames the program).
    constexpr uint32_t programName() const { return heldPeak(audioOutputs); }
    constexpr uint32_t portCount() const { return programName() + 1; }
};

struct Variant {
    const char* uri;
    const char* name;
    Layout layout;
};

inline constexpr const char* kBundleUriBase = "urn:sonavilla:lv2";
inline constexpr Variant kStereo{"urn:sonavilla:lv2:stereo", "Sonavilla", {2}};
inline constexpr Variant kSurround{"urn:sonavilla:lv2:surround", "Sonavilla Surround", {4}};
// State keys: a project keeps the whole bank; a preset carries one program, which loads into the
// current program exactly, where its port values can only come near some stored values.
inline constexpr const char* kChunkKey = "urn:sonavilla:lv2:bank-chunk";
inline constexpr const char* kProgramChunkKey = "urn:sonavilla:lv2:program-chunk";

inline constexpr const char* kAudioInputSymbols[2] = {"in_left", "in_right"};
inline constexpr const char* kAudioOutputSymbols[4] = {"out_left", "out_right", "out_rear_left", "out_rear_right"};
inline constexpr const char* kFreeWheelingSymbol = "freewheel";
inline constexpr const char* kMeterSymbols[2] = {"peak_left", "peak_right"};
inline constexpr const char* kHeldPeakSymbols[4] = {"held_peak_left", "held_peak_right", "held_peak_rear_left",
                                                    "held_peak_rear_right"};
// How long a held peak stands before the meter falls to the newer blocks' peaks: longer than
// the slowest idle calls hosts make (a few per second).
inline constexpr double kPeakHoldSeconds = 0.5;
inline constexpr const char* kProgramInputSymbol = "program";
inline constexpr const char* kProgramOutputSymbol = "current_program";
inline constexpr int kProgramPortMaximum = 63;
// The name goes out as one atom:String event when it or the current program changes, and again
// once in this many seconds, so that an editor opened later learns it.
inline constexpr const char* kProgramNameSymbol = "program_name";
inline constexpr double kProgramNameRepeatSeconds = 1.0;

} // namespace lv2port
