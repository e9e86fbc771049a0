#pragma once
// What a musician hears while the structure moves: `orvhost validate --automation --sound` plays
// every factory program fully wet and checks that a ramp of Room Size, Seed/Variation or
// Efficiency/Cpu leaves no gap and no chatter, that a nudge of Room Size keeps the tail, that a
// program change lets the old tail ring on, and that a drop of Time does not jump in level.
// The measures are plain functions of sample data, so that they can be tried on small signals.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Level in dB (re full scale, RMS over the channels) of each whole window of `window` frames in
// [from, to); a silent window, or one below -200 dB, counts as -200.
std::vector<double> windowLevelsDb(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to,
                                   std::size_t window);

// Level in dB of all of [from, to) over the channels; -400 for silence.
double spanLevelDb(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to);

// How far the quietest window lies below `referenceDb`, in dB (negative when every window is
// louder); 0 for no windows.
double deepestDropDb(const std::vector<double>& levelsDb, double referenceDb);

// Ramp gap: how far the ramp's quietest window lies below the deepest window of the renders held
// at the values it passes through (its two ends and values between them), in dB; negative when
// every window is louder. A chord lands in a room's notches at some sizes and seeds and not at
// others, and the three tones beat: that is the sound of the room the ramp passes, not a gap.
double rampGapDb(const std::vector<double>& rampLevelsDb, const std::vector<std::vector<double>>& heldLevelsDb);
// How many values between a ramp's ends its gap reference holds, evenly spaced: a chord's
// notches come and go within a few hundredths of Room Size.
inline constexpr int kRampHeldBetween = 63;

// How far the level swings between lowHz and highHz, in dB: the RMS of that band of the
// windows' levels (dB, one value per window), after the straight line through them is taken away
// (a ramp between two static levels is a change of level, not a modulation) and under a Hann
// window (so that the ends of a non-periodic stretch do not leak into the band). A sinusoidal
// swing of A dB at 10 Hz gives A / sqrt(2); a steady level gives 0.
double levelModulationDb(const std::vector<double>& levelsDb, double windowSeconds, double lowHz = 7.0,
                         double highHz = 13.0);

// Ramp chatter: how many dB more the ramp's level swings at 7 to 13 Hz than the more modulated
// of the renders held at the ramp's two ends (a program whose own sound is modulated swings as
// much at either end); the check holds at most 1. A difference of swings and not a ratio of
// their powers: a chord through a time-invariant reverb swings by hundredths of a dB, against
// which any change, however smooth, would be tens of dB "up".
double rampChatterDb(const std::vector<double>& rampLevelsDb, const std::vector<double>& fromLevelsDb,
                     const std::vector<double>& toLevelsDb, double windowSeconds);

// The narrowest window, of 5 ms doubled up to 80 ms, at which an unchanged render's own windows
// over [from, to) stay within `allowedDb` below `referenceDb`: programs whose echoes are sparser
// than 5 ms are measured over a window wide enough for their own sound. 0 when none is.
std::size_t windowForSparseEchoes(const std::vector<std::vector<float>>& unchanged, std::size_t from, std::size_t to,
                                  double referenceDb, double allowedDb, double sampleRate);

// A program change in a ringing tail: the old tail rings on with its own decay, but through the
// new program's shared pre-delay, wet EQ, Width and surround, so it may step down at the change
// (a shorter pre-delay plays it from further into its decay; a darker EQ takes its highs) without
// a gap. `throughShared` is the old program rendered throughout with the new program's values of
// those controls: the level of its `beforeSeconds` before `change` is the reference, and the
// window is the narrowest at which its own windows over [change, end) hold `allowedDb`
// (windowForSparseEchoes). The figure is how far the changed render's quietest window in
// [change, end) lies below that reference; window 0 when no window holds (not measured).
struct ProgramChangeDrop {
    double dropDb = 0.0;
    std::size_t window = 0;
    bool silent = false; // a window at the floor
};
ProgramChangeDrop programChangeDrop(const std::vector<std::vector<float>>& changed,
                                    const std::vector<std::vector<float>>& throughShared, std::size_t change,
                                    std::size_t end, double beforeSeconds, double allowedDb, double sampleRate);

// Peak magnitude over [from, to) of the channels.
double spanPeak(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to);

// One Time drop's figure: how far the peak rises above its reference, in dB; the check holds at
// most 3. From when the drop is heard (the design point, a 20 ms fade and the program's
// pre-delay on) the reference is the static render at the new Time, before it the louder of the
// two static renders.
struct TimeDropFigure {
    std::string where;
    double riseDb;
};

// The Time drops of one program as the check plays them: pink noise at -12 dBFS RMS, Time
// dropped to a tenth of the program's and to the minimum (where that is lower). A drop whose
// static render at the new Time is silent has no figure. Nothing, with `error` set, when a
// render fails.
std::optional<std::vector<TimeDropFigure>> measureTimeDrops(const std::string& libraryPath, int program,
                                                            std::string& error);

struct SoundCheckOptions {
    bool verbose = false;
};

// Runs the checks on every program of the library, prints their figures to stdout and answers
// true when every one held.
bool runAutomationSound(const std::string& libraryPath, const SoundCheckOptions& options);
