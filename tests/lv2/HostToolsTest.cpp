// The built bundle as Debian's LV2 tools see it: the schemas' validator, the plug-in lister and
// inspector, and the file host, whose renders must equal orvhost's of the same file.

#include "tests/lv2/Lv2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using namespace lv2test;

// Runs the command-line LV2 tools on the built bundle and reads their printed output, exit codes
// and files. The validator and the lister look at the bundle as a whole, while the Lv2Info tests
// run once per plug-in and check its ports, units, defaults and presets. The Lv2ApplyRender tests
// send one shared noise file through lv2apply and through orvhost, and demand identical samples.
// Much of the checking matches exact text, so it depends on how the tools lay out their output.
constexpr const char* kStereo = "urn:sonavilla:lv2:stereo";
constexpr const char* kSurround = "urn:sonavilla:lv2:surround";

// A newline at the very end adds no empty last line, and empty text gives no lines, so the counts
// below are counts of real entries.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Lv2Bundle, EveryTurtleFileValidatesAgainstTheInstalledSchemas)
{
    // The schemas are LV2's own files, not those of any other plug-in installed.
    const RunResult schemas = run("dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\\.ttl$'");
    // The pipe's exit code is grep's, which is 1 when no line matched, so a missing package stops
    // the test here.
    ASSERT_EQ(schemas.exitCode, 0) << schemas.err;
    std::string files;
    for (const std::string& file : linesOf(schemas.out))
        files += quoted(file) + " ";
    ASSERT_GT(linesOf(schemas.out).size(), 40u) << schemas.out;
    // The glob stays outside the quotes so that the shell expands it, while the directory itself
    // may hold spaces.
    const RunResult result = run("sord_validate " + files + quoted(bundleDir().string()) + "/*.ttl");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string all = result.out + result.err;
    EXPECT_NE(all.find("Found 0 errors"), std::string::npos) << all;
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    // Without its first letter the word matches both "Warning" and "warning".
    EXPECT_EQ(all.find("arning"), std::string::npos) << all;
}

// The banks a program selector shows, by the programs' names: a host lists the presets grouped
// and in the programs' order, the Default Program alone above them.
TEST(Lv2Bundle, PresetsFallIntoTheBanksOfTheirCategoriesInProgramOrder)
{
    struct Category {
        const char* prefix;
        const char* bank;
    };
    constexpr Category kCategories[] = {
        {"Default Program", ""}, {"Drums ", "Drums"}, {"Room ", "Rooms"},     {"Hall ", "Halls"},
        {"Plate ", "Plates"},    {"FX ", "FX"},       {"Surr. ", "Surround"},
    };
    const Description description = readDescription();
    ASSERT_EQ(description.presets.size(), 61u);
    std::size_t category = 0;
    for (const Preset& preset : description.presets) {
        SCOPED_TRACE(preset.label);
        // In URI order, which is the programs' order, the categories come one after another.
        while (category < std::size(kCategories) && preset.label.rfind(kCategories[category].prefix, 0) != 0)
            ++category;
        ASSERT_LT(category, std::size(kCategories)) << "out of order or in no category";
        EXPECT_EQ(preset.bank, kCategories[category].bank);
    }
    EXPECT_EQ(category, std::size(kCategories) - 1);
}

TEST(Lv2Bundle, Lv2lsFindsBothPluginsOnTheBundlePath)
{
    const RunResult result = run("lv2ls");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.out);
    // Exactly one whole line each, so a plug-in listed twice fails as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kStereo), 1) << result.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kSurround), 1) << result.out;
}

struct PluginCase {
    const char* uri;
    const char* name;
    std::size_t audioOutputs;
};

// One parameter type for both tests below, so each runs for the stereo and the surround plug-in.
class Lv2Info : public ::testing::TestWithParam<PluginCase> {};

TEST_P(Lv2Info, ListsThePortsAndThePresetsThatApplyToThePlugin)
{
    const PluginCase& plugin = GetParam();
    const RunResult result = run(std::string("lv2info ") + plugin.uri);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(std::string("Name:              ") + plugin.name + "\n"), std::string::npos);
    EXPECT_NE(result.out.find("Extension Data:    http://lv2plug.in/ns/ext/state#interface"), std::string::npos);

    const auto lines = linesOf(result.out);
    const auto presetsAt = std::find(lines.begin(), lines.end(), "\tPresets: ");
    ASSERT_NE(presetsAt, lines.end()) << result.out;
    std::vector<std::string> presets;
    for (auto line = presetsAt + 1; line != lines.end() && line->rfind("\t         ", 0) == 0; ++line)
        presets.push_back(line->substr(10));
    // The factory programs without the Default Program's three copies; the surround programs
    // only where there is a rear pair.
    const auto surround =
        std::count_if(presets.begin(), presets.end(), [](const std::string& p) { return p.rfind("Surr. ", 0) == 0; });
    EXPECT_EQ(surround, plugin.audioOutputs == 4 ? 11 : 0);
    EXPECT_EQ(presets.size(), plugin.audioOutputs == 4 ? 61u : 50u);
    EXPECT_EQ(std::count(presets.begin(), presets.end(), "Default Program"), 1);
    EXPECT_EQ(std::count(presets.begin(), presets.end(), "Hall Los Angeles, 2019"), 1);

    // 2 audio inputs, the outputs, 24 parameters, the free-wheeling switch, 2 meters, the
    // program in and out, a held peak for each output and the program's name.
    const std::size_t ports = 2 + plugin.audioOutputs + 24 + 1 + 2 + 2 + plugin.audioOutputs + 1;
    EXPECT_NE(result.out.find("\tPort " + std::to_string(ports - 1) + ":"), std::string::npos);
    EXPECT_EQ(result.out.find("\tPort " + std::to_string(ports) + ":"), std::string::npos);
}

// What a host shows for each parameter: its unit, its hints, and as its default the roundest
// number that shows the Default Program's own value text ("2.00" s is 2, not 1.99563897).
struct PortCase {
    const char* symbol;
    const char* unit;
    const char* property;
    float defaultValue;
    bool surroundOnly; // hidden on the stereo plug-in, where it does nothing
};

constexpr PortCase kPortCases[] = {
    {"mix", "pc", "", 40.0f, false},
    {"time", "s", "logarithmic", 2.0f, false},
    {"low_xover", "hz", "logarithmic", 25.0f, false},
    {"low_mult", "pc", "logarithmic", 100.0f, false},
    {"high_xover", "hz", "logarithmic", 5000.0f, false},
    {"high_mult", "pc", "logarithmic", 50.0f, false},
    {"room_size", "m3", "", 20.0f, false},
    {"efficiency", "pc", "", 10.0f, false},
    {"width", "pc", "", 100.0f, false},
    {"predelay", "ms", "", 50.0f, false},
    {"lowshelf_freq", "hz", "logarithmic", 25.0f, false},
    {"lowshelf_gain", "db", "", 0.0f, false},
    {"highshelf_freq", "hz", "logarithmic", 10000.0f, false},
    {"highshelf_gain", "db", "", -10.0f, false},
    {"seed", "", "", 100.0f, false},
    {"hold", "", "toggled", 0.0f, false},
    {"gate_amount", "pc", "", 0.0f, false},
    {"gate_attack", "ms", "", 10.0f, false},
    {"gate_release", "ms", "", 10.0f, false},
    {"diffusion", "pc", "", 50.0f, false},
    {"surround_balance", "pc", "", 50.0f, true}, // text "<C>"
    {"surround_distance", "pc", "", 50.0f, true},
    {"surround_rotate", "", "enumeration", 0.0f, true},
    {"full_quality_export", "", "toggled", 1.0f, false},
};

TEST_P(Lv2Info, DescribesEachParameterInTheUnitOfItsValueText)
{
    // lilv's own account of the plug-in, as every host built on it reads it.
    ScratchDir dir("lv2info");
    const fs::path written = dir.path() / "plugin.ttl";
    const RunResult result = run(std::string("lv2info -p ") + quoted(written.string()) + " " + GetParam().uri);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Description description = readDescription({written});
    ASSERT_EQ(description.ports.count(GetParam().uri), 1u);
    const std::vector<Port>& ports = description.ports.at(GetParam().uri);
    const uint32_t firstParameter = 2 + static_cast<uint32_t>(GetParam().audioOutputs);
    for (std::size_t i = 0; i < std::size(kPortCases); ++i) {
        const PortCase& expected = kPortCases[i];
        SCOPED_TRACE(expected.symbol);
        const auto port =
            std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.symbol == expected.symbol; });
        ASSERT_NE(port, ports.end());
        EXPECT_EQ(port->index, firstParameter + i);
        const std::string unit = port->unit.substr(port->unit.find_last_of("#:") + 1);
        EXPECT_EQ(unit, expected.unit == std::string("m3") ? "cubic-metre" : expected.unit);
        if (expected.property[0] != '\0') {
            EXPECT_NE(std::find(port->properties.begin(), port->properties.end(), expected.property),
                      port->properties.end());
        }
        const bool hidden = std::find(port->properties.begin(), port->properties.end(), "notOnGUI") !=
                            port->properties.end();
        EXPECT_EQ(hidden, expected.surroundOnly && GetParam().audioOutputs == 2);
        ASSERT_TRUE(port->hasDefault);
        EXPECT_EQ(port->defaultValue, expected.defaultValue);
        EXPECT_LE(port->minimum, port->defaultValue);
        EXPECT_GE(port->maximum, port->defaultValue);
    }
    const auto freeWheeling =
        std::find_if(ports.begin(), ports.end(), [](const Port& p) { return p.symbol == "freewheel"; });
    ASSERT_NE(freeWheeling, ports.end());
    for (const char* meter : {"peak_left", "peak_right"}) {
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.symbol == meter; });
        ASSERT_NE(port, ports.end()) << meter;
        EXPECT_NE(std::find(port->types.begin(), port->types.end(), "OutputPort"), port->types.end());
        EXPECT_NE(std::find(port->types.begin(), port->types.end(), "ControlPort"), port->types.end());
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Info,
                         ::testing::Values(PluginCase{kStereo, "Sonavilla", 2},
                                           PluginCase{kSurround, "Sonavilla Surround", 4}),
                         [](const auto& info) { return info.param.audioOutputs == 2 ? "Stereo" : "Surround"; });

// One render through lv2apply against orvhost's of the same file with the same settings and
// process level: every port value lv2apply sets (a preset's, else the defaults) is typed into
// orvhost's effect as the wrapper types it, after the program is chosen. The ports carry the
// rounder values a host shows, so they are not the program's own values; the presets' states
// carry those (BundleBinaryTest).
struct RenderCase {
    const char* name;
    const char* plugin;
    const char* preset; // empty: the ports' defaults
    bool freeWheeling;
    const char* programArguments; // before the port settings
    const char* orvhostArguments; // after them
};

constexpr RenderCase kRenderCases[] = {
    {"DefaultsOffline", kStereo, "", true, "", ""},
    {"DefaultsRealtimeAsFullQualityOff", kStereo, "", false, "", "--set 'Full Quality In Export=0'"},
    {"HallCathedralPreset", kStereo, "Hall Cathedral 1", true, "--program 'Hall Cathedral 1'", ""},
    {"RoomMetalPreset", kStereo, "Room Metal", true, "--program 'Room Metal'", ""},
    {"SurroundLeftDoorOpen", kSurround, "Surr. Left Door Open", true, "--surround --program 'Surr. Left Door Open'",
     ""},
};

class Lv2ApplyRender : public ::testing::TestWithParam<RenderCase> {
protected:
    // GoogleTest runs this once per suite, and the TEST_P cases and the TEST_F below form two
    // suites. Each gets its own directory, input file and description, and the teardown deletes
    // them before the next set is made.
    static void SetUpTestSuite()
    {
        input = new ScratchDir("render");
        writeAudio(input->path() / "in.wav", noiseBursts(48000, 2.5, 26));
        description = new Description(readDescription());
    }
    static void TearDownTestSuite()
    {
        delete input;
        delete description;
    }

    // Only the preset's own values go on the command line; a case without a preset leaves the
    // other ports to their defaults.
    static Audio renderWithLv2apply(const RenderCase& c, const std::string& out)
    {
        std::string command = "lv2apply -i " + quoted((input->path() / "in.wav").string()) + " -o " + quoted(out);
        command += std::string(" -c freewheel ") + (c.freeWheeling ? "1" : "0");
        if (c.preset[0] != '\0') {
            for (const auto& [symbol, value] : description->preset(c.preset).values) {
                char number[32];
                // Nine significant digits bring a float back exactly, so the text form costs no
                // precision in the comparison.
                std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
                command += " -c " + symbol + " " + number;
            }
        }
        const RunResult result = run(command + " " + c.plugin);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readAudio(out);
    }

    // The ports lv2apply sets, as orvhost settings: "Title=number", Time with its " s".
    static std::string portSettings(const RenderCase& c)
    {
        std::string settings;
        for (const Port& port : description->ports.at(c.plugin)) {
            // Not parameters: the host's switch and the program's index (the render picks its
            // program itself).
            if (!port.hasDefault || port.symbol == "freewheel" || port.symbol == "program")
                continue;
            // The stereo plug-in never types the rear pair's controls.
            if (c.plugin == std::string(kStereo) && port.symbol.rfind("surround_", 0) == 0)
                continue;
            float value = port.defaultValue;
            if (c.preset[0] != '\0')
                value = description->preset(c.preset).values.at(port.symbol);
            // The surround positions' ports run 0..100; their texts, and so what is typed, -100..100.
            double typed = value;
            if (port.symbol == "surround_balance" || port.symbol == "surround_distance")
                typed = typed * 2.0 - 100.0;
            char number[32];
            std::snprintf(number, sizeof number, "%.9g%s", typed, port.symbol == "time" ? " s" : "");
            settings += " --set " + quoted(port.name + "=" + number);
        }
        return settings;
    }

    static Audio renderWithOrvhost(const RenderCase& c, const std::string& out)
    {
        const RunResult result = run(quoted(orvhostPath().string()) + " render " + quoted(nativeLibrary().string()) +
                                     " " + quoted((input->path() / "in.wav").string()) + " " + quoted(out) +
                                     " --block 1 --quiet --tail 0 " + c.programArguments + portSettings(c) + " " +
                                     c.orvhostArguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readAudio(out);
    }

    static ScratchDir* input;
    static Description* description;
};

ScratchDir* Lv2ApplyRender::input = nullptr;
Description* Lv2ApplyRender::description = nullptr;

TEST_P(Lv2ApplyRender, EqualsOrvhostSampleForSample)
{
    const RenderCase& c = GetParam();
    const std::string stem = (input->path() / c.name).string();
    const Audio lv2 = renderWithLv2apply(c, stem + "-lv2apply.wav");
    const Audio orv = renderWithOrvhost(c, stem + "-orvhost.wav");
    ASSERT_EQ(lv2.channels.size(), orv.channels.size());
    ASSERT_EQ(lv2.frames(), orv.frames());
    EXPECT_TRUE(lv2.channels == orv.channels) << "largest difference " << differenceDb(orv, lv2) << " dB";
}

// A TEST_F has no parameter, so GetParam() cannot be used here and the cases are passed by hand.
// Both renders differ in the freewheel port alone.
TEST_F(Lv2ApplyRender, FreeWheelingReachesTheEffectsProcessLevel)
{
    // The Default Program raises its tap count while the host exports, so the two renders differ.
    const Audio offline = renderWithLv2apply(kRenderCases[0], (input->path() / "offline.wav").string());
    RenderCase realtime = kRenderCases[0];
    realtime.freeWheeling = false;
    const Audio live = renderWithLv2apply(realtime, (input->path() / "realtime.wav").string());
    // A difference above -60 dB shows that the switch took effect; had the port been ignored, the
    // renders would match.
    EXPECT_GT(differenceDb(offline, live), -60.0);
}

// Each row's name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Renders, Lv2ApplyRender, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
