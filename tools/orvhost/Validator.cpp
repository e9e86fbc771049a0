/*
 * Exercises a plug-in library as a demanding host would and decides whether it passes. A seeded
 * random sequence of host actions runs once, then is replayed step for step so that the two output
 * hashes can be compared. After that, one effect is processed while a second thread changes its
 * state, and then tails, sleeps and onsets are checked for each program. Counts gather in plain
 * structs that runValidation prints and judges at the end. The audio-path probe is shared by the
 * runs, so it is reset before each one and read after it. Automation checks are a separate mode
 * that returns early.
 */
#include "tools/orvhost/Validator.h"

#include "host/EffectRecord.h"
#include "host/SpeakerArrangement.h"
#include "tools/orvhost/AudioPathProbe.h"
#include "tools/orvhost/AutomationSound.h"
#include "tools/orvhost/AutomationStress.h"
#include "tools/orvhost/AutomationTiming.h"
#include "tools/hostclient/HostedEffect.h"
#include "tools/hostclient/PluginModule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using EntryPoint = PluginMain;

// Size of the sequence's buffers, and therefore the upper bound for what blockSize may return.
constexpr int kMaxBlock = 8192;
// Buffers for four outputs are passed in stereo too, so an effect that writes the rear pair still
// has valid memory.
constexpr int kOutputs = 4;
constexpr float kOutputLimit = 100.0f; // +40 dBFS
constexpr int kTextBuffer = 256;
// Nonzero, so an untouched byte cannot pass for the end of a text.
constexpr char kCanary = '\x5a';

// What the host callback reports as its process level. Atomic because the effect may ask from
// whichever thread is calling it; otherCode and onsetEnergy change it.
std::atomic<int32_t> hostProcessLevelAnswer{1};

// Stands in for the host on behalf of the effects built here. Two questions get a real answer;
// everything else gets 0.
OrvWord ORV_CALLBACK validatorHost(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    switch (opcode) {
    case hostVersion:
        return 2400;
    case hostProcessLevel:
        return hostProcessLevelAnswer.load();
    default:
        return 0;
    }
}

// Counts of one run, with a running hash of its output. In the threaded run the changing thread
// writes threadedChanges and the processing thread writes the other fields it uses, so the two
// need no lock.
struct Figures {
    uint64_t steps = 0;
    uint64_t blocks = 0;
    uint64_t frames = 0;
    uint64_t samplesChecked = 0;
    uint64_t nonFinite = 0;
    uint64_t overLimit = 0;
    float peak = 0.0f;
    uint64_t parameterSets = 0;
    uint64_t hostileParameterSets = 0;
    uint64_t typedTexts = 0;
    uint64_t textQueries = 0;
    uint64_t textOverruns = 0;
    uint64_t programChanges = 0;
    uint64_t renames = 0;
    uint64_t roundTrips = 0;
    uint64_t roundTripMismatches = 0;
    uint64_t garbageChunks = 0;
    uint64_t rateChanges = 0;
    uint64_t speakerChanges = 0;
    uint64_t otherCodes = 0;
    uint64_t threadedBlocks = 0;
    uint64_t threadedChanges = 0;
    int largestBlock = 0;
    // Starts beyond any rate in use, so the first activation sets it; highestRate starts at 0 for
    // the same reason.
    float lowestRate = 1e9f;
    float highestRate = 0.0f;
    uint64_t hash = 1469598103934665603ull;

    // Folds bytes into the hash one at a time. The multiplication after each exclusive-or makes
    // their order matter, so the same samples in another sequence give another hash.
    void mix(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            hash ^= p[i];
            hash *= 1099511628211ull;
        }
    }
};

// An effect of the library under test, answered by the validator's host.
class Effect : public HostedEffect {
public:
    explicit Effect(EntryPoint entry) : HostedEffect(entry, &validatorHost) {}
};

// Shows the first line where a chunk read back differs from what was written.
void reportMismatch(const std::string& written, const std::string& readBack)
{
    std::size_t line = 1, at = 0;
    // If one text is a prefix of the other, the walk ends at the shorter one's end and that line
    // is shown.
    while (at < written.size() && at < readBack.size() && written[at] == readBack[at]) {
        if (written[at] == '\n')
            ++line;
        ++at;
    }
    auto lineAt = [](const std::string& text, std::size_t position) {
        // Searches from one before the position, because the difference may sit on the newline
        // that ends the line. Position 0 has nothing before it and starts at 0.
        const std::size_t start = text.rfind('\n', position ? position - 1 : 0);
        const std::size_t from = start == std::string::npos || position == 0 ? 0 : start + 1;
        return text.substr(from, text.find('\n', from) - from);
    };
    std::fprintf(stderr, "orvhost: chunk round trip differs at line %zu: wrote \"%s\", read back \"%s\"\n", line,
                 lineAt(written, at).c_str(), lineAt(readBack, at).c_str());
}

// Carries out random host actions on one effect that lives through the whole sequence, so each
// action meets the state left by those before it. The choices come from a single generator;
// adding, removing or reordering a draw therefore changes everything after it for a given seed.
class Sequence {
public:
    Sequence(EntryPoint entryPoint, uint32_t seed, Figures& figures)
        : entry(entryPoint), random(seed), fig(figures), effect(entryPoint)
    {
        for (auto& channel : inputs)
            channel.assign(kMaxBlock, 0.0f);
        for (auto& channel : outputs)
            channel.assign(kMaxBlock, 0.0f);
        // Gives the effect a rate and block size before the first step, since that step may
        // already process audio.
        activate(44100.0f, 512);
    }

    bool valid() const { return static_cast<bool>(effect); }

    void step()
    {
        // Counted before the action, so notes in the history carry the number of the step they
        // belong to, starting at 1.
        ++fig.steps;
        // The limits are cumulative percentages: 40 % of the steps process audio, 18 % set a
        // parameter, and a roll of 60 types a text. The remaining 8 % go to otherCode.
        const int roll = pick(0, 99);
        if (roll < 40)
            processBlock();
        else if (roll < 58)
            setParameter();
        else if (roll < 63)
            typeText();
        else if (roll < 68)
            queryTexts();
        else if (roll < 73)
            selectProgram();
        else if (roll < 75)
            renameProgram();
        else if (roll < 81)
            roundTrip();
        else if (roll < 85)
            garbageChunk();
        else if (roll < 88)
            changeRate();
        else if (roll < 92)
            changeSpeakers();
        else
            otherCode();
    }

private:
    // Both ends are included, so pick(0, 3) == 0 is true one time in four.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }

    // Switches the effect off, sets rate and block size, then switches it on again, so the new
    // values arrive while it is inactive. The block size given here does not limit processBlock,
    // which draws its lengths independently up to kMaxBlock.
    void activate(float rate, int block)
    {
        effect.dispatch(opActivate, 0, 0);
        effect.dispatch(opSampleRate, 0, 0, nullptr, rate);
        effect.dispatch(opBlockSize, 0, block);
        effect.dispatch(opActivate, 0, 1);
        currentRate = rate;
        fig.lowestRate = std::min(fig.lowestRate, rate);
        fig.highestRate = std::max(fig.highestRate, rate);
    }

    // Most blocks have ordinary irregular lengths. One draw in ten gives 0, 1 or 2 frames, so
    // empty blocks occur, and another gives the full buffer.
    int blockSize()
    {
        switch (pick(0, 9)) {
        case 0:
            return pick(0, 2);
        case 1:
            return kMaxBlock;
        case 2:
            return pick(1, kMaxBlock);
        case 3:
            return 64;
        default:
            return pick(1, 600);
        }
    }

    // Fills both inputs with one kind of signal for the whole block: noise, a sine in opposite
    // polarity on the two channels, clicks, silence, a full-scale alternation at half the sample
    // rate, or hostile values.
    void fillInput(int frames)
    {
        const int kind = pick(0, 5);
        // In cycles per sample. The divisor is fixed whatever the current rate, so the highest
        // value is about 0.41 and stays below the limit of 0.5.
        const float frequency = uniform(20.0f, 18000.0f) / 44100.0f;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                float sample = 0.0f;
                switch (kind) {
                case 0:
                    sample = uniform(-1.0f, 1.0f);
                    break;
                case 1:
                    sample = std::sin(6.2831853f * frequency * static_cast<float>(phase + i)) * (c ? -1.0f : 1.0f);
                    break;
                case 2:
                    // The count restarts with each block, so a click lands on the very first frame
                    // and then on every 997th.
                    sample = (i % 997 == 0) ? 1.0f : 0.0f;
                    break;
                case 3:
                    sample = 0.0f;
                    break;
                case 4:
                    sample = (i & 1) ? 1.0f : -1.0f;
                    break;
                default: {
                    // Hostile input: non-finite and denormal samples among full-scale noise.
                    const int what = pick(0, 9);
                    sample = what == 0   ? std::numeric_limits<float>::quiet_NaN()
                             : what == 1 ? std::numeric_limits<float>::infinity()
                             : what == 2 ? -std::numeric_limits<float>::infinity()
                             : what == 3 ? 1e-42f
                                         : uniform(-1.0f, 1.0f);
                }
                }
                inputs[c][i] = sample;
            }
        }
        // Advances for all kinds of signal, so a later sine takes its phase from the total frames
        // played.
        phase += frames;
    }

    // Sends one block through the effect in either processing mode, then checks and hashes what
    // came out.
    void processBlock()
    {
        const int frames = blockSize();
        fillInput(frames);
        const bool accumulate = pick(0, 3) == 0;
        note("process " + std::to_string(frames) + (accumulate ? " accumulate" : " overwrite"));
        // When overwriting, 12345 lies far above the output limit, so a sample the effect fails to
        // write is reported as runaway. When accumulating, the buffer holds ordinary audio for the
        // effect to add to.
        for (auto& channel : outputs)
            for (int i = 0; i < frames; ++i)
                channel[i] = accumulate ? uniform(-1.0f, 1.0f) : 12345.0f;
        float* in[2] = {inputs[0].data(), inputs[1].data()};
        float* out[kOutputs] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
        // The bracket encloses the effect's call alone. The strings and containers used around it
        // allocate memory and would otherwise be counted against the effect.
        enterAudioPath();
        if (accumulate)
            effect.processAdding(in, out, frames);
        else
            effect.processReplacing(in, out, frames);
        leaveAudioPath();
        ++fig.blocks;
        fig.frames += static_cast<uint64_t>(frames);
        fig.largestBlock = std::max(fig.largestBlock, frames);
        // The effect writes two outputs in stereo and four in surround; check what it wrote.
        const int written = surround ? 4 : 2;
        for (int c = 0; c < written; ++c) {
            for (int i = 0; i < frames; ++i) {
                const float sample = outputs[c][i];
                ++fig.samplesChecked;
                // Tested before the limit, because a comparison with NaN is false and would let it
                // through to the peak.
                if (!std::isfinite(sample)) {
                    ++fig.nonFinite;
                    reportFirstFailure("non-finite", c, i, sample);
                } else if (std::fabs(sample) >= kOutputLimit) {
                    ++fig.overLimit;
                    reportFirstFailure("runaway", c, i, sample);
                } else {
                    fig.peak = std::max(fig.peak, std::fabs(sample));
                }
            }
            // Hashes the block sample for sample, failed values included, so the replay has to
            // match bit for bit.
            fig.mix(outputs[c].data(), sizeof(float) * static_cast<std::size_t>(frames));
        }
    }

    // Values a host should not send: non-finite ones, ones beyond either end of 0 to 1, a
    // denormal, and magnitudes so large that squaring them overflows a float.
    float hostileValue()
    {
        switch (pick(0, 6)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return uniform(-3.0f, 0.0f);
        case 4:
            return uniform(1.0f, 4.0f);
        case 5:
            return 1e-40f;
        default:
            return pick(0, 1) ? 1e30f : -1e30f;
        }
    }

    void setParameter()
    {
        // One value in five is hostile; the rest lie between 0 and 1.
        const bool hostile = pick(0, 4) == 0;
        const float value = hostile ? hostileValue() : uniform(0.0f, 1.0f);
        const int index = pick(0, 23);
        effect.setParameterValue(index, value);
        note("set " + std::to_string(index) + " = " + std::to_string(value));
        ++fig.parameterSets;
        if (hostile)
            ++fig.hostileParameterSets;
    }

    // Two thirds of the texts come from the list of awkward numbers and words, the rest are random
    // bytes. Zero is not drawn, since it would end the text early.
    std::string randomText(int maxLength)
    {
        static const char* const kTexts[] = {"nan",    "inf",   "-inf", "1e30",  "-1e30",
                                             "50",     "0",     "100",  "on",    "off",
                                             "Off",    "ON",    "yes",  "1",     "0.5",
                                             "  12  ", "-",     "",     "1e-40", "99999999999999999999",
                                             "0x10",   "3.5 s", "<C>"};
        if (pick(0, 2))
            return kTexts[pick(0, static_cast<int>(std::size(kTexts)) - 1)];
        std::string text;
        const int length = pick(0, maxLength);
        for (int i = 0; i < length; ++i)
            text.push_back(static_cast<char>(pick(1, 255)));
        return text;
    }

    void typeText()
    {
        std::string text = randomText(200);
        // The call takes a writable, zero-terminated buffer, so the text is copied and given its
        // terminator.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        const int index = pick(0, 23);
        effect.dispatch(opParameterFromText, index, 0, buffer.data());
        // Reads the parameter back for the history, so a later failure shows what the effect made
        // of the text.
        note("type " + std::to_string(index) + " \"" + text.substr(0, 20) + "\" -> " +
             std::to_string(effect.parameterValue(index)));
        ++fig.typedTexts;
    }

    // Asks for several texts and checks how much of the buffer was touched. The whole buffer is
    // marked beforehand, so an answer must bring its own terminator within 64 bytes, and a query
    // that writes nothing counts as an overrun too.
    void queryTexts()
    {
        const int32_t index = pick(0, 23);
        for (int32_t code : {opParameterText, opParameterUnit, opParameterTitle, opProgramName}) {
            char text[kTextBuffer + 16];
            std::memset(text, kCanary, sizeof text);
            effect.dispatch(code, index, 0, text);
            ++fig.textQueries;
            // strnlen stops at the nominal size, so a missing terminator cannot lead the check out
            // of the array. The second test looks at the first byte beyond that size.
            if (strnlen(text, kTextBuffer) >= 64 || text[kTextBuffer] != kCanary)
                ++fig.textOverruns;
            fig.mix(text, strnlen(text, kTextBuffer));
        }
        char name[kTextBuffer];
        // Includes negative program numbers. The name is neither checked nor hashed; the call just
        // has to return.
        effect.dispatch(opProgramNameAt, pick(-2, 66), 0, name);
    }

    void selectProgram()
    {
        // Negative numbers are among the draws, so the effect has to cope with a program that does
        // not exist.
        const int program = pick(-3, 67);
        effect.dispatch(opSelectProgram, 0, program);
        note("program " + std::to_string(program));
        ++fig.programChanges;
    }

    void renameProgram()
    {
        std::string name = randomText(60);
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        effect.dispatch(opRenameProgram, 0, 0, buffer.data());
        ++fig.renames;
    }

    // Saves the state, loads it into a new effect and back into this one, and expects the same
    // text from both. The saved text also enters the hash, so the replay compares parameter state
    // as well as sound.
    void roundTrip()
    {
        const bool bank = pick(0, 1) == 0;
        const std::string saved = effect.savedText(bank);
        fig.mix(saved.data(), saved.size());
        // A fresh effect given the chunk must write it back exactly; so must this effect.
        Effect fresh(entry);
        // The zero is appended here because the chunk is handed over as terminated text;
        // garbageChunk leaves it out on purpose.
        fresh.loadChunk(saved + '\0', bank);
        effect.loadChunk(saved + '\0', bank);
        note(std::string("round trip ") + (bank ? "bank" : "program"));
        ++fig.roundTrips;
        const std::string again = fresh.savedText(bank);
        if (again != saved || effect.savedText(bank) != saved) {
            // Each mismatch is counted, but the differing line is printed for the first one alone.
            if (fig.roundTripMismatches++ == 0)
                reportMismatch(saved, again);
        }
    }

    // Loads damaged data, either part of a real chunk or a string of random bytes. Whether the
    // source was a bank is drawn separately from how it is loaded, so a program chunk may arrive
    // as a bank. No result is checked here; harm shows up in later output or round trips.
    void garbageChunk()
    {
        const bool bank = pick(0, 1) == 0;
        std::string bytes;
        if (pick(0, 1)) {
            // A valid chunk cut short, with no terminating zero.
            const std::string whole = effect.savedText(pick(0, 1) == 0);
            // The cut may fall anywhere from 0 to the full length, so empty and complete chunks
            // occur as well.
            bytes = whole.substr(0, static_cast<std::size_t>(pick(0, static_cast<int>(whole.size()))));
        } else {
            const int length = pick(0, 3000);
            for (int i = 0; i < length; ++i)
                bytes.push_back(pick(0, 3) ? static_cast<char>(pick(0, 255)) : "0123456789\n -.e"[pick(0, 15)]);
        }
        effect.loadChunk(bytes, bank);
        note(std::string("garbage ") + (bank ? "bank" : "program") + " chunk of " + std::to_string(bytes.size()) +
             " bytes");
        ++fig.garbageChunks;
    }

    void changeRate()
    {
        static const float kRates[] = {8000,  11025, 16000, 22050,  32000,  44100,
                                       48000, 88200, 96000, 176400, 192000, 384000};
        // Three times in four a rate from the list, otherwise any value between its extremes,
        // which is rarely a whole number.
        const float rate = pick(0, 3) ? kRates[pick(0, static_cast<int>(std::size(kRates)) - 1)]
                                      : uniform(8000, 384000);
        activate(rate, pick(1, kMaxBlock));
        note("rate " + std::to_string(rate));
        ++fig.rateChanges;
    }

    // Proposes a speaker layout and then asks the effect which one it has, since a proposal may be
    // refused.
    void changeSpeakers()
    {
        static const int32_t kTypes[] = {0, 1, 2, 7, 8, 9, 10, 11, 12, -1, -2, 30};
        SpeakerArrangement input{};
        SpeakerArrangement output{};
        input.arrangementType = pick(0, 3) ? 1 : kTypes[pick(0, static_cast<int>(std::size(kTypes)) - 1)];
        input.channelCount = 2;
        output.arrangementType = kTypes[pick(0, static_cast<int>(std::size(kTypes)) - 1)];
        // Type 1 goes with two channels; the other types are offered with four.
        output.channelCount = output.arrangementType == 1 ? 2 : 4;
        effect.dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output);
        SpeakerArrangement* in = nullptr;
        SpeakerArrangement* out = nullptr;
        // Taken from the effect's answer and left as it was if there is none. processBlock relies
        // on it for how many outputs to check: a wrong "four" would find the 12345 filler in rear
        // outputs that were not written.
        if (effect.dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&in), &out) && out)
            surround = out->channelCount == 4;
        note("speakers " + std::to_string(output.arrangementType) + (surround ? " (four)" : " (two)"));
        ++fig.speakerChanges;
    }

    // Sends less common codes with random small arguments and a zeroed buffer of 1024 bytes. The
    // answers are ignored; the effect has to survive and keep its later output finite.
    void otherCode()
    {
        // Codes that take no addresses in their value argument, with a valid scratch buffer.
        static const int32_t kCodes[] = {opCurrentProgram,
                                         opLevel,
                                         opIdentify,
                                         opCategory,
                                         opVendorVersion,
                                         opVendorSpecific,
                                         opCapability,
                                         opInterfaceVersion,
                                         opReserved26,
                                         opReserved28,
                                         opReserved30,
                                         opReserved57,
                                         opReserved63,
                                         opBlockSizeAndRate,
                                         opInputPinInfo,
                                         opOutputPinInfo,
                                         opEffectName,
                                         opVendorName,
                                         opProductName,
                                         opProcessStart,
                                         opProcessStop,
                                         opReserved73,
                                         77,
                                         90,
                                         200};
        const int32_t code = kCodes[pick(0, static_cast<int>(std::size(kCodes)) - 1)];
        char scratch[1024];
        std::memset(scratch, 0, sizeof scratch);
        if (code == opCapability)
            std::strcpy(scratch, pick(0, 1) ? "plugAsSend" : "2in4out");
        // Changes what the host callback says from now on, not just for this call, so later blocks
        // run under either answer.
        hostProcessLevelAnswer = pick(0, 1) ? 4 : 1;
        const float opt = code == opBlockSizeAndRate ? uniform(8000, 192000) : uniform(-2, 2);
        effect.dispatch(code, pick(-1, 5), pick(0, 4096), scratch, opt);
        note("code " + std::to_string(code));
        ++fig.otherCodes;
    }

    // The latest actions, shown when a check fails first, so a failure can be reproduced.
    void note(const std::string& action)
    {
        // Keeps the latest 40 actions and drops the oldest, so the report stays short however long
        // the run.
        history.push_back(std::to_string(fig.steps) + ": " + action);
        if (history.size() > 40)
            history.pop_front();
    }
    // Prints once per sequence, since one bad sample is usually followed by many more. It shows
    // the recent actions, the rate, the layout and the current program's chunk.
    void reportFirstFailure(const char* what, int channel, int frame, float sample)
    {
        if (reported)
            return;
        reported = true;
        std::fprintf(stderr, "orvhost: first %s output (%g) on channel %d, frame %d, after:\n", what,
                     static_cast<double>(sample), channel, frame);
        for (const std::string& line : history)
            std::fprintf(stderr, "  %s\n", line.c_str());
        std::fprintf(stderr, "orvhost: at %g Hz with %s outputs, the current program's chunk:\n%s\n",
                     static_cast<double>(currentRate), surround ? "four" : "two", effect.savedText(false).c_str());
        // With this environment variable set, the whole bank is also written to the path it names.
        // If the file cannot be opened, the dump is skipped without a message.
        if (const char* path = std::getenv("ORVHOST_VALIDATE_DUMP")) {
            if (FILE* dump = std::fopen(path, "wb")) {
                const std::string bank = effect.savedText(true);
                std::fwrite(bank.data(), 1, bank.size(), dump);
                std::fclose(dump);
            }
        }
    }

    EntryPoint entry;
    // The one source of randomness in the sequence. The engine's numbers are fixed by the C++
    // standard but the distributions built on it are not, so a seed repeats a run with the same
    // standard library.
    std::mt19937 random;
    // Refers to the caller's struct, which must outlive the sequence and is read once it has
    // ended.
    Figures& fig;
    Effect effect;
    std::deque<std::string> history;
    bool reported = false;
    float currentRate = 44100.0f;
    std::vector<float> inputs[2];
    std::vector<float> outputs[kOutputs];
    // Frames played so far, which keeps the sine's phase moving on from block to block.
    long phase = 0;
    // Whether the effect last reported four outputs; a new effect is taken to be in stereo.
    bool surround = false;
};

// One effect processed on this thread while a second thread changes parameters, programs and
// chunks; returns the audio-path counts of the processing thread.
void runThreaded(EntryPoint entry, uint32_t seed, double seconds, Figures& fig)
{
    Effect effect(entry);
    effect.dispatch(opSampleRate, 0, 0, nullptr, 48000.0f);
    effect.dispatch(opBlockSize, 0, 256);
    effect.dispatch(opActivate, 0, 1);
    // Saved before the second thread starts, so the chunk it keeps loading is a settled state.
    const std::string bank = effect.savedText(true);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // A generator of its own, because sharing one between threads would be a data race. The
        // changed seed keeps its numbers apart from those of the noise.
        std::mt19937 random(seed ^ 0x9e3779b9u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!stop.load()) {
            // Six draws in eight set a parameter, one selects a program and one loads the whole
            // bank.
            switch (random() % 8) {
            case 0:
                effect.dispatch(opSelectProgram, 0, static_cast<OrvWord>(random() % 64));
                break;
            case 1:
                effect.loadChunk(bank + '\0', true);
                break;
            default:
                effect.setParameterValue(static_cast<int32_t>(random() % 24), unit(random));
            }
            // A plain counter is enough: no other thread reads it until after the join.
            ++fig.threadedChanges;
        }
    });
    std::vector<float> in[2], out[kOutputs];
    for (auto& c : in)
        c.assign(256, 0.0f);
    for (auto& c : out)
        c.assign(256, 0.0f);
    std::mt19937 noise(seed);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[kOutputs] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The clock is read between blocks, so the run lasts at least the given time.
    while (Clock::now() < end) {
        for (auto& c : in)
            for (float& s : c)
                s = full(noise);
        // Only the processing call is bracketed, so the cost of filling the input with noise is
        // not counted.
        enterAudioPath();
        effect.processReplacing(ins, outs, 256);
        leaveAudioPath();
        ++fig.threadedBlocks;
        // No speaker arrangement was set here, so the front pair is checked. The samples are not
        // hashed, since the timing of the two threads differs from run to run.
        for (int c = 0; c < 2; ++c)
            for (float s : out[c]) {
                ++fig.samplesChecked;
                if (!std::isfinite(s))
                    ++fig.nonFinite;
                else if (std::fabs(s) >= kOutputLimit)
                    ++fig.overLimit;
                else
                    fig.peak = std::max(fig.peak, std::fabs(s));
            }
    }
    stop = true;
    // Must come before the function returns: the thread uses the effect, the bank and the stop
    // flag, which are locals of this function.
    changer.join();
}

// The reverb an impulse gets at the very first sample after a resume, or
// after the start of an export (which may raise Efficiency/Cpu and so change
// the layout), against what one gets a second later: wet energy over the
// 250 ms after each, per program.
struct OnsetCheck {
    int programs = 0;
    int compared = 0;
    double worstDb = 0.0;
    // -1 until something has been compared, which lets even a perfect 0 dB be recorded as the
    // first result.
    int worstProgram = -1;
    bool worstExport = false;
};

// Half a decibel allows the two energies to differ by about 12 %.
constexpr double kOnsetToleranceDb = 0.5;

// Measures the energy an impulse produces in the 250 ms after it, with `lead` frames of silence
// played first. Each call builds a new effect, so nothing from an earlier measurement can ring on.
double onsetEnergy(EntryPoint entry, int32_t program, bool exportRun, int lead)
{
    constexpr int kRate = 44100;
    constexpr int kWindow = kRate / 4;
    constexpr int kBlock = 512;
    // Set before the effect exists, so any query during its construction or resume gets the level
    // meant for this run.
    hostProcessLevelAnswer.store(exportRun ? kProcessLevelOffline : 1);
    double sum = 0.0;
    {
        Effect effect(entry);
        if (!effect)
            return 0.0;
        effect.setSampleRate(static_cast<float>(kRate));
        effect.dispatch(opSelectProgram, 0, program);
        effect.setParameterValue(0, 1.0f); // wet only
        effect.resume();
        effect.dispatch(opProcessStart);
        std::vector<float> inL(kBlock), inR(kBlock), out[kOutputs];
        for (auto& o : out)
            o.assign(kBlock, 0.0f);
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[kOutputs] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        // Plays whole blocks until the window is covered. With a lead of 44100 the impulse falls
        // on frame 68 of the block that starts at 44032.
        for (int at = 0; at < lead + kWindow; at += kBlock) {
            std::fill(inL.begin(), inL.end(), 0.0f);
            std::fill(inR.begin(), inR.end(), 0.0f);
            if (lead >= at && lead < at + kBlock)
                inL[static_cast<size_t>(lead - at)] = inR[static_cast<size_t>(lead - at)] = 1.0f;
            effect.processReplacing(ins, outs, kBlock);
            for (int i = 0; i < kBlock; ++i) {
                // The last block may reach past the window, so frames are tested one by one; front
                // left and right are added together.
                if (at + i >= lead && at + i < lead + kWindow)
                    sum += static_cast<double>(out[0][i]) * out[0][i] + static_cast<double>(out[1][i]) * out[1][i];
            }
        }
        effect.dispatch(opProcessStop);
    }
    // Restored after the inner scope has ended and the effect is gone, so the offline answer does
    // not leak into later checks.
    hostProcessLevelAnswer.store(1);
    return sum;
}

// Compares, for each program, an impulse at the first frame with one a second later, once as a
// plain resume and once as an export. The difference furthest from 0 dB in either direction is
// kept with its program.
OnsetCheck checkOnsets(EntryPoint entry)
{
    OnsetCheck check;
    {
        const Effect probe(entry);
        if (!probe)
            return check;
        check.programs = probe.record()->programCount;
    }
    for (int32_t program = 0; program < check.programs; ++program) {
        for (bool exportRun : {false, true}) {
            const double first = onsetEnergy(entry, program, exportRun, 0);
            const double later = onsetEnergy(entry, program, exportRun, 44100);
            // Hold, for one, lets nothing in: nothing to compare.
            if (!(later > 1e-12))
                continue;
            ++check.compared;
            // The lower bound keeps the logarithm finite when the first impulse gives no reverb at
            // all, which then shows as a large negative figure.
            const double db = 10.0 * std::log10(std::max(first, 1e-30) / later);
            // Judged by magnitude but stored with its sign, so the printed figure tells whether
            // the early impulse got too little reverb or too much.
            if (std::fabs(db) > std::fabs(check.worstDb) || check.worstProgram < 0) {
                check.worstDb = db;
                check.worstProgram = program;
                check.worstExport = exportRun;
            }
        }
    }
    return check;
}

// For amplitudes, hence the factor 20; silence gives a finite -400 so that maxima and printing
// still work.
double dbfs(float linear)
{
    return linear > 0.0f ? 20.0 * std::log10(linear) : -400.0;
}

// ---- Tails and sleeps: host sequences with a known right answer, for every program ----

constexpr float kTailRate = 44100.0f;
constexpr int kTailBlock = 512;
// A tail that has run its course ends near -60 dB below its peak; one cut short ends far louder
// (about -30 dB). Judged by the loudest sample of the last 64 frames that sounded, which in the
// sparse echoes of a two-tap delay or a gated tail sits a few dB above the decay's average.
constexpr double kTailEndLimitDb = -50.0;
// About 1.5 ms at the test rate.
constexpr std::size_t kTailEndWindowFrames = 64;
// A channel that carries less than this share of the loudest one's peak is not judged.
constexpr float kTailChannelShare = 1e-4f;
// After a sleep the next input wakes the engine with a sample too small to be heard
// (-160 dBFS); anything above this before the lines' delay is up came from before the sleep.
constexpr float kWakeSample = 1e-8f;
// -120 dBFS, a hundred times the wake-up sample, so the sample's own way through the engine stays
// below it.
constexpr float kReplayLimit = 1e-6f;

// Results over all programs. Cut and sounding tails are counted per output, replays per program.
struct TailFigures {
    int programs = 0;
    int tailsCut = 0;
    int notAsleep = 0;
    int replays = 0;
    // The end level closest to its peak so far; -400 lets the first judged channel replace it.
    double worstEndDb = -400.0;
    float worstReplay = 0.0f;
    std::string firstFailure;

    // Keeps the first message alone; later failures still show in the counts.
    void fail(const std::string& what)
    {
        if (firstFailure.empty())
            firstFailure = what;
    }
};

// Plays input (silence where null) through all four outputs and appends what comes out.
void playFour(const Effect& effect, const std::vector<float>* left, const std::vector<float>* right, std::size_t frames,
              std::vector<float> (&out)[kOutputs])
{
    std::vector<float> zeros(kTailBlock, 0.0f), in[2] = {zeros, zeros}, block[kOutputs];
    for (auto& c : block)
        c.assign(kTailBlock, 0.0f);
    // Output is appended, so successive calls form one continuous recording until the caller
    // clears it. Inputs that are given must hold at least `frames` samples.
    for (std::size_t at = 0; at < frames; at += kTailBlock) {
        const int n = static_cast<int>(std::min<std::size_t>(kTailBlock, frames - at));
        for (int i = 0; i < n; ++i) {
            in[0][i] = left ? (*left)[at + i] : 0.0f;
            in[1][i] = right ? (*right)[at + i] : 0.0f;
        }
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[kOutputs] = {block[0].data(), block[1].data(), block[2].data(), block[3].data()};
        effect.processReplacing(ins, outs, n);
        // The final block may be shorter than the buffer; what lies beyond n is left from the
        // block before and is not copied.
        for (int c = 0; c < kOutputs; ++c)
            out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + n);
    }
}

// How long silence may last before the engine sleeps: the documented scales of Time (100 ms
// to 20 s), the multipliers (0.1 to 4) and Pre-delay (up to 500 ms), as an upper bound.
double longestTailSeconds(const Effect& effect)
{
    const auto unit = [&](int32_t index) { return std::clamp(effect.parameterValue(index), 0.0f, 1.0f); };
    // At 0 this gives 100 ms, at 0.5 about 1.4 s and at 1 the full 20 s.
    const double timeMs = 100.0 * std::pow(200.0, unit(1));
    // At least 1, so multipliers that shorten the decay do not shorten the bound. At its extreme
    // the whole comes to 500 ms plus 20 s times 4, or 80.5 s.
    const double mult = std::max({1.0, 0.1 * std::pow(40.0, unit(3)), 0.1 * std::pow(40.0, unit(5))});
    return (500.0 + timeMs * mult) * 0.001;
}

// Each program with four outputs and its whole pre-delay, at its maximum, on the rear pair
// (the pair whose line is then the longer): a burst, then silence until the engine has slept.
// Every output's tail must end quietly. Then, still asleep, the pre-delay is shared out
// evenly, and a wake-up too small to be heard must find nothing of the old tail in the lines.
void checkProgramTailAndSleep(EntryPoint entry, int32_t program, TailFigures& fig)
{
    Effect effect(entry);
    if (!effect)
        return;
    // The program comes first, so that the two parameter values set afterwards replace its own.
    // Rate and block size follow while the effect is still inactive.
    effect.dispatch(opSelectProgram, 0, program);
    effect.setSpeakers(kArrangementQuad);
    effect.setParameterValue(9, 1.0f);
    effect.setParameterValue(21, 0.0f);
    effect.dispatch(opSampleRate, 0, 0, nullptr, kTailRate);
    effect.dispatch(opBlockSize, 0, kTailBlock);
    effect.dispatch(opActivate, 0, 1);
    ++fig.programs;
    const std::string name = "program " + std::to_string(program);

    const auto burstFrames = static_cast<std::size_t>(0.2 * kTailRate);
    // Seeded by the program number, so a failing program gets the same burst on each run.
    std::mt19937 random(static_cast<uint32_t>(program) + 1);
    std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
    std::vector<float> left(burstFrames), right(burstFrames);
    for (std::size_t i = 0; i < burstFrames; ++i) {
        left[i] = draw(random);
        right[i] = draw(random);
    }
    std::vector<float> out[kOutputs];
    playFour(effect, &left, &right, burstFrames, out);
    // Adds 5 % and 0.3 s to the bound. For a bound of 1.91 s the silence lasts about 2.3 s, which
    // leaves room for the stretch of zeros looked for below.
    const double silenceSeconds = longestTailSeconds(effect) * 1.05 + 0.3;
    playFour(effect, nullptr, nullptr, static_cast<std::size_t>(silenceSeconds * kTailRate), out);

    float loudest = 0.0f;
    for (const auto& channel : out)
        for (float x : channel)
            loudest = std::max(loudest, std::fabs(x));
    const std::size_t window = kTailEndWindowFrames;
    // The output must end with a tenth of a second, 4410 frames, of exact zeros to count as
    // asleep.
    const std::size_t asleepFrames = static_cast<std::size_t>(0.1 * kTailRate);
    for (int c = 0; c < kOutputs; ++c) {
        const std::vector<float>& channel = out[c];
        std::size_t end = 0;
        float peak = 0.0f;
        for (std::size_t i = 0; i < channel.size(); ++i) {
            // An exact comparison with zero: however faint a residue is, it counts as sounding.
            // `end` lies one past the last such frame and is 0 for a channel that stayed silent.
            if (channel[i] != 0.0f)
                end = i + 1;
            peak = std::max(peak, std::fabs(channel[i]));
        }
        if (end + asleepFrames > channel.size()) {
            ++fig.notAsleep;
            fig.fail(name + ": output " + std::to_string(c) + " still sounding when the engine should sleep");
            continue;
        }
        // Skips channels at or below a ten-thousandth of the loudest peak, silent ones included,
        // where the ratio would mean little. The second test keeps `end - window` below from
        // wrapping round.
        if (!(peak > loudest * kTailChannelShare) || end < window)
            continue;
        float last = 0.0f;
        for (std::size_t i = end - window; i < end; ++i)
            last = std::max(last, std::fabs(channel[i]));
        // With a peak of 0.5 and a last stretch reaching 0.0005, the end lies 60 dB below and
        // passes. A last stretch at 0.016 is only about 30 dB below and counts as cut.
        const double endDb = dbfs(last) - dbfs(peak);
        fig.worstEndDb = std::max(fig.worstEndDb, endDb);
        if (endDb > kTailEndLimitDb) {
            ++fig.tailsCut;
            fig.fail(name + ": output " + std::to_string(c) + " stops " + std::to_string(endDb) + " dB below its peak");
        }
    }

    // Changed while the engine is still asleep, followed by 50 ms of silence whose output is
    // thrown away, so that nothing but the time after the wake-up is judged.
    effect.setParameterValue(21, 0.5f);
    std::vector<float> after[kOutputs];
    playFour(effect, nullptr, nullptr, static_cast<std::size_t>(0.05 * kTailRate), after);
    // Both lines now delay 125 ms; the first 120 ms after the wake-up can only hold the past.
    std::vector<float> wake(static_cast<std::size_t>(0.12 * kTailRate), 0.0f);
    // One tiny nonzero frame followed by zeros: enough to end the sleep, too faint to be mistaken
    // for an old tail.
    wake[0] = kWakeSample;
    for (auto& c : after)
        c.clear();
    playFour(effect, &wake, &wake, wake.size(), after);
    // Any of the four outputs may give the replay away, so the loudest sample across them decides.
    float replay = 0.0f;
    for (const auto& channel : after)
        for (float x : channel)
            replay = std::max(replay, std::fabs(x));
    fig.worstReplay = std::max(fig.worstReplay, replay);
    if (replay > kReplayLimit) {
        ++fig.replays;
        fig.fail(name + ": " + std::to_string(dbfs(replay)) + " dBFS of the old tail after a sleep");
    }
}

// Asks a temporary effect for the number of programs, then gives each program effects of its own.
// Without an effect the count stays 0.
TailFigures checkTailsAndSleeps(EntryPoint entry)
{
    TailFigures fig;
    int32_t programs = 0;
    {
        Effect probe(entry);
        if (probe)
            programs = probe.record()->programCount;
    }
    for (int32_t p = 0; p < programs; ++p)
        checkProgramTailAndSleep(entry, p, fig);
    return fig;
}

bool tailsPassed(const TailFigures& fig)
{
    // Demands at least one program, so a library on which nothing could be checked does not pass
    // by default.
    return fig.programs > 0 && fig.tailsCut == 0 && fig.notAsleep == 0 && fig.replays == 0;
}

void printTailFigures(const TailFigures& fig)
{
    std::printf("  tails and sleeps      %d programs, four outputs, rear line the longer: %d tails cut short "
                "(loudest end %.1f dB below the peak), %d not asleep in time; after the sleep %d replays "
                "(loudest %.1f dBFS)\n",
                fig.programs, fig.tailsCut, fig.worstEndDb, fig.notAsleep, fig.replays, dbfs(fig.worstReplay));
    // The table goes to standard output and the explanation to standard error, which keeps the
    // report easy to capture.
    if (!fig.firstFailure.empty())
        std::fprintf(stderr, "orvhost: %s\n", fig.firstFailure.c_str());
}

// The timing part of the automation pass: the callback time distribution under each automation
// pattern, a verdict only when the budget is asked for.
bool runAutomationTiming(EntryPoint entry, const ValidationOptions& options)
{
    TimingOptions timing;
    timing.seconds = options.timingSeconds;
    const std::vector<TimingFigures> figures = measureAutomationTiming(entry, &validatorHost, timing);
    printAutomationTiming(figures);
    // Without the budget option the timings are information only and cannot fail the run.
    if (!options.budget)
        return true;
    const bool within = automationTimingWithinBounds(figures);
    std::printf("real-time budget: %s\n", within ? "kept" : "BROKEN");
    return within;
}

} // namespace

// Loads the library, runs the checks in a fixed order, prints the figures and returns the verdict.
// The module object is declared first and so outlives the effects, whose code lies in the library.
bool runValidation(const ValidationOptions& options)
{
    const PluginModule library(options.libraryPath);
    const EntryPoint entry = library.entry();
    if (!entry) {
        std::fprintf(stderr, "orvhost: %s\n", library.error().c_str());
        return false;
    }

    // The sound comparison replaces the other two automation checks instead of joining them.
    if (options.automation && options.automationSound)
        return runAutomationSound(options.libraryPath, {options.verbose});
    if (options.automation) {
        const bool stressed = runAutomationStress(entry, &validatorHost, {options.automationFull, options.verbose});
        // Run even when the stress part has failed, so that one call shows both results; that is
        // why the two are combined afterwards.
        const bool timed = runAutomationTiming(entry, options);
        return stressed && timed;
    }

    const auto started = Clock::now();
    // The replay takes about as long as the first run, so two shares of 45 % leave roughly a tenth
    // for the threaded run. Of 60 s that is 27, 27 and 6. Tails and onsets come on top.
    const double sequenceSeconds = options.seconds * 0.45;

    // First run: as many steps as fit in its share of the time.
    Figures first;
    // Discards whatever the probe has counted so far, so the figures belong to this run alone.
    resetAudioPathCounts();
    {
        Sequence sequence(entry, options.seed, first);
        if (!sequence.valid()) {
            std::fprintf(stderr, "orvhost: the plug-in's main returned no effect\n");
            return false;
        }
        // A fixed step count makes the whole sequence repeatable; a time limit alone would stop
        // after a different number of steps each time.
        if (options.steps > 0) {
            for (uint64_t i = 0; i < options.steps; ++i)
                sequence.step();
        } else {
            const auto end = started + std::chrono::duration<double>(sequenceSeconds);
            while (Clock::now() < end)
                for (int i = 0; i < 16; ++i)
                    sequence.step();
        }
    }
    const AudioPathCounts firstCounts = audioPathCounts();

    // Second run: the same seed and the same number of steps must give the same output.
    Figures second;
    resetAudioPathCounts();
    {
        Sequence sequence(entry, options.seed, second);
        // Bounded by the first run's count, not by time; one step more or less would change the
        // hash.
        for (uint64_t i = 0; i < first.steps; ++i)
            sequence.step();
    }
    const AudioPathCounts secondCounts = audioPathCounts();

    Figures threaded;
    resetAudioPathCounts();
    // May be small or negative after a slow replay, hence the minimum of one second below.
    const double remaining = options.seconds - std::chrono::duration<double>(Clock::now() - started).count();
    runThreaded(entry, options.seed, std::max(1.0, remaining), threaded);
    const AudioPathCounts threadCounts = audioPathCounts();
    const TailFigures tails = checkTailsAndSleeps(entry);
    const OnsetCheck onsets = checkOnsets(entry);
    // Also true when no program gave anything to compare, since the worst difference then stays at
    // 0.
    const bool onsetsHold = std::fabs(onsets.worstDb) <= kOnsetToleranceDb;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    const uint64_t allocations = firstCounts.allocations + secondCounts.allocations + threadCounts.allocations;
    // The largest count of any run rather than the sum: each run uses effects of its own, which
    // may bring their own mutex.
    const std::size_t distinctLocks =
        std::max({firstCounts.distinctMutexes, secondCounts.distinctMutexes, threadCounts.distinctMutexes});
    const uint64_t nonFinite = first.nonFinite + second.nonFinite + threaded.nonFinite;
    const uint64_t overLimit = first.overLimit + second.overLimit + threaded.overLimit;
    // Both hashes cover processed audio, queried texts and saved chunks, so a difference in any of
    // them shows up here.
    const bool deterministic = first.hash == second.hash;

    std::printf("validate: %s, seed %u, %.1f s\n", options.libraryPath.c_str(), options.seed, elapsed);
    std::printf("  sequence steps        %llu, replayed with the same seed\n",
                static_cast<unsigned long long>(first.steps));
    // Blocks and frames are added over both sequence runs; the action counts below come from the
    // first, which the second merely repeats.
    std::printf("  blocks processed      %llu (%llu frames, sizes 0 to %d), %llu more with a second thread changing "
                "state %llu times\n",
                static_cast<unsigned long long>(first.blocks + second.blocks),
                static_cast<unsigned long long>(first.frames + second.frames), first.largestBlock,
                static_cast<unsigned long long>(threaded.threadedBlocks),
                static_cast<unsigned long long>(threaded.threadedChanges));
    std::printf("  parameter values      %llu (%llu out of range or non-finite), typed texts %llu\n",
                static_cast<unsigned long long>(first.parameterSets),
                static_cast<unsigned long long>(first.hostileParameterSets),
                static_cast<unsigned long long>(first.typedTexts));
    std::printf("  programs              %llu selections, %llu renames\n",
                static_cast<unsigned long long>(first.programChanges), static_cast<unsigned long long>(first.renames));
    std::printf("  chunks                %llu round trips (%llu not exact), %llu garbage or truncated\n",
                static_cast<unsigned long long>(first.roundTrips),
                static_cast<unsigned long long>(first.roundTripMismatches),
                static_cast<unsigned long long>(first.garbageChunks));
    std::printf(
        "  rates and layouts     %llu rate changes (%.0f to %.0f Hz), %llu speaker arrangements, %llu other codes\n",
        static_cast<unsigned long long>(first.rateChanges), first.lowestRate, first.highestRate,
        static_cast<unsigned long long>(first.speakerChanges), static_cast<unsigned long long>(first.otherCodes));
    std::printf("  texts                 %llu queries, %llu too long or past the buffer\n",
                static_cast<unsigned long long>(first.textQueries),
                static_cast<unsigned long long>(first.textOverruns));
    std::printf(
        "  output                %llu samples checked, %llu non-finite, %llu at or above +40 dBFS, peak %.1f dBFS\n",
        static_cast<unsigned long long>(first.samplesChecked + second.samplesChecked + threaded.samplesChecked),
        static_cast<unsigned long long>(nonFinite), static_cast<unsigned long long>(overLimit),
        dbfs(std::max({first.peak, second.peak, threaded.peak})));
    // A figure the probe cannot watch is marked, because a zero there is no evidence.
    std::printf("  audio path            %llu allocations%s, %llu lock entries on %zu distinct mutex%s%s\n",
                static_cast<unsigned long long>(allocations),
                audioPathProbeWatchesAllocations() ? "" : " (not watched)",
                static_cast<unsigned long long>(firstCounts.locks + secondCounts.locks + threadCounts.locks),
                distinctLocks, distinctLocks == 1 ? "" : "es", audioPathProbeWatchesLocks() ? "" : " (not watched)");
    printTailFigures(tails);
    if (onsets.compared > 0)
        std::printf("  onset                 %d programs, resume and export start: an impulse at the first sample gets "
                    "%+.2f dB of the reverb of one 1 s later at worst (program %d%s)%s\n",
                    onsets.programs, onsets.worstDb, onsets.worstProgram, onsets.worstExport ? ", export" : "",
                    onsetsHold ? "" : ", FAILED");
    else
        std::printf("  onset                 no program gives reverb to compare\n");
    std::printf("  determinism           output hash %016llx, replay %016llx\n",
                static_cast<unsigned long long>(first.hash), static_cast<unsigned long long>(second.hash));

    // Each condition is needed. Entering a lock is reported but tolerated as long as a run uses no
    // more than one distinct mutex, while a single allocation fails. Round trips and texts are
    // judged from the first run, since the replay repeats the same steps.
    const bool passed = nonFinite == 0 && overLimit == 0 && allocations == 0 && distinctLocks <= 1 &&
                        first.roundTripMismatches == 0 && first.textOverruns == 0 && deterministic &&
                        tailsPassed(tails) && onsetsHold;
    std::printf("validate: %s\n", passed ? "passed" : "FAILED");
    return passed;
}
