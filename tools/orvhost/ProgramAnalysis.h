#pragma once
// Measures the character of a reverb program through a plug-in library: an impulse and a noise
// burst rendered fully wet (Mix typed as "100" after the program is selected, so the dry signal
// cannot mask the tail), in stereo, and for surround programs also with four outputs.

#include "tools/orvhost/OctaveBandFilter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kProgramParameterCount = 24;
using ProgramValues = std::array<float, kProgramParameterCount>;

struct AnalysisSettings {
    int sampleRate = 44100;
    // A render ends when its latest 50 ms have fallen this far below its loudest 50 ms ...
    double quietBelowDb = 80.0;
    // ... or after this long, counted from the stimulus.
    double maxSeconds = 60.0;
    bool noiseBurst = true;
    // Surround renders for programs whose names start with "Surr.".
    bool surround = true;
    // Curves kept for plotting, one point per step.
    double curveStepSeconds = 0.005;
    // What the host answers to the effect's process-level question: 1 (playing) measures the
    // programs as they sound while working; 4 would raise the tap count of the programs that
    // switch to full quality in an export.
    int32_t processLevel = 1;
    // Snare hits rendered for the wet loudness re the dry, and for gated programs once more 10 dB
    // quieter.
    bool loudness = true;
};

// What the host answers while playing, and while it renders an export.
inline constexpr int32_t kProcessLevelPlaying = 1;
inline constexpr int32_t kProcessLevelExporting = 4;
// The snare hits' peak for the loudness figures, dBFS.
inline constexpr double kSnarePeakDbfs = -10.0;

struct DecayFigures {
    double rt60Seconds = 0.0;
    double fitEndDb = 0.0;      // -35 for T30, -25 for T20, -15 for T10, 0 when unmeasured
    std::vector<float> curveDb; // energy decay curve from the stimulus, one point per curve step
};

// Two groups of the four outputs compared: energy (dB re all four outputs) and first arrival.
struct SpeakerPairs {
    double firstLevelDb = 0.0;
    double secondLevelDb = 0.0;
    double firstOnsetMs = 0.0;
    double secondOnsetMs = 0.0;
    double levelDifferenceDb() const { return firstLevelDb - secondLevelDb; }
    double onsetDifferenceMs() const { return firstOnsetMs - secondOnsetMs; }
};

struct SurroundFigures {
    bool measured = false;
    SpeakerPairs frontRear; // outputs 0 and 1 against 2 and 3
    SpeakerPairs leftRight; // outputs 0 and 2 against 1 and 3
};

struct ProgramFigures {
    int index = -1;
    std::string name;
    std::array<DecayFigures, kOctaveBandCount> bands;
    DecayFigures broadband;
    double midRt60Seconds = 0.0; // mean of the 500 Hz and 1 kHz bands
    double edtSeconds = 0.0;
    double onsetMs = 0.0;             // first arrival within 20 dB of the loudest
    double tailTiltDbPerOctave = 0.0; // spectral slope of the tail, 0 for white
    double tailCorrelation = 0.0;     // interaural cross-correlation of the tail, lags within 1 ms
    double echoDensity = 0.0;         // normalised echo density of the first 50 ms after the onset
    double resonanceDb = 0.0;         // strongest spectral line over its third octave
    double resonanceHz = 0.0;
    double echoDominanceDb = 0.0;   // the loudest arrival over everything 2 ms or more from it
    double peakDbfs = -400.0;       // of the impulse response
    double burstDecaySeconds = 0.0; // broadband decay after a one-second noise burst ends
    double renderedSeconds = 0.0;
    SurroundFigures surround;

    double wetEnergyDb = -400.0;   // of the impulse response, both outputs
    double balanceDb = 0.0;        // left over right energy of the impulse response
    double denseAfterMs = -1.0;    // from the onset to a dense tail; -1 when not dense within a second
    double earlyKurtosis = 0.0;    // 100 to 300 ms after the onset, 3 for noise
    double colourExcessDb = 0.0;   // over a noise reference, the second after the first 20 ms
    double mix = 0.0;              // the program's own Mix
    double wetFullLu = -400.0;     // snare hits: the wet at Mix 100 re the dry
    double wetLoudnessLu = -400.0; // the same at the program's own Mix; +infinity at Mix 100
    double gateTrackingLu = 0.0;   // how far the wet moves re the dry when the input is 10 dB louder
    // The left output alone, from its own first arrival: the grain of the first 100 ms (3 for
    // noise), and when it turns dense at the stricter threshold of 0.9 (-1: not within a second).
    double onsetKurtosis = 0.0;
    double onsetDenseMs = -1.0;

    double bandRt60(double centreHz) const;
};

// A program measured as played and as exported, and how far the two differ.
struct ProgramComparison {
    ProgramFigures played;
    ProgramFigures exported;
    double largestBandRt60Change() const; // relative, over the bands both measured
    double wetEnergyChangeDb() const { return exported.wetEnergyDb - played.wetEnergyDb; }
    double onsetChangeMs() const { return exported.onsetMs - played.onsetMs; }
};

class ProgramAnalyzer {
public:
    explicit ProgramAnalyzer(std::string libraryPath, AnalysisSettings settings = {});

    // Opens the library once to read its program names; false with error() on failure.
    bool open();
    const std::string& error() const { return failure; }
    const std::vector<std::string>& programNames() const { return names; }

    // A factory program as the library holds it.
    std::optional<ProgramFigures> analyzeProgram(int index);
    // The same, once with the host playing and once with it exporting.
    std::optional<ProgramComparison> compareProgram(int index);
    // Any parameter values under a name, for tuning programs before they enter the table.
    std::optional<ProgramFigures> analyzeValues(const std::string& name, const ProgramValues& values);

private:
    struct Source {
        int programIndex = -1;
        const ProgramValues* values = nullptr;
    };
    std::optional<ProgramFigures> analyze(const std::string& name, Source source);
    // Renders until the output has fallen quiet, or, with untilStimulusEnds, for as long as the
    // stimulus lasts.
    std::optional<std::vector<std::vector<float>>> render(Source source, const std::vector<float>& stimulus,
                                                          bool surround, bool untilStimulusEnds = false);

    double snareLoudness(Source source, double peakDbfs);

    std::string library;
    AnalysisSettings settings;
    float renderedMix = 0.0f;
    float renderedGateAmount = 0.0f;
    std::string failure;
    std::vector<std::string> names;
};

// The category a program's name starts with ("Drums", "Room", "Hall", "Plate", "FX", "Surr.");
// "Default" for the "Default Program" rows.
std::string programCategory(const std::string& name);
bool isSurroundProgram(const std::string& name);
