// What a user keeps in a project: the built library, driven through its record, must reopen
// a saved state exactly, refuse chunks it cannot understand without touching its programs,
// survive a broken signal upstream and refuse rates it was not made for.

#include "effect/ParameterTable.h"
#include "host/EffectRecord.h"
#include "tests/support/BuiltProductTest.h"
#include "tools/hostclient/HostedEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kProgramCount = 64;
// The editor's variation button: a value of the generator's 15 bits, scaled to 0..1.
constexpr float kRandomToUnit = 3.0518509e-05f;
constexpr int kRandomMax = 32767;

// Stereo audio the way a host hands it over: one array per channel, four outputs.
struct Block {
    std::vector<float> channels[4];

    explicit Block(std::size_t frames = 0)
    {
        for (auto& c : channels)
            c.assign(frames, 0.0f);
    }
    std::size_t frames() const { return channels[0].size(); }
};

Block noise(std::size_t frames, float level, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> draw(-level, level);
    Block block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block.channels[0][i] = draw(generator);
        block.channels[1][i] = draw(generator);
    }
    return block;
}

// One effect of the built library; its chunks as text without the terminating zero.
class Effect : public HostedEffect {
public:
    explicit Effect(const PluginLibrary& library) : HostedEffect(library, RecordingHost::callback()) {}

    bool exists() const { return static_cast<bool>(*this); }

    std::string save(bool onlyProgram)
    {
        const std::vector<char> bytes = saveChunk(!onlyProgram);
        return bytes.empty() ? std::string() : std::string(bytes.begin(), bytes.end() - 1);
    }

    OrvWord load(const std::string& text, bool onlyProgram) { return loadChunk(text + '\0', !onlyProgram); }

    // Runs input through the effect in host blocks of 512 frames.
    Block process(const Block& input)
    {
        Block output(input.frames());
        for (std::size_t done = 0; done < input.frames(); done += 512) {
            const auto n = static_cast<int32_t>(std::min<std::size_t>(512, input.frames() - done));
            float* ins[2] = {const_cast<float*>(input.channels[0].data()) + done,
                             const_cast<float*>(input.channels[1].data()) + done};
            float* outs[4];
            for (int c = 0; c < 4; ++c)
                outs[c] = output.channels[c].data() + done;
            processReplacing(ins, outs, n);
        }
        return output;
    }
};

class ProjectRecall : public BuiltProductTest {};

bool bitIdentical(const Block& a, const Block& b)
{
    for (int c = 0; c < 2; ++c)
        if (a.channels[c].size() != b.channels[c].size() ||
            std::memcmp(a.channels[c].data(), b.channels[c].data(), a.channels[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

std::string withCrLf(const std::string& text)
{
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

} // namespace

// A project reopened must sound as it was saved: each program's chunk, read by a second effect,
// saves to the same bytes and gives the same samples. The variation values the editor's button
// sets are mostly not six-digit numbers, and a rounded one lays out other taps.
TEST_F(ProjectRecall, EveryFactoryProgramAndVariationReopensBitIdentical)
{
    struct Case {
        int32_t program;
        float variation; // below 0: the program's own
    };
    std::vector<Case> cases;
    for (int32_t p = 0; p < kProgramCount; ++p)
        cases.push_back({p, -1.0f});
    std::mt19937 generator(2718);
    std::uniform_int_distribution<int> draw(0, kRandomMax);
    for (int i = 0; i < 200; ++i)
        cases.push_back({static_cast<int32_t>(i % kProgramCount), static_cast<float>(draw(generator)) * kRandomToUnit});

    const Block input = [] {
        Block b = noise(6000, 0.25f, 5);
        b.channels[0][0] = b.channels[1][0] = 1.0f;
        return b;
    }();
    int differentChunks = 0, differentAudio = 0;
    for (const Case& c : cases) {
        Effect saved(library), reopened(library);
        ASSERT_TRUE(saved.exists() && reopened.exists());
        saved.dispatch(opSelectProgram, 0, c.program);
        if (c.variation >= 0.0f)
            saved.setParameterValue(kSeed, c.variation);
        const std::string chunk = saved.save(true);
        saved.resume();
        const Block original = saved.process(input);

        ASSERT_EQ(reopened.load(chunk, true), 1);
        reopened.resume();
        const bool sameChunk = reopened.save(true) == chunk;
        const bool sameAudio = bitIdentical(reopened.process(input), original);
        differentChunks += sameChunk ? 0 : 1;
        differentAudio += sameAudio ? 0 : 1;
        EXPECT_TRUE(sameChunk && sameAudio) << "program " << c.program << ", variation " << c.variation;
    }
    EXPECT_EQ(differentChunks, 0) << "of " << cases.size();
    EXPECT_EQ(differentAudio, 0) << "of " << cases.size();
}

// The same for a whole bank, every program carrying a variation value.
TEST_F(ProjectRecall, BankWithVariationsSavesLoadsAndSavesByteIdentical)
{
    Effect saved(library), reopened(library);
    std::mt19937 generator(31);
    std::uniform_int_distribution<int> draw(0, kRandomMax);
    for (int32_t p = 0; p < kProgramCount; ++p) {
        saved.dispatch(opSelectProgram, 0, p);
        saved.setParameterValue(kSeed, static_cast<float>(draw(generator)) * kRandomToUnit);
    }
    saved.dispatch(opSelectProgram, 0, 33);
    const std::string bank = saved.save(false);
    ASSERT_EQ(reopened.load(bank, false), 1);
    EXPECT_EQ(reopened.save(false), bank);
}

// A project file passed through a tool that converts its line ends reads as the original; a
// chunk that cannot be understood answers 0 and leaves every program, the current program and
// the send flag as they were; a chunk cut short still loads what it holds, as it always did.
TEST_F(ProjectRecall, CrLfChunksLoadAndUnreadableChunksChangeNothing)
{
    Effect source(library);
    source.dispatch(opSelectProgram, 0, 12);
    source.setParameterValue(kSeed, 0.123456789f);
    const std::string bank = source.save(false);
    const std::string program = source.save(true);

    std::string block = "1\nEdited\n";
    for (int i = 0; i < kParameterCount; ++i)
        block += i == 10 ? "oops\n" : "0.5\n";

    struct Row {
        const char* reason;
        std::string chunk;
        bool onlyProgram;
        OrvWord answer;
        const std::string* sameStateAs; // the chunk whose load the state must equal; null: unchanged
    };
    const Row rows[] = {
        {"bank with CR-LF line ends", withCrLf(bank), false, 1, &bank},
        {"program with CR-LF line ends", withCrLf(program), true, 1, &program},
        {"words where the header's numbers belong", "garbage", false, 0, nullptr},
        {"an empty bank", "", false, 0, nullptr},
        {"white space only", "\n\n \r\n", false, 0, nullptr},
        {"a word among a bank's values", "2\n64\n3\n1\n" + block, false, 0, nullptr},
        {"a word among a program's values", block, true, 0, nullptr},
        {"a program with no value lines", "1\nName\n\n\n0.5\n", true, 0, nullptr},
    };
    for (const Row& row : rows) {
        Effect target(library);
        target.dispatch(opSelectProgram, 0, 5);
        target.setParameterValue(kTime, 0.3f);
        const std::string bankBefore = target.save(false);
        EXPECT_EQ(target.load(row.chunk, row.onlyProgram), row.answer) << row.reason;
        if (row.sameStateAs == nullptr) {
            EXPECT_EQ(target.save(false), bankBefore) << row.reason;
            EXPECT_EQ(target.dispatch(opCurrentProgram), 5) << row.reason;
        } else {
            Effect expected(library);
            expected.dispatch(opSelectProgram, 0, 5);
            expected.setParameterValue(kTime, 0.3f);
            expected.load(*row.sameStateAs, row.onlyProgram);
            EXPECT_EQ(target.save(false), expected.save(false)) << row.reason;
        }
    }

    // Cut inside the second program's values: the first program and the start of the second load.
    Effect target(library);
    const std::string cut = bank.substr(0, bank.find("\n1\n", bank.find("\n1\n") + 3) + 60);
    EXPECT_EQ(target.load(cut, false), 1);
    char name[64] = {};
    target.dispatch(opProgramNameAt, 1, 0, name);
    EXPECT_STREQ(name, "Drums Short Snare") << "the program names of the bank it came from";
}

// An unstable plug-in upstream can hand over any finite number. The reverb's state must stay
// finite, and once the input is sane again the burst must have died away within one tail: the
// network's span of silence, which is the longest band's decay time, plus the pre-delay.
TEST_F(ProjectRecall, HugeFiniteInputLeavesTheOutputFiniteAndDecaysWithinOneTail)
{
    constexpr float kRate = 44100.0f;
    const float hugeValues[] = {1e30f, -std::numeric_limits<float>::max()};
    for (const char* programName : {"Default Program", "Room Hi Frequency Verb", "Plate Thin"}) {
        for (float huge : hugeValues) {
            Effect hit(library), fresh(library);
            int32_t program = -1;
            for (int32_t p = 0; p < kProgramCount; ++p) {
                char name[64] = {};
                hit.dispatch(opProgramNameAt, p, 0, name);
                if (std::string(name) == programName)
                    program = p;
            }
            ASSERT_GE(program, 0) << programName;
            hit.dispatch(opSelectProgram, 0, program);
            fresh.dispatch(opSelectProgram, 0, program);
            auto number = [&](int32_t index) {
                char text[64] = {};
                hit.dispatch(opParameterText, index, 0, text);
                return std::strtod(text, nullptr);
            };
            const double tailMs = number(kTime) * 1000.0 *
                                      std::max({1.0, number(kLowTimeMult) / 100.0, number(kHighTimeMult) / 100.0}) +
                                  number(kPreDelay);
            hit.resume();
            fresh.resume();

            // A tenth of a second of the broken signal, then ordinary noise for a tail and a half.
            const auto burstFrames = static_cast<std::size_t>(kRate / 10);
            const auto tailFrames = static_cast<std::size_t>(tailMs * kRate / 1000.0);
            const Block calm = noise(burstFrames + tailFrames * 3 / 2, 0.5f, 3);
            Block broken = calm;
            for (std::size_t i = 0; i < burstFrames; i += 3)
                broken.channels[i % 2][i] = (i % 6 == 0) ? huge : -huge;
            const Block out = hit.process(broken);
            const Block expected = fresh.process(calm);
            double residue = 0.0, peakCalm = 0.0;
            bool finite = true;
            for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < out.frames(); ++i) {
                    finite = finite && std::isfinite(out.channels[c][i]);
                    if (i >= burstFrames + tailFrames) {
                        const double reference = expected.channels[c][i];
                        residue = std::max(residue, std::fabs(out.channels[c][i] - reference));
                        peakCalm = std::max(peakCalm, std::fabs(reference));
                    }
                }
            EXPECT_TRUE(finite) << programName << " after " << huge;
            EXPECT_LT(residue, peakCalm) << programName << " after " << huge << ": what is left of the burst one tail "
                                         << tailMs << " ms later still drowns the signal";
        }
    }
}

// Rates outside 8 kHz to 768 kHz create no engine: the effect then passes its input through
// unchanged, as it does for a rate that is no number, so a user's audio is never muted. The ends
// of the range work and give finite sound of their own.
TEST_F(ProjectRecall, SampleRatesOutsideTheStatedRangePassTheInputThrough)
{
    struct Row {
        float rate;
        bool works;
    };
    const Row rows[] = {
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
        {-44100.0f, false},
        {0.0f, false},
        {0.5f, false},
        {1.0f, false},
        {4000.0f, false},
        {7999.0f, false},
        {8000.0f, true},
        {44100.0f, true},
        {768000.0f, true},
        {768001.0f, false},
        {800000.0f, false},
        {1e6f, false},
        {1e8f, false},
        {1e30f, false},
    };
    const Block input = noise(4096, 0.5f, 9);
    for (const Row& row : rows) {
        Effect effect(library);
        effect.setSampleRate(row.rate);
        effect.resume();
        const Block out = effect.process(input);
        bool finite = true, dry = true;
        for (int c = 0; c < 2; ++c) {
            for (float x : out.channels[c])
                finite = finite && std::isfinite(x);
            dry = dry && out.channels[c] == input.channels[c];
        }
        EXPECT_TRUE(finite) << row.rate;
        EXPECT_EQ(!dry, row.works) << row.rate << (row.works ? " Hz should sound" : " Hz should pass the input");
    }
}
