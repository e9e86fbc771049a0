// Things hosts really do around the audio: sleeps, exports, speakers and
// rates renegotiated on a live effect. The built library, driven through its
// record only.

#include "effect/ParameterTable.h"
#include "host/EffectRecord.h"
#include "host/SpeakerArrangement.h"
#include "tests/support/BuiltProductTest.h"
#include "tools/hostclient/HostedEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBlockFrames = 256;

struct Outputs {
    std::vector<float> channels[4];
    size_t frames() const { return channels[0].size(); }
};

// One effect of the built library, with the sample rate it was told.
class Effect : public HostedEffect {
public:
    explicit Effect(const PluginLibrary& library) : HostedEffect(library, RecordingHost::callback()) {}

    float get(int32_t index) { return parameterValue(index); }
    void type(int32_t index, const char* text) { ASSERT_EQ(typeText(index, text), 1) << index << " '" << text << "'"; }
    std::string text(int32_t index) { return textFrom(opParameterText, index); }
    void rate(float hz)
    {
        setSampleRate(hz);
        rateHz = hz;
    }
    std::string chunk(bool bank) { return savedText(bank); }

    // Rounds down: 25 ms at 44100 Hz is 1102.5 and gives 1102 frames.
    size_t frames(double ms) const { return static_cast<size_t>(ms * 0.001 * rateHz); }

    Outputs play(const std::vector<float>& left, const std::vector<float>& right)
    {
        Outputs out;
        for (auto& c : out.channels)
            c.assign(left.size(), 0.0f);
        for (size_t at = 0; at < left.size(); at += kBlockFrames) {
            const auto n = static_cast<int32_t>(std::min<size_t>(kBlockFrames, left.size() - at));
            float* ins[2] = {const_cast<float*>(left.data()) + at, const_cast<float*>(right.data()) + at};
            float* outs[4];
            for (int c = 0; c < 4; ++c)
                outs[c] = out.channels[c].data() + at;
            processReplacing(ins, outs, n);
        }
        return out;
    }
    Outputs silence(double ms)
    {
        const std::vector<float> zeros(frames(ms), 0.0f);
        return play(zeros, zeros);
    }
    Outputs burst(double ms, double silenceAfterMs)
    {
        std::mt19937 generator(11);
        std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
        std::vector<float> left(frames(ms + silenceAfterMs), 0.0f), right(left.size(), 0.0f);
        for (size_t i = 0; i < frames(ms); ++i) {
            left[i] = draw(generator);
            right[i] = draw(generator);
        }
        return play(left, right);
    }
    // A unit impulse on both inputs, and what follows it for ms.
    Outputs note(double ms)
    {
        std::vector<float> left(frames(ms), 0.0f), right(left.size(), 0.0f);
        left[0] = right[0] = 1.0f;
        return play(left, right);
    }

    float rateHz = 44100.0f;
};

float peakOf(const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

double decibels(float ratio)
{
    // The floor of -400 keeps a silent signal from giving minus infinity and still lies below any
    // limit used here.
    return ratio > 0.0f ? 20.0 * std::log10(ratio) : -400.0;
}

// One parameter of every program, read from a bank chunk: four header lines,
// then per program its format number, its name and its 24 values.
std::vector<float> valuesIn(const std::string& bank, int32_t index)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < bank.size();) {
        const size_t end = bank.find('\n', at);
        lines.push_back(bank.substr(at, end - at));
        at = end == std::string::npos ? bank.size() : end + 1;
    }
    std::vector<float> values;
    for (size_t p = 0; p < 64; ++p) {
        const size_t line = 4 + p * 26 + 2 + static_cast<size_t>(index);
        values.push_back(line < lines.size() ? std::strtof(lines[line].c_str(), nullptr) : -1.0f);
    }
    return values;
}

class HostSequences : public BuiltProductTest {};

} // namespace

// Each sequence ends in the same state as its reference, reached the plain
// way (everything set before the resume); a note played then must sound the
// same, over the whole window or, after a sleep, for as long as the new
// pre-delay keeps the network's own output from arriving.
TEST_F(HostSequences, NoteAfterARenegotiationSoundsAsIfSetUpBeforeTheResume)
{
    using Steps = std::function<void(Effect&)>;
    const struct {
        const char* what;
        Steps sequence;
        Steps reference;
        double windowMs;
    } cases[] = {
        {"pre-delay raised while asleep after a short room",
         [](Effect& e) {
             e.type(1, "300");
             e.type(9, "0");
             e.resume();
             e.burst(100, 1500);
             e.type(9, "500");
         },
         [](Effect& e) {
             e.type(1, "300");
             e.type(9, "500");
             e.resume();
         },
         480},
        {"pre-delay raised soon after waking from a sleep",
         [](Effect& e) {
             e.type(1, "300");
             e.type(9, "0");
             e.resume();
             e.burst(100, 1500);
             e.type(6, "100"); // a new layout, built during the sleep, starts from an empty network
             e.silence(100);
             std::vector<float> left(e.frames(100), 0.0f), right(left.size(), 0.0f);
             left[0] = 1e-8f; // wakes the engine, too small to be heard
             e.play(left, right);
             e.type(9, "500");
         },
         [](Effect& e) {
             e.type(1, "300");
             e.type(6, "100");
             e.type(9, "500");
             e.resume();
         },
         480},
        {"factory program changed while asleep",
         [](Effect& e) {
             e.dispatch(opSelectProgram, 0, 13); // Room Kitchen, 2 ms pre-delay
             e.resume();
             e.burst(100, 1500);
             e.dispatch(opSelectProgram, 0, 30); // Hall PreDator, 250 ms
         },
         [](Effect& e) {
             e.dispatch(opSelectProgram, 0, 30);
             e.resume();
         },
         240},
        {"Mix changed while asleep",
         [](Effect& e) {
             e.resume();
             e.silence(50);
             e.type(0, "0");
         },
         [](Effect& e) {
             e.type(0, "0");
             e.resume();
         },
         300},
        {"four outputs negotiated after the resume",
         [](Effect& e) {
             e.resume();
             e.setSpeakers(11);
         },
         [](Effect& e) {
             e.setSpeakers(11);
             e.resume();
         },
         300},
        {"four outputs, then two until asleep, then four again",
         [](Effect& e) {
             e.type(9, "500"); // 125 ms on each pair
             e.setSpeakers(11);
             e.resume();
             e.burst(100, 600);
             e.setSpeakers(1);
             e.silence(3000);
             e.setSpeakers(11);
         },
         [](Effect& e) {
             e.type(9, "500");
             e.setSpeakers(11);
             e.resume();
         },
         120},
        {"rate given with the block size, then as a rate of its own",
         [](Effect& e) {
             e.rate(48000.0f);
             e.resume();
             e.suspend();
             e.dispatch(opBlockSizeAndRate, 0, 512, nullptr, 96000.0f);
             e.rate(96000.0f);
             e.resume();
         },
         [](Effect& e) {
             e.rate(96000.0f);
             e.resume();
         },
         300},
    };
    for (const auto& c : cases) {
        Effect sequenced(library);
        Effect reference(library);
        c.sequence(sequenced);
        c.reference(reference);
        ASSERT_EQ(sequenced.rateHz, reference.rateHz) << c.what;
        // Past the start's fade-in and any 25 ms pre-delay crossfade on both.
        sequenced.silence(200);
        reference.silence(200);
        const Outputs got = sequenced.note(c.windowMs);
        const Outputs expected = reference.note(c.windowMs);
        float worst = 0.0f;
        for (int ch = 0; ch < 4; ++ch)
            for (size_t i = 0; i < got.frames(); ++i)
                worst = std::max(worst, std::fabs(got.channels[ch][i] - expected.channels[ch][i]));
        EXPECT_LT(worst, 1e-5f) << c.what << ": largest difference " << decibels(worst) << " dB";
        EXPECT_GT(peakOf(expected.channels[0], 0, expected.frames()), 0.1f) << c.what << ": the note is heard";
    }
}

// With the rear line the longer one, the four-output tail still runs its
// course before the engine sleeps, and nothing of it is left for later.
TEST_F(HostSequences, FourOutputTailsEndQuietlyAndStayEnded)
{
    Effect e(library);
    e.setSpeakers(11);
    e.type(0, "100");
    e.type(1, "1000");
    e.type(3, "100");
    e.type(5, "100");
    e.type(9, "500");
    e.type(21, "-100"); // front undelayed, rear 500 ms
    e.resume();
    const Outputs tail = e.burst(200, 3000);
    const size_t last10Ms = e.frames(10);
    for (int ch = 0; ch < 4; ++ch) {
        const std::vector<float>& out = tail.channels[ch];
        size_t end = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f)
                end = i + 1;
        ASSERT_LT(end, out.size()) << "channel " << ch << " never went quiet";
        const double endLevel = decibels(peakOf(out, end - last10Ms, end) / peakOf(out, 0, end));
        EXPECT_LT(endLevel, -50.0) << "channel " << ch << " stops at " << endLevel << " dB below its peak";
    }
    // The next input, too small to make a sound of its own, finds nothing
    // left in the rear line: before the line's 500 ms are up, the rear is silent.
    std::vector<float> left(e.frames(450), 0.0f), right(left.size(), 0.0f);
    left[0] = 1e-8f;
    const Outputs after = e.play(left, right);
    for (int ch = 2; ch < 4; ++ch)
        EXPECT_LT(peakOf(after.channels[ch], 0, after.frames()), 1e-7f) << "channel " << ch;
}

// Exports with programs changed and chunks loaded or saved in between: the
// full quality lent to an export goes back to the program it came from, and
// the project keeps the user's own values.
TEST_F(HostSequences, ExportLendsFullQualityOnlyForItsDurationWhateverHappensMeanwhile)
{
    enum Action { Select, Start, StartRealtime, Stop, LoadBank, CheckDuring };
    struct Step {
        Action action;
        int32_t program = 0;
    };
    const struct {
        const char* what;
        bool resumeFirst;
        std::vector<Step> steps;
    } cases[] = {
        {"program changed during the export",
         true,
         {{Select, 2}, {Start}, {CheckDuring}, {Select, 3}, {CheckDuring}, {Stop}}},
        {"back to the first program during the export",
         true,
         {{Select, 2}, {Start}, {Select, 3}, {Select, 2}, {CheckDuring}, {Stop}}},
        {"bank chunk loaded during the export", true, {{Select, 2}, {Start}, {LoadBank, 3}, {CheckDuring}, {Stop}}},
        {"bank chunk that selects nothing", true, {{Select, 2}, {Start}, {LoadBank, 64}, {CheckDuring}, {Stop}}},
        {"export announced before the first resume, on a program that exports as it is",
         false,
         {{Select, 14}, {Start}, {CheckDuring}, {Stop}}},
        {"export announced before the first resume", false, {{Select, 22}, {Start}, {CheckDuring}, {Stop}}},
        {"second start without a stop", true, {{Select, 2}, {Start}, {Start}, {CheckDuring}, {Stop}}},
        {"realtime start after an unfinished export", true, {{Select, 2}, {Start}, {StartRealtime}, {Stop}}},
    };
    for (const auto& c : cases) {
        Effect e(library);
        const std::string freshBank = e.chunk(true);
        const std::vector<float> own = valuesIn(freshBank, kEfficiency);
        const std::vector<float> fullQuality = valuesIn(freshBank, kFullQualityInExport);
        if (c.resumeFirst)
            e.resume();
        for (const Step& step : c.steps) {
            switch (step.action) {
            case Select:
                e.dispatch(opSelectProgram, 0, step.program);
                break;
            case Start:
            case StartRealtime:
                host.answer(hostProcessLevel, step.action == Start ? 4 : 1);
                e.dispatch(opProcessStart);
                break;
            case Stop:
                e.dispatch(opProcessStop);
                break;
            case LoadBank: {
                std::string bank = freshBank;
                const std::string header = "2\n64\n0\n";
                bank.replace(0, header.size(), "2\n64\n" + std::to_string(step.program) + "\n");
                e.loadChunk(bank + '\0', true);
                break;
            }
            case CheckDuring: {
                const auto p = static_cast<size_t>(e.dispatch(opCurrentProgram));
                EXPECT_EQ(e.get(kEfficiency), fullQuality[p] >= 0.5f ? 0.0f : own[p])
                    << c.what << ": program " << p << " during the export";
                EXPECT_EQ(valuesIn(e.chunk(true), kEfficiency), own) << c.what << ": a bank saved during the export";
                EXPECT_EQ(valuesIn("\n\n\n\n" + e.chunk(false), kEfficiency)[0], own[p])
                    << c.what << ": a program saved during the export";
                break;
            }
            }
        }
        EXPECT_EQ(valuesIn(e.chunk(true), kEfficiency), own)
            << c.what << ": every program's own value after the export";
    }
}

TEST_F(HostSequences, ValueTextsOfValuesStoredOutOfRangeShowWhatIsPlayed)
{
    const struct {
        int32_t index;
        float stored;
        const char* text;
    } cases[] = {
        {6, 1e9f, "250"},    {0, 2.0f, "100"}, {kPreDelay, 3.0f, "500"},
        {20, -5.0f, "-100"}, {14, -1e9f, "0"}, {kEfficiency, 1.5f, "100"},
    };
    Effect e(library);
    for (const auto& c : cases) {
        e.setParameterValue(c.index, c.stored);
        EXPECT_EQ(e.get(c.index), c.stored) << "stored as it came";
        EXPECT_EQ(e.text(c.index), c.text) << c.index << " at " << c.stored;
    }
}
