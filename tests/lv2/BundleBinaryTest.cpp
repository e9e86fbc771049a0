// The bundle's binary loaded as an LV2 host loads it: its descriptors, its state interface and
// an audio path that allocates nothing. This file counts every allocation of the program.

#include "tests/lv2/Lv2TestSupport.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <memory>
#include <random>

// Replaces the C allocation functions with counting ones that pass on to glibc's own, then loads
// the bundle's binary with dlopen and drives it through the LV2 C interface. Bundle finds the
// descriptors, UridMap plays the host's URI mapping, and Instance connects the ports, runs audio
// in blocks and saves or restores state. The tests compare states byte by byte and renders sample
// by sample, and count allocations only while a run call is in progress. Instances hold pointers
// into the bundle and the map, so both are declared before them and outlive them.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);

namespace {
// Both atomics are constant-initialised, so they are ready when malloc is first called, before
// main and before any constructor has run.
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocations{0};

// Out of line, so a debugger can stop at each allocation counted.
[[gnu::noinline]] void countAllocation()
{
    // Relaxed order is enough: only the total is read, and no other data is published through it.
    allocations.fetch_add(1, std::memory_order_relaxed);
}

// Runs inside malloc, so nothing here may allocate: it would call itself without end.
void noteAllocation()
{
    if (countingAllocations.load(std::memory_order_relaxed))
        countAllocation();
}
} // namespace

// The C library's allocator, counted: operator new and every library in the process come here.
extern "C" void* malloc(std::size_t size)
{
    noteAllocation();
    // The block is glibc's own, which is why free needs no replacement.
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

// Each call counts as one, whether the block moves, grows in place or shrinks.
extern "C" void* realloc(void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}

namespace {

using namespace lv2test;

constexpr uint32_t kBlock = 256;
// The longest call a test cuts its audio into.
constexpr uint32_t kLongestCall = 4096;
constexpr double kRate = 48000.0;

// Numbers URIs from 1 in the order they are first asked for, since LV2 keeps 0 for "not mapped".
// The first URI gets 1, the next 2, and asking for the first again gives 1. Saved state is keyed
// by these numbers, so instances that exchange a state must share one map.
class UridMap {
public:
    // Holds this object's address: a copied or moved map would still answer from the old one.
    LV2_URID_Map feature{this, &UridMap::map};

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        }
        uris.emplace_back(uri);
        // The size after the insertion is the new entry's index plus one, the same rule as in the
        // loop above.
        return static_cast<LV2_URID>(uris.size());
    }

private:
    std::vector<std::string> uris;
};

struct StoredValue {
    std::vector<char> bytes;
    uint32_t type = 0;
    uint32_t flags = 0;
};
using State = std::map<uint32_t, StoredValue>;

class Bundle {
public:
    Bundle()
    {
        library = dlopen((bundleDir() / "sonavilla.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    }
    ~Bundle()
    {
        if (library != nullptr)
            dlclose(library);
    }
    const LV2_Descriptor* descriptor(uint32_t index) const { return entry ? entry(index) : nullptr; }

private:
    void* library = nullptr;
    LV2_Descriptor_Function entry = nullptr;
};

// One instance with every port connected, the controls at the ports' defaults.
class Instance {
public:
    Instance(const LV2_Descriptor* descriptor, UridMap* map, uint32_t outputs, double rate = kRate,
             const LV2_Feature* extra = nullptr)
        : d(descriptor), map(map), outputCount(outputs)
    {
        LV2_Feature mapFeature{LV2_URID__map, &map->feature};
        const LV2_Feature* features[] = {&mapFeature, extra, nullptr};
        handle = d->instantiate(d, rate, bundleDir().c_str(), map != nullptr ? features : nullptr);
        if (handle == nullptr)
            return;
        const auto& ports = description().ports.at(d->URI);
        for (const Port& port : ports) {
            if (port.hasDefault)
                controls[port.symbol] = port.defaultValue;
        }
        for (const Port& port : ports) {
            void* data = nullptr;
            if (port.symbol.rfind("in_", 0) == 0)
                data = in[port.symbol == "in_right"].data();
            else if (port.symbol.rfind("out_", 0) == 0)
                data = out[port.index - 2].data();
            else if (port.symbol.rfind("peak_", 0) == 0)
                data = &meters[port.symbol == "peak_right"];
            else if (port.symbol == "program_name")
                data = nameBuffer;
            else
                data = &controls[port.symbol];
            d->connect_port(handle, port.index, data);
        }
    }
    ~Instance()
    {
        if (handle != nullptr) {
            if (active)
                d->deactivate(handle);
            d->cleanup(handle);
        }
    }

    // Read once, on first use, and shared by all instances and tests.
    static const Description& description()
    {
        static const Description shared = readDescription();
        return shared;
    }

    bool valid() const { return handle != nullptr; }
    void activate()
    {
        d->activate(handle);
        active = true;
    }
    void deactivate()
    {
        d->deactivate(handle);
        active = false;
    }

    // cut gives the length of each call in turn (at most kLongestCall frames).
    Audio process(
        const Audio& input, const std::function<uint32_t()>& cut = [] { return kBlock; })
    {
        Audio output;
        output.sampleRate = input.sampleRate;
        output.channels.assign(outputCount, {});
        for (std::size_t at = 0, frames = 0; at < input.frames(); at += frames) {
            frames = static_cast<uint32_t>(std::min<std::size_t>(cut(), input.frames() - at));
            for (int c = 0; c < 2; ++c)
                std::copy_n(input.channels[c].begin() + static_cast<long>(at), frames, in[c].begin());
            // As a host offers an atom output: its capacity in the size, before every call.
            auto* names = reinterpret_cast<LV2_Atom_Sequence*>(nameBuffer);
            names->atom.size = sizeof nameBuffer - sizeof(LV2_Atom);
            names->atom.type = 0;
            countingAllocations = countRuns;
            d->run(handle, frames);
            countingAllocations = false;
            if (nameConnected && map != nullptr)
                takeNames(*names);
            for (uint32_t c = 0; c < outputCount; ++c)
                output.channels[c].insert(output.channels[c].end(), out[c].begin(), out[c].begin() + frames);
        }
        return output;
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
    }

    LV2_State_Status save(State& state)
    {
        auto store = [](LV2_State_Handle h, uint32_t key, const void* value, std::size_t size, uint32_t type,
                        uint32_t flags) {
            const auto* bytes = static_cast<const char*>(value);
            (*static_cast<State*>(h))[key] = StoredValue{std::vector<char>(bytes, bytes + size), type, flags};
            return LV2_STATE_SUCCESS;
        };
        return stateInterface()->save(handle, store, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    }

    LV2_State_Status restore(const State& state)
    {
        auto retrieve = [](LV2_State_Handle h, uint32_t key, std::size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
            const auto& stored = *static_cast<const State*>(h);
            const auto found = stored.find(key);
            if (found == stored.end())
                return nullptr;
            *size = found->second.bytes.size();
            *type = found->second.type;
            *flags = found->second.flags;
            return found->second.bytes.data();
        };
        return stateInterface()->restore(handle, retrieve, const_cast<State*>(&state), 0, nullptr);
    }

    // As a host without atom ports leaves it.
    void disconnectProgramName()
    {
        for (const Port& port : description().ports.at(d->URI)) {
            if (port.symbol == "program_name")
                d->connect_port(handle, port.index, nullptr);
        }
        nameConnected = false;
    }

    // Connected by address: change values in place, never assign the whole map.
    std::map<std::string, float> controls;
    // The program_name port's events so far, each "frame:text" (or "frame:?" for another type).
    std::vector<std::string> names;
    // Written by the plug-in through its peak ports, left then right.
    float meters[2] = {};
    // Counts the allocations made inside the plug-in's run calls.
    bool countRuns = false;

private:
    void takeNames(const LV2_Atom_Sequence& sequence)
    {
        if (sequence.atom.size == 0)
            return;
        EXPECT_EQ(sequence.atom.type, UridMap::map(map, LV2_ATOM__Sequence));
        EXPECT_LE(sequence.atom.size, sizeof nameBuffer - sizeof(LV2_Atom));
        LV2_ATOM_SEQUENCE_FOREACH(&sequence, event)
        {
            const bool text = event->body.type == UridMap::map(map, LV2_ATOM__String) && event->body.size > 0;
            const auto* bytes = static_cast<const char*>(LV2_ATOM_BODY_CONST(&event->body));
            names.push_back(std::to_string(event->time.frames) + ":" +
                            (text ? std::string(bytes, strnlen(bytes, event->body.size)) : "?"));
        }
    }

    const LV2_Descriptor* d;
    UridMap* map;
    alignas(LV2_Atom_Sequence) char nameBuffer[512] = {};
    bool nameConnected = true;
    LV2_Handle handle = nullptr;
    uint32_t outputCount;
    bool active = false;
    std::vector<float> in[2] = {std::vector<float>(kLongestCall), std::vector<float>(kLongestCall)};
    std::vector<float> out[4] = {std::vector<float>(kLongestCall), std::vector<float>(kLongestCall),
                                 std::vector<float>(kLongestCall), std::vector<float>(kLongestCall)};
};

bool allFinite(const Audio& audio)
{
    for (const auto& channel : audio.channels) {
        for (float s : channel) {
            if (!std::isfinite(s))
                return false;
        }
    }
    return true;
}

// Largest absolute sample, 0 for an empty channel. A NaN is passed over, since std::max keeps the
// old peak when the comparison fails, so this is no test for bad samples; allFinite is.
float peakOf(const std::vector<float>& channel)
{
    float peak = 0.0f;
    for (float s : channel)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST(BundleBinary, DescribesExactlyTheTwoPlugins)
{
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(0), nullptr);
    ASSERT_NE(bundle.descriptor(1), nullptr);
    EXPECT_STREQ(bundle.descriptor(0)->URI, "urn:sonavilla:lv2:stereo");
    EXPECT_STREQ(bundle.descriptor(1)->URI, "urn:sonavilla:lv2:surround");
    // A host counts upwards until it gets null, so this null is what ends the list.
    EXPECT_EQ(bundle.descriptor(2), nullptr);
}

TEST(BundleBinary, SurroundPluginFeedsTheRearPairAndTheMetersFollowTheFront)
{
    Bundle bundle;
    UridMap map;
    Instance surround(bundle.descriptor(1), &map, 4);
    ASSERT_TRUE(surround.valid());
    surround.controls["mix"] = 100.0f;
    surround.activate();
    const Audio output = surround.process(noiseBursts(48000, 0.5, 3));
    ASSERT_TRUE(allFinite(output));
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(peakOf(output.channels[c]), 0.01f) << "output " << c;
    // The last block's peaks, as the effect's meters read them.
    EXPECT_GE(surround.meters[0], 0.0f);
    Audio burst = noiseBursts(48000, 0.05, 4);
    surround.process(burst);
    EXPECT_GT(surround.meters[0], 0.0f);
    EXPECT_GT(surround.meters[1], 0.0f);
}

// An editor reads the ports a few times a second: each output's held peak is at least every
// block peak of the last half second, so a peak or a clip between two readings is never missed,
// and it falls once the loud part is over. The four-output plug-in holds its rear pair too.
TEST(BundleBinary, HeldPeaksStandForHalfASecondOnEveryOutput)
{
    Bundle bundle;
    UridMap map;
    const char* const held[] = {"held_peak_left", "held_peak_right", "held_peak_rear_left", "held_peak_rear_right"};
    for (const uint32_t outputs : {2u, 4u}) {
        Instance instance(bundle.descriptor(outputs == 4 ? 1 : 0), &map, outputs);
        ASSERT_TRUE(instance.valid());
        instance.controls["mix"] = 100.0f;
        instance.controls["time"] = 0.2f;
        instance.activate();
        // Noise for a tenth of a second (a clip on the front pair), then three seconds of silence.
        Audio block;
        block.sampleRate = int(kRate);
        block.channels.assign(2, std::vector<float>(kBlock));
        const Audio loud = noiseBursts(int(kRate), 0.1, 9);
        const uint32_t holdBlocks = uint32_t(0.5 * kRate) / kBlock;
        std::vector<std::vector<float>> blockPeaks(outputs);
        std::vector<float> lastHeld(outputs);
        for (uint32_t b = 0; b < uint32_t(3.1 * kRate) / kBlock; ++b) {
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kBlock; ++i) {
                    const std::size_t at = std::size_t(b) * kBlock + i;
                    block.channels[c][i] = at < loud.frames() ? 8.0f * loud.channels[c][at] : 0.0f;
                }
            const Audio out = instance.process(block);
            for (uint32_t c = 0; c < outputs; ++c) {
                blockPeaks[c].push_back(peakOf(out.channels[c]));
                const auto from = blockPeaks[c].end() - std::min<long>(holdBlocks, long(blockPeaks[c].size()));
                const float highest = *std::max_element(from, blockPeaks[c].end());
                lastHeld[c] = instance.controls[held[c]];
                ASSERT_GE(lastHeld[c], highest) << held[c] << " at block " << b;
            }
        }
        for (uint32_t c = 0; c < outputs; ++c) {
            const float highest = *std::max_element(blockPeaks[c].begin(), blockPeaks[c].end());
            EXPECT_GT(highest, 0.01f) << held[c];
            EXPECT_LT(lastHeld[c], 0.01f * highest) << held[c] << " fell";
        }
        EXPECT_GE(*std::max_element(blockPeaks[0].begin(), blockPeaks[0].end()), 1.0f) << "the clip it holds";
    }
}

// The host's log feature, keeping what it is told.
struct RecordingLog {
    std::vector<std::pair<LV2_URID, std::string>> lines;
    LV2_Log_Log feature{this, &RecordingLog::printfEntry, &RecordingLog::vprintfEntry};

    static int vprintfEntry(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
    {
        char text[512];
        const int length = std::vsnprintf(text, sizeof text, format, args);
        static_cast<RecordingLog*>(handle)->lines.emplace_back(type, text);
        return length;
    }
    static int printfEntry(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int length = vprintfEntry(handle, type, format, args);
        va_end(args);
        return length;
    }
};

// At a rate the effect has no engine for, both plug-ins pass the input through unchanged (the
// rear pair silent) and say so once through the host's log, when it offers one.
TEST(BundleBinary, AnUnusableRateIsLoggedAndTheInputPassesThrough)
{
    const struct {
        uint32_t descriptor;
        uint32_t outputs;
        double rate;
        bool offerLog;
        bool passesThrough;
    } rows[] = {
        {0, 2, 4000.0, true, true},   {1, 4, 4000.0, true, true},    {0, 2, 7999.0, true, true},
        {0, 2, 800000.0, true, true}, {0, 2, 1e6, false, true},      {0, 2, 8000.0, true, false},
        {0, 2, 48000.0, true, false}, {1, 4, 768000.0, true, false},
    };
    Bundle bundle;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.outputs) + " outputs at " + std::to_string(row.rate) + " Hz");
        UridMap map;
        RecordingLog log;
        LV2_Feature logFeature{LV2_LOG__log, &log.feature};
        Instance plugin(bundle.descriptor(row.descriptor), &map, row.outputs, row.rate,
                        row.offerLog ? &logFeature : nullptr);
        ASSERT_TRUE(plugin.valid());
        plugin.activate();
        Audio input = noiseBursts(48000, 0.02, 6);
        input.sampleRate = static_cast<int>(row.rate);
        const Audio output = plugin.process(input);
        ASSERT_TRUE(allFinite(output));
        EXPECT_EQ(output.channels[0] == input.channels[0] && output.channels[1] == input.channels[1],
                  row.passesThrough);
        if (row.passesThrough && row.outputs == 4) {
            EXPECT_EQ(peakOf(output.channels[2]) + peakOf(output.channels[3]), 0.0f);
        }
        if (row.passesThrough && row.offerLog) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].first, UridMap::map(&map, LV2_LOG__Error));
            EXPECT_NE(log.lines[0].second.find("passes its input through unchanged"), std::string::npos)
                << log.lines[0].second;
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

TEST(BundleBinary, StateSavedLoadedAndSavedAgainIsByteIdenticalAndSoundsTheSame)
{
    Bundle bundle;
    UridMap map;
    const std::map<std::string, float> edits = {{"mix", 55.0f},      {"time", 3.5f},       {"seed", 321.0f},
                                                {"predelay", 20.0f}, {"room_size", 90.0f}, {"gate_amount", 30.0f}};
    const Audio input = noiseBursts(48000, 1.5, 11);

    Instance original(bundle.descriptor(0), &map, 2);
    ASSERT_TRUE(original.valid());
    for (const auto& [symbol, value] : edits)
        original.controls[symbol] = value;
    original.activate();
    const Audio a = original.process(input);
    State saved;
    ASSERT_EQ(original.save(saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(saved.size(), 1u);
    const StoredValue& chunk = saved.begin()->second;
    EXPECT_EQ(chunk.type, UridMap::map(&map, LV2_ATOM__String));
    EXPECT_TRUE(chunk.flags & LV2_STATE_IS_PORTABLE);
    ASSERT_FALSE(chunk.bytes.empty());
    EXPECT_EQ(chunk.bytes.back(), '\0');
    // The bank with the edited current program: format 2, 64 programs, program 0 current.
    const std::string text(chunk.bytes.data());
    EXPECT_EQ(text.rfind("2\n64\n0\n0\n1\nDefault Program\n0.55\n", 0), 0u) << text.substr(0, 80);

    // A host restores the state and the ports it saved, as lilv does.
    Instance loaded(bundle.descriptor(0), &map, 2);
    ASSERT_TRUE(loaded.valid());
    for (const auto& [symbol, value] : original.controls)
        loaded.controls[symbol] = value; // in place: the ports point at these values
    ASSERT_EQ(loaded.restore(saved), LV2_STATE_SUCCESS);
    State savedAgain;
    ASSERT_EQ(loaded.save(savedAgain), LV2_STATE_SUCCESS);
    ASSERT_EQ(savedAgain.size(), 1u);
    EXPECT_EQ(savedAgain.begin()->second.bytes, chunk.bytes);

    // Both from a newly made engine: the restored instance plays what the original played.
    loaded.activate();
    const Audio b = loaded.process(input);
    EXPECT_GT(peakOf(a.channels[0]), 0.01f);
    EXPECT_EQ(a.channels, b.channels) << differenceDb(a, b) << " dB";
}

// A preset's port values cannot reach every stored value by typed entry; the program it carries
// in its state can, so a host that restores presets through the state interface plays the
// factory program exactly. "FX Karplus Strong" is one whose ports alone come only near.
TEST(BundleBinary, PresetStateLoadsTheFactoryProgramExactly)
{
    Bundle bundle;
    UridMap map;
    const Preset& preset = Instance::description().preset("FX Karplus Strong");
    ASSERT_EQ(preset.programChunk.rfind("1\nFX Karplus Strong\n0.6\n", 0), 0u) << preset.programChunk;
    ScratchDir dir("preset");
    const Audio input = noiseBursts(44100, 2.0, 42);
    writeAudio(dir.path() / "in.wav", input);
    const RunResult orv =
        run(quoted(orvhostPath().string()) + " render " + quoted(nativeLibrary().string()) + " " +
            quoted((dir.path() / "in.wav").string()) + " " + quoted((dir.path() / "out.wav").string()) +
            " --block 256 --quiet --tail 0 --program 'FX Karplus Strong' --set 'Full Quality In Export=0'");
    ASSERT_EQ(orv.exitCode, 0) << orv.err;
    const Audio expected = readAudio(dir.path() / "out.wav");

    auto render = [&](bool withState) {
        Instance instance(bundle.descriptor(0), &map, 2, input.sampleRate);
        // As lilv restores a preset: the state first, then the ports.
        if (withState) {
            State state;
            state[UridMap::map(&map, "urn:sonavilla:lv2:program-chunk")] =
                StoredValue{std::vector<char>(preset.programChunk.begin(), preset.programChunk.end() + 1),
                            UridMap::map(&map, LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
            EXPECT_EQ(instance.restore(state), LV2_STATE_SUCCESS);
            State bank;
            instance.save(bank);
            const std::string text(bank.begin()->second.bytes.data());
            // Into the current program, named as the preset; the other programs keep theirs.
            EXPECT_EQ(text.rfind("2\n64\n0\n0\n1\nFX Karplus Strong\n0.6\n", 0), 0u) << text.substr(0, 60);
            EXPECT_NE(text.find("\n1\nDrums Short Snare\n"), std::string::npos);
        }
        for (const auto& [symbol, value] : preset.values)
            instance.controls[symbol] = value;
        instance.activate();
        return instance.process(input);
    };
    const Audio restored = render(true);
    EXPECT_EQ(restored.channels, expected.channels) << differenceDb(expected, restored) << " dB";
    // The ports carry the rounder numbers a host shows, so they alone come only near.
    std::printf("FX Karplus Strong through its ports alone: %.1f dB from the factory program\n",
                differenceDb(expected, render(false)));
}

// The program port selects a program exactly, as the effect's own selection does, and the
// output port says which one is current; a restored session keeps the program its state holds,
// whatever the port says (a session saved before the port existed gives it its default).
TEST(BundleBinary, TheProgramPortSelectsAProgramExactlyAndARestoreKeepsItsOwn)
{
    Bundle bundle;
    UridMap map;
    constexpr float kKarplusStrong = 42.0f;
    ScratchDir dir("program");
    const Audio input = noiseBursts(44100, 1.0, 7);
    writeAudio(dir.path() / "in.wav", input);
    const RunResult orv = run(quoted(orvhostPath().string()) + " render " + quoted(nativeLibrary().string()) + " " +
                              quoted((dir.path() / "in.wav").string()) + " " +
                              quoted((dir.path() / "out.wav").string()) +
                              " --block 256 --quiet --tail 0 --program 'FX Karplus Strong'");
    ASSERT_EQ(orv.exitCode, 0) << orv.err;
    const Audio expected = readAudio(dir.path() / "out.wav");

    {
        // Asked for before the first activation: the program, not the ports' defaults, plays.
        Instance instance(bundle.descriptor(0), &map, 2, input.sampleRate);
        instance.controls["program"] = kKarplusStrong;
        instance.activate();
        const Audio output = instance.process(input);
        EXPECT_EQ(output.channels, expected.channels) << differenceDb(expected, output) << " dB";
        EXPECT_EQ(instance.controls["current_program"], kKarplusStrong);
    }
    State bank;
    {
        // Changed while running; out of range or fractional, the nearest program.
        Instance instance(bundle.descriptor(0), &map, 2, input.sampleRate);
        instance.activate();
        instance.process(input);
        EXPECT_EQ(instance.controls["current_program"], 0.0f);
        for (const auto& [port, current] : {std::pair{kKarplusStrong, kKarplusStrong},
                                            {5.4f, 5.0f},
                                            {99.0f, 63.0f},
                                            {-3.0f, 0.0f},
                                            {kKarplusStrong, kKarplusStrong}}) {
            instance.controls["program"] = port;
            instance.process(input);
            EXPECT_EQ(instance.controls["current_program"], current) << port;
        }
        ASSERT_EQ(instance.save(bank), LV2_STATE_SUCCESS);
    }
    {
        // Restored while the port says another program, as where a host sets the ports it saved
        // before the state, or a session from before the port gives it its default.
        Instance instance(bundle.descriptor(0), &map, 2, input.sampleRate);
        instance.controls["program"] = 7.0f;
        ASSERT_EQ(instance.restore(bank), LV2_STATE_SUCCESS);
        instance.activate();
        instance.process(input);
        EXPECT_EQ(instance.controls["current_program"], kKarplusStrong);
    }
}

// The program_name port tells the current program's name, which the number cannot: after a
// preset's or a session's state renamed the program, after a program change, and again every
// second for an editor opened later; a host without atom ports leaves it unconnected.
TEST(BundleBinary, TheProgramNamePortTellsTheNameAfterEveryRenameAndChange)
{
    Bundle bundle;
    UridMap map;
    const Preset& preset = Instance::description().preset("FX Karplus Strong");
    State presetState;
    presetState[UridMap::map(&map, "urn:sonavilla:lv2:program-chunk")] =
        StoredValue{std::vector<char>(preset.programChunk.begin(), preset.programChunk.end() + 1),
                    UridMap::map(&map, LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
    // A session's bank whose current program, the first, was renamed by the preset.
    State session;
    {
        Instance instance(bundle.descriptor(0), &map, 2);
        ASSERT_EQ(instance.restore(presetState), LV2_STATE_SUCCESS);
        ASSERT_EQ(instance.save(session), LV2_STATE_SUCCESS);
    }
    const Audio halfSecond = noiseBursts(48000, 0.5, 3);
    const Audio threeSeconds = noiseBursts(48000, 3.0, 3);
    for (uint32_t variant = 0; variant < 2; ++variant) {
        Instance instance(bundle.descriptor(variant), &map, variant == 0 ? 2 : 4);
        instance.activate();
        instance.process(halfSecond);
        EXPECT_EQ(instance.names, std::vector<std::string>{"0:Default Program"});
        // Repeated every second (48000 frames at 48 kHz): 256-frame blocks 188 and 376.
        instance.names.clear();
        instance.process(threeSeconds);
        EXPECT_EQ(instance.names, std::vector<std::string>(3, "0:Default Program"));

        const struct {
            const char* what;
            std::function<void()> change;
            const char* name;
        } cases[] = {
            {"preset into the current program", [&] { ASSERT_EQ(instance.restore(presetState), LV2_STATE_SUCCESS); },
             "0:FX Karplus Strong"},
            {"program port", [&] { instance.controls["program"] = 8.0f; }, "0:Room Background Vox"},
            {"session's bank", [&] { ASSERT_EQ(instance.restore(session), LV2_STATE_SUCCESS); }, "0:FX Karplus Strong"},
        };
        for (const auto& c : cases) {
            // Right after the change, and only once within the second.
            c.change();
            instance.names.clear();
            instance.process(halfSecond);
            EXPECT_EQ(instance.names, std::vector<std::string>{c.name}) << c.what << ", variant " << variant;
        }
    }
    {
        // Unconnected: the plug-in runs on and writes nowhere.
        Instance instance(bundle.descriptor(0), &map, 2);
        instance.disconnectProgramName();
        ASSERT_EQ(instance.restore(presetState), LV2_STATE_SUCCESS);
        instance.activate();
        EXPECT_TRUE(allFinite(instance.process(threeSeconds)));
        EXPECT_TRUE(instance.names.empty());
    }
}

// A host cuts its audio into calls as it likes (one frame while it automates, its period, what
// is left before a loop point); while the ports stay as they are, the output may not depend on it.
TEST(BundleBinary, OutputIsTheSameHoweverTheHostCutsTheAudio)
{
    Bundle bundle;
    UridMap map;
    // Bursts, then a silence long enough for the effect to fall asleep, then bursts again.
    Audio input = noiseBursts(48000, 0.5, 21);
    for (auto& channel : input.channels) {
        channel.resize(channel.size() + 48000 * 8, 0.0f);
        const Audio again = noiseBursts(48000, 0.5, 22);
        channel.insert(channel.end(), again.channels[0].begin(), again.channels[0].end());
    }
    struct Cut {
        const char* name;
        std::function<std::function<uint32_t()>()> make;
    };
    const Cut cuts[] = {
        {"1 frame", [] { return [] { return 1u; }; }},
        {"1000 frames", [] { return [] { return 1000u; }; }},
        {"4096 frames", [] { return [] { return 4096u; }; }},
        {"random 1-1500",
         [] {
             return [rng = std::mt19937(7)]() mutable { return std::uniform_int_distribution<uint32_t>(1, 1500)(rng); };
         }},
    };
    struct Render {
        const char* program;
        uint32_t variant;
        float freeWheeling;
    };
    for (const Render& r :
         {Render{"Default Program", 0, 0.0f}, Render{"Default Program", 1, 1.0f}, Render{"Hall Cathedral 1", 0, 1.0f},
          Render{"Hall Cathedral 1", 1, 0.0f}, Render{"Surr. Left Door Open", 1, 0.0f}}) {
        const uint32_t outputs = r.variant == 0 ? 2 : 4;
        const Preset& preset = Instance::description().preset(r.program);
        auto render = [&](const std::function<uint32_t()>& cut) {
            Instance instance(bundle.descriptor(r.variant), &map, outputs, input.sampleRate);
            for (const auto& [symbol, value] : preset.values)
                instance.controls[symbol] = value;
            instance.controls["freewheel"] = r.freeWheeling;
            instance.activate();
            return instance.process(input, cut);
        };
        const Audio reference = render([] { return 512u; });
        EXPECT_GT(peakOf(reference.channels[0]), 0.01f) << r.program;
        for (const Cut& cut : cuts) {
            const Audio other = render(cut.make());
            EXPECT_TRUE(reference.channels == other.channels)
                << r.program << ", " << outputs << " outputs, " << cut.name
                << " against 512: " << differenceDb(reference, other) << " dB";
        }
    }
}

// The stereo plug-in keeps the rear pair's controls, which saved sessions name, but they move
// nothing there, not even the stored program; on the surround plug-in they are typed in.
TEST(BundleBinary, RearPairControlsAreInertOnTheStereoPlugin)
{
    Bundle bundle;
    UridMap map;
    const Audio input = noiseBursts(48000, 0.1, 8);
    for (const char* symbol : {"surround_balance", "surround_distance", "surround_rotate"}) {
        for (uint32_t variant = 0; variant < 2; ++variant) {
            SCOPED_TRACE(std::string(symbol) + (variant == 0 ? " stereo" : " surround"));
            auto bankAfter = [&](bool moved) {
                Instance instance(bundle.descriptor(variant), &map, variant == 0 ? 2 : 4);
                if (moved)
                    instance.controls[symbol] = 100.0f - instance.controls[symbol] / 2;
                instance.activate();
                instance.process(input);
                State state;
                EXPECT_EQ(instance.save(state), LV2_STATE_SUCCESS);
                return state.begin()->second.bytes;
            };
            EXPECT_EQ(bankAfter(true) == bankAfter(false), variant == 0);
        }
    }
}

// State keys are mapped URIs, so an instance made without the map cannot save. The second instance
// has a map but is given the State that the failed save left empty, so its key is not found.
TEST(BundleBinary, StateNeedsTheHostsUridMap)
{
    Bundle bundle;
    Instance plain(bundle.descriptor(0), nullptr, 2);
    ASSERT_TRUE(plain.valid());
    State state;
    EXPECT_EQ(plain.save(state), LV2_STATE_ERR_NO_FEATURE);
    UridMap map;
    Instance mapped(bundle.descriptor(0), &map, 2);
    EXPECT_EQ(mapped.restore(state), LV2_STATE_ERR_NO_PROPERTY);
}

TEST(BundleBinary, RunAllocatesNothingWhilePortsAndTheProcessLevelChange)
{
    Bundle bundle;
    UridMap map;
    for (uint32_t variant = 0; variant < 2; ++variant) {
        Instance instance(bundle.descriptor(variant), &map, variant == 0 ? 2 : 4);
        ASSERT_TRUE(instance.valid());
        instance.activate();
        const Audio input = noiseBursts(48000, 0.02, 5);
        instance.process(input);
        const auto& ports = Instance::description().ports.at(bundle.descriptor(variant)->URI);
        allocations = 0;
        instance.countRuns = true;
        for (int round = 0; round < 40; ++round) {
            // Every parameter moves each round, across its range and beyond it, and the host
            // leaves and enters free-wheeling.
            for (const Port& port : ports) {
                if (!port.hasDefault)
                    continue;
                const float span = port.maximum - port.minimum;
                instance.controls[port.symbol] = port.minimum +
                                                 span * static_cast<float>((round * 7 + port.index) % 13) / 11.0f;
            }
            instance.controls["freewheel"] = static_cast<float>(round % 3 == 0);
            instance.controls["mix"] = round == 17 ? NAN : instance.controls["mix"];
            instance.process(input);
        }
        instance.countRuns = false;
        EXPECT_EQ(allocations.load(), 0) << bundle.descriptor(variant)->URI;
    }
}

} // namespace
