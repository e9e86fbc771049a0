#pragma once
// How a layout change sounds while the reverb rings: a structural control ramped under a held
// chord, a nudge of Room Size in a tail and a program change in a tail, each against the
// renders without the change. `orvhost handover LIB` prints them.

#include <string>
#include <utility>
#include <vector>

// One ramp of a structural control under the chord, at one host block (one value per block).
struct RampFigure {
    std::string parameter;
    float from = 0.0f, to = 0.0f;
    int blockFrames = 0;
    // The quietest 5 ms window of the ramp against the quieter static end, in dB.
    double lowestWindowDb = 0.0;
    // 5 ms windows more than 6 dB below the quieter static end.
    int windowsBelow = 0;
    // The quietest 5 ms window of either static render against its own mean, in dB.
    double staticLowestDb = 0.0;
    // How far the ramp's quietest window lies below the deepest window of the renders held at
    // its ends and at 63 values between (rampGapDb, as `validate --automation --sound` reads it).
    double gapDb = 0.0;
    // Windows at digital silence (every output sample 0).
    int silentWindows = 0;
    // How many dB more the 5 ms level envelope swings at 7-13 Hz than the more modulated static
    // end's (rampChatterDb, as `validate --automation --sound` reads it).
    double modulationExcessDb = 0.0;
};

struct NudgeFigure {
    std::string program;
    std::string parameter;
    // Every output sample of the nudged render is finite.
    bool finite = false;
    // The nudged render is the plain one, sample for sample.
    bool identical = false;
    // Energy of the second after the nudge against the render without it, in dB.
    double nextSecondDb = 0.0;
};

struct ProgramChangeFigure {
    std::string from, to;
    // The quietest 5 ms window in the 200 ms after the change against the level of the 20 ms
    // before it, in dB.
    double lowestWindowDb = 0.0;
    // The same without the change.
    double unchangedLowestDb = 0.0;
    // Energy from 1 to 2 s after the change, against the render without it.
    double laterSecondDb = 0.0;
};

struct HandoverFigures {
    std::vector<RampFigure> ramps;
    std::vector<NudgeFigure> nudges;
    std::vector<ProgramChangeFigure> programChanges;
};

enum class HandoverInput {
    Chord, // 220, 277 and 330 Hz at -12 dBFS each
    Noise, // white, -12 dBFS peak
};

// "Default Program" at Mix 100 and 44.1 kHz, fed the input throughout: static renders at `from`
// and `to`, then one with the parameter ramped between them over 2 s from 1.5 s on, a value per
// block of `block` frames. False with `error` set when the library or the parameter is missing.
bool measureRamp(const std::string& libraryPath, const std::string& parameter, float from, float to, int block,
                 HandoverInput input, RampFigure& figure, std::string& error);

// A snare into the program at `sampleRate` (Mix 100, then `settings`, normalised), the
// parameter moved by `delta` (normalised) at 0.5 s, against the render without the move.
struct NudgeCase {
    std::string program;
    std::string parameter;
    float delta = 0.001f;
    float sampleRate = 44100.0f;
    std::vector<std::pair<std::string, float>> settings;
    // Hold is switched on at this time (seconds) in both renders; never when negative.
    float holdAt = -1.0f;
};
bool measureNudge(const std::string& libraryPath, const NudgeCase& nudge, NudgeFigure& figure, std::string& error);

// A snare into `from` at Mix 100 (44.1 kHz), and `to` (also at Mix 100) selected at 0.3 s.
bool measureProgramChange(const std::string& libraryPath, const std::string& from, const std::string& to,
                          ProgramChangeFigure& figure, std::string& error);

// All of the above that the command prints; false with `error` set when the library cannot be
// opened.
bool measureHandover(const std::string& libraryPath, HandoverFigures& figures, std::string& error);

// The command: prints the figures; exit status 1 where one misses its bound (6 dB, 1 dB, 3 dB,
// 10 dB).
int runHandover(const std::vector<std::string>& args);
