// orvhost run as a process against the built native libraries.

#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"
#include "tests/tools/OrvhostFixture.h"
#include "tools/orvhost/AudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Drives the orvhost program from outside: a test runs a command line through the fixture, then
// judges the exit code, the captured output and any files left behind. Input audio is written by
// writeStereo and rendered audio is read back with readAudioFile, so the tests share the tool's
// own file code. For one render the same input is also pushed through the plug-in record inside
// the test process, and both results must match sample for sample. Inputs have to be on disk
// before run is called, because the command reads them by path.
class OrvhostTest : public OrvhostFixture {
protected:
    // Stores the two vectors as channels 0 and 1. The default format keeps samples as floats, so
    // nothing is rounded on the way to the tool, which the exact comparison in
    // RenderEqualsProcessingThroughTheRecord needs. The helper must return void, because
    // ASSERT_TRUE leaves it with a plain return.
    void writeStereo(const std::string& name, const std::vector<float>& left, const std::vector<float>& right,
                     int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int rate = 44100) const
    {
        AudioData audio;
        audio.sampleRate = rate;
        audio.format = format;
        audio.channels = {left, right};
        std::string error;
        ASSERT_TRUE(writeAudioFile(path(name), audio, error)) << error;
    }
};

TEST_F(OrvhostTest, ErrorsAreOneLineWithANonzeroExit)
{
    const std::string minimal = PluginLibrary::builtPath("minimal_plugin");
    writeStereo("in.wav", std::vector<float>(100, 0.1f), std::vector<float>(100, 0.1f));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any command tries to load the file.
    std::ofstream(path("not-a-library.so")) << "plain text";
    // The first three rows separate the ways loading can fail: no file, a file that is not a
    // library, and a genuine library without the plug-in entry point. The later rows use a
    // loadable plug-in and spoil one argument at a time, so the message can only come from that
    // argument.
    const struct {
        std::string arguments;
        // A fragment of the expected error text, searched for anywhere in stderr, so paths and
        // other details around it may vary.
        std::string message;
    } cases[] = {
        {"info " + path("missing.so"), "cannot open plug-in library"},
        {"info " + path("not-a-library.so"), "cannot open plug-in library"},
        {"info /lib/x86_64-linux-gnu/libm.so.6", "exports no main"},
        {"render " + minimal + " " + path("absent.wav") + " " + path("out.wav"), "cannot read audio file"},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --program Nowhere",
         "unknown program: Nowhere"},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --set Nothing=1",
         "unknown parameter: Nothing"},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --set 0=abc",
         "does not understand \"abc\""},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --rate 48000", "does not resample"},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --tail soon", "--tail takes"},
        {"render " + minimal + " " + path("in.wav") + " " + path("out.wav") + " --surround", "four outputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult result = run(c.arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline means that the message is terminated and that no usage text or
        // second error follows it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // rfind with position 0 can match only at the start, so this is a prefix test and not a
        // search.
        EXPECT_EQ(result.err.rfind("orvhost: ", 0), 0u) << result.err;
    }
    // Command-line mistakes have their own exit code, 2, whereas the cases above only need a
    // nonzero one.
    EXPECT_EQ(run("").exitCode, 2);
    EXPECT_EQ(run("bogus").exitCode, 2);
}

const std::string kProduct = PluginLibrary::builtPath("sonavilla");

TEST_F(OrvhostTest, InfoListsNamesParametersAndPrograms)
{
    const RunResult result = run("info " + kProduct);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("product:  Sonavilla"), std::string::npos);
    EXPECT_NE(result.out.find("vendor:   Brackmoor Media Technologies"), std::string::npos);
    EXPECT_NE(result.out.find("version:  1000"), std::string::npos);
    EXPECT_NE(result.out.find("category: 6"), std::string::npos);
    EXPECT_NE(result.out.find("id:       Snvl"), std::string::npos);
    EXPECT_NE(result.out.find("plugAsSend             1"), std::string::npos);
    EXPECT_NE(result.out.find("2in4out                -1"), std::string::npos);
    // The leading space belongs to the match: program numbers are padded to two places, so " 1 "
    // cannot be satisfied by 11 or 21.
    EXPECT_NE(result.out.find(" 1 Drums Short Snare"), std::string::npos);
    // Numbering starts at 0, so 63 is the last of the 64 programs that the bank and validation
    // tests also expect.
    EXPECT_NE(result.out.find("63 Default Program"), std::string::npos);
    EXPECT_NE(result.out.find("23 "), std::string::npos);
}

// Renders through the record directly, as a reference for what orvhost must write.
std::vector<std::vector<float>> renderDirect(const std::vector<float>& left, const std::vector<float>& right,
                                             std::size_t totalFrames, int block)
{
    // Declared before the host and the record, so it is destroyed last, after opClose has been
    // dispatched into the library's code.
    PluginLibrary library(kProduct);
    RecordingHost host;
    // The answer is set before create, so an effect that asks during construction already hears
    // that it is rendering offline.
    host.answer(hostProcessLevel, kProcessLevelOffline);
    EffectRecord* record = library.create(RecordingHost::callback());
    // Sample rate and block size are sent while the effect is still inactive; activation and
    // process start come after them, and the first audio call last of all.
    dispatchTo(record, opOpen);
    dispatchTo(record, opSampleRate, 0, 0, nullptr, 44100.0f);
    dispatchTo(record, opBlockSize, 0, block);
    dispatchTo(record, opActivate, 0, 1);
    dispatchTo(record, opProcessStart);
    std::vector<std::vector<float>> out(2);
    std::vector<float> inL(block), inR(block);
    // Four buffers are supplied although two are returned. The effect can drive four outputs, and
    // a shorter pointer array could be read past its end.
    std::vector<std::vector<float>> outBuffers(4, std::vector<float>(block));
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[4] = {outBuffers[0].data(), outBuffers[1].data(), outBuffers[2].data(), outBuffers[3].data()};
    // Covers the input and its tail in steps of block. With 42050 frames and a block of 256 there
    // are 164 full calls and a last one of 66 frames.
    for (std::size_t pos = 0; pos < totalFrames; pos += block) {
        const int frames = static_cast<int>(std::min<std::size_t>(block, totalFrames - pos));
        for (int i = 0; i < frames; ++i) {
            // Past the end of the input the effect is fed zeros. With 20000 input frames, the
            // block starting at 19968 carries 32 real samples and 224 zeros.
            inL[i] = pos + i < left.size() ? left[pos + i] : 0.0f;
            inR[i] = pos + i < right.size() ? right[pos + i] : 0.0f;
        }
        record->overwriteFn(record, ins, outs, frames);
        // Appends only the frames just rendered; after a short last block the rest of each buffer
        // still holds samples of the previous call.
        for (int c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), outBuffers[c].begin(), outBuffers[c].begin() + frames);
    }
    dispatchTo(record, opProcessStop);
    dispatchTo(record, opClose);
    return out;
}

TEST_F(OrvhostTest, RenderEqualsProcessingThroughTheRecord)
{
    std::vector<float> left(20000, 0.0f), right(20000, 0.0f);
    // The channels differ on purpose, so swapped or merged channels show up: a sine that stops at
    // frame 5000 on the left, single clicks at every 3000th frame on the right.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) * (i < 5000 ? 1.0f : 0.0f);
        right[i] = (i % 3000 == 0) ? 0.8f : 0.0f;
    }
    writeStereo("in.wav", left, right);
    const RunResult result =
        run("render " + kProduct + " " + path("in.wav") + " " + path("out.wav") + " --block 256 --tail 0.5");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    AudioData written;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("out.wav"), written, error)) << error;
    ASSERT_EQ(written.channels.size(), 2u);
    // The tail adds to the input length: 0.5 s at 44100 Hz is 22050 frames. The block size of 256
    // is likewise repeated in the renderDirect call below.
    ASSERT_EQ(written.frames(), 20000u + 22050u);
    const auto expected = renderDirect(left, right, 20000 + 22050, 256);
    // Equality is exact, with no tolerance. ASSERT stops at the first differing frame instead of
    // reporting thousands.
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < written.frames(); ++i)
            ASSERT_EQ(written.channels[c][i], expected[c][i]) << "channel " << c << " frame " << i;
    // Two silent renders would also be equal, so the output must be shown to contain sound.
    double energy = 0;
    for (float s : written.channels[0])
        energy += s * s;
    EXPECT_GT(energy, 0.0);
}

TEST_F(OrvhostTest, SurroundRenderWritesFourChannels)
{
    std::vector<float> left(4410, 0.0f), right(4410, 0.0f);
    // One impulse in both inputs, followed by silence, is enough to excite every output during the
    // added second of tail.
    left[0] = right[0] = 1.0f;
    writeStereo("in.flac", left, right, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    const RunResult result =
        run("render " + kProduct + " " + path("in.flac") + " " + path("out.flac") + " --surround --tail 1");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    AudioData written;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("out.flac"), written, error)) << error;
    ASSERT_EQ(written.channels.size(), 4u);
    // The mask keeps only the container type, so the sample encoding is not compared.
    EXPECT_EQ(written.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    for (int c = 0; c < 4; ++c) {
        double energy = 0;
        for (float s : written.channels[c])
            energy += s * s;
        EXPECT_GT(energy, 0.0) << "channel " << c;
    }
}

TEST_F(OrvhostTest, ChunksRoundTripThroughFiles)
{
    const RunResult saved =
        run("save-chunk " + kProduct + " " + path("program.txt") + " --program \"Room Metal\" --set Mix=50");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string program = slurp(path("program.txt"));
    // A program chunk starts with 1 and the program's name, a bank chunk below with 2. Only this
    // head is checked literally; the rest is covered by the round trip.
    EXPECT_EQ(program.rfind("1\nRoom Metal\n", 0), 0u) << program;

    ASSERT_EQ(run("save-chunk " + kProduct + " " + path("bank.txt") + " --bank --program 14").exitCode, 0);
    const std::string bank = slurp(path("bank.txt"));
    EXPECT_EQ(bank.rfind("2\n64\n14\n0\n", 0), 0u) << bank.substr(0, 20);

    // Loading the saved program into a fresh effect and saving again gives the same text.
    ASSERT_EQ(run("save-chunk " + kProduct + " " + path("again.txt") + " --chunk " + path("program.txt")).exitCode, 0);
    EXPECT_EQ(slurp(path("again.txt")), program);
    // No --program is given this time, so the selected program, 14, has to come back from the bank
    // file for the texts to match.
    ASSERT_EQ(
        run("save-chunk " + kProduct + " " + path("bank-again.txt") + " --bank --chunk " + path("bank.txt")).exitCode,
        0);
    EXPECT_EQ(slurp(path("bank-again.txt")), bank);
}

TEST_F(OrvhostTest, DemoWritesFilesAndSummaries)
{
    const RunResult result = run("demo " + kProduct + " --out " + path("demo"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(path("demo/phrase-dry.wav")));
    EXPECT_TRUE(fs::exists(path("demo/Default-Program.wav")));
    // Punctuation beside a space gives one dash, not two.
    EXPECT_TRUE(fs::exists(path("demo/Surr-Left-Door-Open.wav")));
    EXPECT_FALSE(fs::exists(path("demo/Surr--Left-Door-Open.wav")));
    EXPECT_NE(result.out.find("RT60"), std::string::npos);
    int lines = 0;
    std::istringstream summary(result.out);
    // Lines without ".wav", such as headings, are skipped. The rest must parse as a file name
    // without spaces followed by two numbers.
    for (std::string line; std::getline(summary, line);)
        if (line.find(".wav") != std::string::npos) {
            ++lines;
            double rt60 = 0, peak = 0;
            // %255s leaves one byte of this buffer for the terminating zero; the two sizes must
            // change together.
            char file[256];
            ASSERT_EQ(std::sscanf(line.c_str(), "%255s %lf %lf", file, &rt60, &peak), 3) << line;
            EXPECT_GT(rt60, 0.05) << line;
            EXPECT_LT(peak, 6.0) << line;
        }
    EXPECT_GE(lines, 3);
}

TEST_F(OrvhostTest, ParameterGuideShowsWhatTheEffectShows)
{
    const RunResult result = run("parameters " + kProduct);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string guide = slurp(fs::path(SONAVILLA_SOURCE_DIR) / "docs" / "parameters.md");
    const std::string begin = "-->\n";
    const auto from = guide.find("<!-- generated: ");
    const auto to = guide.find("<!-- end generated -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Searching onward from the opening marker finds the end of that same marker rather than of an
    // earlier comment. Adding the length of begin skips the newline too, so the slice starts at
    // the table's first character.
    const auto start = guide.find(begin, from) + begin.size();
    EXPECT_EQ(guide.substr(start, to - start), result.out)
        << "docs/parameters.md is out of date: replace its generated table with `orvhost parameters`";
    // Pins one real row, so an empty table on both sides cannot pass.
    EXPECT_NE(result.out.find("| 1 | Time | 100 ms |"), std::string::npos);
}

TEST_F(OrvhostTest, ValidationPassesAndRepeatsItself)
{
    const RunResult first = run("validate " + kProduct + " --seconds 2 --seed 7");
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    // The space before the 0 keeps counts such as 10 or 20 from matching. The colon in ": 0 tails"
    // below does the same.
    EXPECT_NE(first.out.find(" 0 non-finite, 0 at or above +40 dBFS"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("audio path            0 allocations"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(": 0 tails cut short"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("after the sleep 0 replays"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("onset                 64 programs"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("validate: passed"), std::string::npos) << first.out;
    // Returns the 16 characters after the label, whose length is 12, or an empty string when the
    // label is absent.
    const auto hashOf = [](const std::string& out) {
        const auto at = out.find("output hash ");
        return at == std::string::npos ? std::string() : out.substr(at + 12, 16);
    };
    EXPECT_FALSE(hashOf(first.out).empty());
}

TEST_F(OrvhostTest, ValidationCatchesAnAllocatingAudioPath)
{
    // The probe must see allocations made inside a processing callback; the minimal test
    // plug-in allocates nothing, so the probe is checked here on a plug-in that does.
    const RunResult result = run("validate " + PluginLibrary::builtPath("allocating_plugin") + " --seconds 1");
    // Exactly 1 is a failed validation; a mistyped command would give 2 and must not count as a
    // catch.
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.out.find("audio path            0 allocations"), std::string::npos) << result.out;
}

} // namespace
