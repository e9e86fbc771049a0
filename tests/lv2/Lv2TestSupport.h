#pragma once
// What the LV2 tests share: the built bundle's place, commands run as processes, the bundle's
// description read back through Debian's Turtle tools, and audio files through libsndfile.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lv2test {

namespace fs = std::filesystem;

fs::path bundleDir();  // .../sonavilla.lv2
fs::path lv2PathDir(); // the folder holding it, for LV2_PATH
fs::path orvhostPath();
fs::path nativeLibrary(); // libsonavilla.so, which orvhost drives

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command with LV2_PATH set to the bundle's folder.
RunResult run(const std::string& command);
std::string quoted(const std::string& text);

struct Port {
    uint32_t index = 0;
    std::string symbol;
    std::string name;
    std::vector<std::string> types; // local names: AudioPort, InputPort, ...
    std::string unit;               // the unit URI, empty for none
    std::vector<std::string> properties;
    bool hasDefault = false;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

struct Preset {
    std::string uri;
    std::string label;
    std::vector<std::string> appliesTo;
    std::map<std::string, float> values; // by port symbol
    std::string programChunk;            // the state the preset carries: one program's chunk
    std::string bank;                    // its bank's label; empty outside the banks
};

// The plug-ins' ports and the presets as the bundle's Turtle states them, read with sordi.
struct Description {
    std::map<std::string, std::vector<Port>> ports; // by plug-in URI, in index order
    std::vector<Preset> presets;                    // in URI order
    const Preset& preset(const std::string& label) const;
};
Description readDescription(); // the bundle's own three files
Description readDescription(const std::vector<fs::path>& files);

struct Audio {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};
Audio readAudio(const fs::path& path);
void writeAudio(const fs::path& path, const Audio& audio); // 32-bit float WAV

// Stereo noise bursts with silences between them, so the effect also falls asleep and wakes.
Audio noiseBursts(int sampleRate, double seconds, uint32_t seed);

// The largest sample difference relative to the reference's peak, in dB (-inf when equal).
double differenceDb(const Audio& reference, const Audio& other);

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const fs::path& path() const { return dir; }

private:
    fs::path dir;
};

} // namespace lv2test
