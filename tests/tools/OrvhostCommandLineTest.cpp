// orvhost's command lines as a user types them, run as a process against the built product: the
// exit status and the message of each, the formats it writes and the pipes it reads and writes.

#include "SonavillaVersion.h"
#include "tests/support/PluginLibrary.h"
#include "tests/tools/OrvhostFixture.h"
#include "tools/orvhost/AudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Drives the command-line tool through a shell and judges it from outside: exit status, the two
// output streams and the audio files it writes. Before each test a set of small inputs is made in
// a private folder, some ordinary and some deliberately damaged or out of range. The tests turn
// names in that folder into a command with render, hand it to the fixture's run, and compare the
// result with tables of expectations. Written files are read back through libsndfile or
// readAudioFile. The library path here is shared by all the tests and is fixed before main starts.
const std::string kProduct = PluginLibrary::builtPath("sonavilla");

class OrvhostCommandLine : public OrvhostFixture {
protected:
    // The base SetUp comes first because it creates the folder that path points into. A fatal
    // assertion here, or in writeSine, makes GoogleTest skip the test body, so no test runs on
    // half-made inputs.
    void SetUp() override
    {
        OrvhostFixture::SetUp();
        writeSine("in.wav", 44100, 2, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeSine("float.wav", 44100, 2, 4410, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writeSine("r4000.wav", 4000, 2, 400, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // 7999 and 8000 Hz sit on either side of the lowest accepted rate, so an off-by-one in the
        // limit shows up.
        writeSine("r7999.wav", 7999, 2, 800, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeSine("r8000.wav", 8000, 2, 800, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeSine("r800k.wav", 800000, 2, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeSine("mono.wav", 44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeSine("six.wav", 44100, 6, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // A header that promises 12 s over 0.17 s of samples.
        {
            // The patches rely on a plain 44-byte WAV header, with the RIFF size at byte 4 and the
            // data size at byte 40, both little-endian.
            std::vector<char> bytes = fileBytes("in.wav");
            // Twelve seconds of 16-bit stereo take four bytes a frame: 12 * 44100 * 4 = 2116800
            // bytes. The RIFF size is 36 more, since it also covers the rest of the header after
            // its own field.
            const uint32_t claimed = 12 * 44100 * 4;
            std::memcpy(bytes.data() + 40, &claimed, 4);
            const uint32_t riff = claimed + 36;
            std::memcpy(bytes.data() + 4, &riff, 4);
            // This lengthens the file. The source holds 4410 frames, or 17684 bytes with the
            // header, and the new size is 44 + 7497 * 4 = 30032. The added bytes are zero, so the
            // sine is followed by silence, still far short of the promised length.
            bytes.resize(44 + static_cast<std::size_t>(0.17 * 44100) * 4);
            std::ofstream(path("cut.wav"), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        }
        // As a writer streaming to a pipe leaves it: the largest length, which promises nothing.
        {
            // Only the two size fields change; all the samples stay. It differs from the cut file
            // in that the claimed size must be taken as unknown, and the tests expect it to pass
            // even with --strict.
            std::vector<char> bytes = fileBytes("in.wav");
            const uint32_t unknown = 0xFFFFFFFFu;
            std::memcpy(bytes.data() + 40, &unknown, 4);
            std::memcpy(bytes.data() + 4, &unknown, 4);
            std::ofstream(path("streamed.wav"), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        }
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // any child process opens it.
        std::ofstream(path("garbage.txt")) << "this is no state chunk\nat all\n";
        std::ofstream(path("empty.txt"));
        // The state chunk comes from the tool itself, so the tests follow its current format
        // without a stored sample. A failure here stops every test of this class.
        ASSERT_EQ(run("save-chunk " + kProduct + " " + path("room.txt") + " --program \"Room Metal\"").exitCode, 0);
        const std::string room = slurp(path("room.txt"));
        // Half the characters, not half the lines, so the cut may fall inside a line. The warning
        // expected for it counts 12 of 26 lines; a change in the chunk's format or in the length
        // of its values can move that number.
        std::ofstream(path("room-cut.txt")) << room.substr(0, room.size() / 2);
    }

    // Gives a copy that can be patched in place. A missing file gives an empty vector, so the file
    // must have been written before its header is edited.
    std::vector<char> fileBytes(const std::string& name) const
    {
        const std::string text = slurp(path(name));
        return {text.begin(), text.end()};
    }

    // Each channel gets its own frequency: channel 0 advances 0.05 radians a frame, channel 1 0.1,
    // and so on, so swapped or mixed channels would differ. The peak of 0.25 stays well below full
    // scale. The return type has to be void because ASSERT_TRUE returns from the function without
    // a value.
    void writeSine(const std::string& name, int rate, int channels, int frames, int format) const
    {
        AudioData audio;
        audio.sampleRate = rate;
        audio.format = format;
        audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    0.25f * std::sin(0.05f * static_cast<float>(i * (c + 1)));
        std::string error;
        ASSERT_TRUE(writeAudioFile(path(name), audio, error)) << error;
    }

    // A lone dash goes through unchanged, since it stands for a standard stream; any other name is
    // placed in the test's folder. The string is later split by a shell, so callers must quote
    // values with spaces themselves, as in --program \"Room Metal\".
    std::string render(const std::string& in, const std::string& out, const std::string& options = "") const
    {
        return "render " + kProduct + " " + (in == "-" ? in : path(in)) + " " + (out == "-" ? out : path(out)) + " " +
               options;
    }
};

TEST_F(OrvhostCommandLine, EachCommandLineEndsWithItsStatusAndMessage)
{
    struct Row {
        std::string arguments;
        int exitCode;
        std::string message;         // in the standard error; empty: nothing is said
        // The default is a control character that is not expected in any message. An empty string
        // would not do, because find reports it at position 0 of every text and the check would
        // fail on each row.
        std::string absent = "\x01"; // not in the standard error
    };
    // The rows run in order in one folder and mostly write the same o.wav, so none may depend on
    // what that file held before. Messages are matched as substrings, which lets a row quote only
    // the part it is about. Status 2 marks a command line that is wrong as typed, 1 a run refused
    // because of the files or --strict, and 0 a render that may still carry a warning.
    const Row rows[] = {
        // Rates the effect has no engine for: refused rather than written unchanged.
        {render("r4000.wav", "o.wav"), 1, path("r4000.wav") + " is at 4000 Hz; the effect works from 8000 to 768000"},
        {render("r7999.wav", "o.wav"), 1, "is at 7999 Hz"},
        {render("r800k.wav", "o.wav"), 1, "is at 800000 Hz"},
        {render("r8000.wav", "o.wav", "--quiet"), 0, "", "orvhost"},
        {render("in.wav", "o.wav", "--rate 4000"), 2, "--rate takes a rate from 8000 to 768000 Hz, not 4000"},
        {render("in.wav", "o.wav", "--rate 1000000"), 2, "--rate takes a rate from 8000 to 768000 Hz"},
        {render("in.wav", "o.wav", "--rate 44100 --quiet"), 0, "", "orvhost"},
        // Chunks the effect cannot read, or reads only in part.
        {render("in.wav", "o.wav", "--chunk " + path("garbage.txt")), 1,
         "the effect cannot read the chunk file " + path("garbage.txt") +
             ": the effect understands it neither as a program nor as a bank"},
        {render("in.wav", "o.wav", "--chunk " + path("in.wav")), 1, "in.wav: it holds binary data"},
        {render("in.wav", "o.wav", "--chunk " + path("empty.txt")), 1, "empty.txt: it is empty"},
        {render("in.wav", "o.wav", "--chunk " + path("absent.txt")), 1,
         "cannot read chunk file " + path("absent.txt") + ": No such file or directory"},
        {render("in.wav", "o.wav", "--chunk " + dir.string()), 1, ": Is a directory"},
        {render("in.wav", "o.wav", "--chunk " + path("room-cut.txt") + " --quiet"), 0,
         "warning: the chunk file " + path("room-cut.txt") + " ends after 12 of the 26 lines of its format"},
        {render("in.wav", "o.wav", "--chunk " + path("room-cut.txt") + " --strict"), 1, "(--strict)"},
        {render("in.wav", "o.wav", "--chunk " + path("room.txt") + " --quiet --strict"), 0, "", "orvhost"},
        // A header longer than the file.
        {render("cut.wav", "o.wav", "--quiet"), 0,
         "warning: " + path("cut.wav") + " is cut short: its header promises more audio than it holds (\"data : " +
             std::to_string(12 * 44100 * 4) + " (should be "},
        {render("cut.wav", "o.wav", "--strict"), 1, "with --strict nothing was rendered"},
        {render("in.wav", "o.wav", "--strict --quiet"), 0, "", "orvhost"},
        {render("streamed.wav", "o.wav", "--strict --quiet"), 0, "", "orvhost"},
        // More than two channels, and one.
        {render("six.wav", "o.wav"), 1,
         "six.wav has 6 channels and the effect takes two: say how with --downmix first-two or --downmix average"},
        {render("six.wav", "o.wav", "--downmix first-two --tail 0"), 0,
         "the first two of the 6 channels of " + path("six.wav") + " are rendered"},
        {render("six.wav", "o.wav", "--downmix average --tail 0"), 0,
         "the 6 channels of " + path("six.wav") + " are averaged into both inputs"},
        {render("six.wav", "o.wav", "--downmix sideways"), 2, "--downmix takes first-two or average, not sideways"},
        {render("mono.wav", "o.wav", "--tail 0"), 0,
         path("mono.wav") + " is mono: it feeds both inputs and the output is stereo"},
        {render("in.wav", "o.wav", "--tail 0"), 0, "", "mono"},
        // Output formats.
        {render("in.wav", "o.xyz"), 2, "cannot tell the format of " + path("o.xyz") + " from its name"},
        {render("in.wav", "noextension"), 2, "from its name: end it in one of wav, w64, flac, ogg"},
        {render("in.wav", "o.wav", "--format xyz"), 2, "--format takes one of wav, w64, flac"},
        {render("in.wav", "o.wav", "--bits 12"), 2, "--bits takes 16, 24, 32 or float, not 12"},
        {render("in.wav", "o.mp3", "--bits 16"), 2, "--bits does not apply to mp3"},
        {render("in.wav", "o.flac", "--bits float"), 2, "--bits float does not suit flac"},
        {render("float.wav", "o.flac", "--tail 0"), 0, "flac holds no float samples: written at 24 bits"},
        {render("in.wav", "o.flac", "--tail 0"), 0, "", "24 bits"},
        // Usage errors of every kind.
        {render("in.wav", "o.wav", "--bogus"), 2, "unknown option"},
        {render("in.wav", "o.wav", "--block 0"), 2, "--block takes a frame count from 1 to 65536, not 0"},
        {render("in.wav", "o.wav", "--block 64 --block 128"), 2, "--block"},
        {"render " + kProduct + " " + path("in.wav"), 2, "render takes LIB IN OUT"},
        {render("in.wav", "o.wav", "--program Nowhere"), 2, "unknown program: Nowhere"},
        {render("in.wav", "o.wav", "--set Nothing=1"), 2, "unknown parameter: Nothing"},
        {render("in.wav", "o.wav", "--set Mix=abc"), 2, "does not understand \"abc\" for Mix"},
        {render("in.wav", "in.wav"), 1, "is the input"},
        {"info", 2, "info takes LIB"},
        {"validate " + kProduct + " --full", 2, "--full belongs to --automation"},
        {"bogus", 2, "usage:"},
        {"", 2, "usage:"},
        // What the effect made of the typed values, beside the program's.
        {render("in.wav", "o.wav", "--set Mix=35 --tail 0"), 0, "orvhost: Mix = 35 % (the program: 40 %)\n"},
        {render("in.wav", "o.wav", "--program \"Room Metal\" --tail 0"), 0, "", "(the program:"},
        {render("in.wav", "o.wav", "--set Mix=35 --quiet"), 0, "", "Mix"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const RunResult result = run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        // An empty message only rules out lines with the tool's own prefix, so progress output may
        // still appear. Rows that also use --quiet name the bare word as absent, which is the
        // tighter check.
        if (row.message.empty())
            EXPECT_EQ(result.err.find("orvhost: "), std::string::npos) << result.err;
        else
            EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(row.absent), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "messages go to the standard error";
        // The usage text is exempt because it may span several lines. Successful runs are exempt
        // too, since notes and progress can add lines of their own.
        if (row.exitCode != 0 && row.message != "usage:") {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "errors are one line";
        }
    }
}

TEST_F(OrvhostCommandLine, HelpAndVersionGoToTheStandardOutput)
{
    // Help is expected to win over an otherwise incomplete command: the fourth row gives render a
    // library and an option but no input or output, and must still exit with 0.
    const struct {
        std::string arguments;
        std::string shown;
    } rows[] = {
        {"--help", "orvhost render LIB IN OUT"},
        {"help", "orvhost save-chunk LIB OUT"},
        {"render --help", "orvhost render LIB IN OUT"},
        {"render " + kProduct + " --set Mix=1 --help", "[--downmix first-two|average]"},
        {"info --help", "orvhost info LIB"},
        {"--version", std::string("orvhost ") + SONAVILLA_VERSION + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const RunResult result = run(row.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.out.find(row.shown), std::string::npos) << result.out;
        // Exact emptiness matters here, because someone piping the help into another program
        // should get all of it from one stream.
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(run("info --help").out.find("render LIB"), std::string::npos) << "a command's help is its own";
}

// The exit statuses docs/orvhost.md lists are the ones the help names.
TEST_F(OrvhostCommandLine, DocumentedExitStatusesAreTheHelps)
{
    const std::string guide = slurp(fs::path(SONAVILLA_SOURCE_DIR) / "docs" / "orvhost.md");
    const std::string help = run("--help").out;
    // Matches a table row such as | `0` | text |, taking the digit and the description. The
    // description may not contain a bar, which keeps a match within its own cell.
    const std::regex row(R"(\| `(\d)` \| ([^|]+) \|)");
    // Counting the rows keeps the test from passing when the table has been reworded or removed
    // and the loop finds nothing.
    int found = 0;
    // The iterator keeps references to both the text and the expression, so both are named
    // variables that outlive the loop.
    for (std::sregex_iterator i(guide.begin(), guide.end(), row), end; i != end; ++i) {
        // Padding that lines up the table's columns is trimmed from the description before the
        // digit is put in front. A padded cell holding "done" in the row for 0 becomes "0 done",
        // which must then appear word for word in the help.
        const std::string said = (*i)[1].str() + " " +
                                 std::regex_replace((*i)[2].str(), std::regex(R"(^\s+|\s+$)"), "");
        EXPECT_NE(help.find(said), std::string::npos) << "docs/orvhost.md says \"" << said << "\"; the help: " << help;
        ++found;
    }
    EXPECT_EQ(found, 3) << "docs/orvhost.md's exit-status table has a row for each of 0, 1 and 2";
}

// Answers the libsndfile format word, container and sample type together, or 0 if the file cannot
// be opened, which equals no format the tests expect. The two pointers are optional extras. The
// array behind channelMap must have room for one int per channel of the file, because that is the
// size handed to libsndfile.
int formatOf(const std::string& file, int* channelMap = nullptr, AudioStrings* strings = nullptr)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f)
        return 0;
    if (channelMap)
        sf_command(f, SFC_GET_CHANNEL_MAP_INFO, channelMap, static_cast<int>(sizeof(int) * info.channels));
    // The text belongs to the open file, so it is copied into the list before sf_close. Entries
    // are appended; the caller starts with an empty list.
    if (strings)
        for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
            if (const char* text = sf_get_string(f, kind))
                strings->emplace_back(kind, text);
    sf_close(f);
    return info.format;
}

TEST_F(OrvhostCommandLine, TheOutputsFormatComesFromItsNameOrTheOptions)
{
    // Order matters in this table: the last row reads the o.ogg that an earlier row wrote. The
    // others show the precedence. A file name sets the container whatever its case, --format
    // overrides the name, and --bits overrides the sample type taken from the input. Float input
    // becomes 24-bit in FLAC, which has no float samples.
    const struct {
        std::string input;
        std::string output;
        std::string options;
        int format; // container | subtype
    } rows[] = {
        {"in.wav", "o.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", "o.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"in.wav", "o.w64", "", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"in.wav", "o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"float.wav", "o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"in.wav", "o.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"in.wav", "o.AIFF", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in.wav", "o.aif", "--bits 24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"in.wav", "o.caf", "--bits float", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"in.wav", "o.mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"in.wav", "o.wav", "--format flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.wav", "o.wav", "--bits 32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"o.ogg", "back.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT}, // a lossy input: float samples
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output + " " + row.options);
        const RunResult result = run(render(row.input, row.output, "--quiet --tail 0 " + row.options));
        // Stopping at the first failed render keeps a stale o.wav or o.flac from an earlier row
        // from being measured as this row's output.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(formatOf(path(row.output)), row.format);
    }
}

TEST_F(OrvhostCommandLine, FourOutputsCarryTheQuadMaskAndStringsAreKept)
{
    AudioData tagged;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("in.wav"), tagged, error));
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path("tagged.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_set_string(f, SF_STR_TITLE, "Take Five");
        sf_set_string(f, SF_STR_ARTIST, "A Player");
        // Samples are interleaved, so 4410 stereo frames need 8820 floats, while sf_writef_float
        // below counts frames.
        std::vector<float> frames(2 * 4410, 0.1f);
        sf_writef_float(f, frames.data(), 4410);
        // Closing completes the file and its header; the tool must not be started on it before
        // that.
        sf_close(f);
    }
    // WAV and FLAC store such strings in different structures, so each needs its own proof that
    // title and artist survive.
    for (const std::string out : {"tagged-out.wav", "tagged-out.flac"}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(run(render("tagged.wav", out, "--quiet --tail 0")).exitCode, 0);
        AudioStrings strings;
        formatOf(path(out), nullptr, &strings);
        EXPECT_NE(std::find(strings.begin(), strings.end(),
                            std::make_pair(int(SF_STR_TITLE), std::string("Take Five"))),
                  strings.end());
        EXPECT_NE(std::find(strings.begin(), strings.end(),
                            std::make_pair(int(SF_STR_ARTIST), std::string("A Player"))),
                  strings.end());
    }
    ASSERT_EQ(run(render("in.wav", "quad.wav", "--quiet --tail 0 --surround")).exitCode, 0);
    // Room for the four channels that --surround is expected to write. Starting from zero means a
    // file without a channel map fails the comparison instead of showing leftover values.
    int map[4] = {};
    // The mask drops the sample type, leaving the container. Extended WAV is required because its
    // header can carry speaker positions, which a plain WAV header cannot.
    EXPECT_EQ(formatOf(path("quad.wav"), map) & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
    const int quad[4] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
                         SF_CHANNEL_MAP_REAR_RIGHT};
    EXPECT_TRUE(std::equal(map, map + 4, quad)) << map[0] << " " << map[1] << " " << map[2] << " " << map[3];
}

TEST_F(OrvhostCommandLine, DashIsTheStandardInputAndOutput)
{
    // The render between two named files is the reference. The rows below repeat its tail and mix
    // settings, so their output must equal it byte for byte.
    ASSERT_EQ(run(render("in.wav", "file.wav", "--tail 0.2 --set Mix=50")).exitCode, 0);
    // The first row reads a named file and leaves the standard input empty, the others feed the
    // same audio through it. Without --format the expected output is WAV, the same as when it is
    // asked for.
    const struct {
        std::string in;
        std::string options;
        std::string stdinFile;
    } rows[] = {
        {"in.wav", "", "/dev/null"},
        {"-", "", path("in.wav")},
        {"-", "--format wav", path("in.wav")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in + " " + row.options);
        const RunResult result = run(render(row.in, "-", "--tail 0.2 --set Mix=50 " + row.options), row.stdinFile);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Nothing but the audio on the standard output: the value echo and the progress went to
        // the standard error.
        EXPECT_EQ(result.out, slurp(path("file.wav")));
        EXPECT_NE(result.err.find("Mix = 50 %"), std::string::npos) << result.err;
    }
    // FLAC's first four bytes are the marker fLaC, so finding it at position 0 also shows that no
    // message slipped in ahead of the audio.
    const RunResult flac = run(render("-", "-", "--tail 0 --format flac --quiet"), path("in.wav"));
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_EQ(flac.out.rfind("fLaC", 0), 0u) << "a format that seeks back goes through memory";
    // The child inherits this process's working directory and receives the dash without a folder,
    // so a dash mistaken for a file name would create the file here and not in the test's folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "-")) << "no file named -";
}

TEST_F(OrvhostCommandLine, TheTailIsRenderedByDefaultAndTheProgressStaysWithinItsEnd)
{
    // Uses EXPECT_TRUE because the lambda returns a value, and the ASSERT forms work only in
    // functions returning void.
    const auto framesOf = [this](const std::string& name) {
        AudioData audio;
        std::string error;
        EXPECT_TRUE(readAudioFile(path(name), audio, error)) << error;
        return audio.frames();
    };
    // Run without --quiet, since its error output is examined for progress at the end of the test.
    // The input is 4410 frames, a tenth of a second, so anything beyond that is tail.
    const RunResult byDefault = run(render("in.wav", "tail.wav", "--program \"Hall Cathedral 1\""));
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
    EXPECT_GT(framesOf("tail.wav"), 4410u + 44100u) << "the tail of a hall goes on for more than a second";
    // Replaces the damaged cut.wav made in SetUp, which this test does not use. With no tail the
    // output is exactly as long as the input.
    ASSERT_EQ(run(render("in.wav", "cut.wav", "--program \"Hall Cathedral 1\" --tail 0")).exitCode, 0);
    EXPECT_EQ(framesOf("cut.wav"), 4410u);
    // The tail ends where it fell quiet, not at the end of the host's block: every cut gives
    // the same file.
    for (const char* block : {"1", "13", "1000"}) {
        const std::string name = std::string("tail-") + block + ".wav";
        ASSERT_EQ(run(render("in.wav", name, std::string("--quiet --program \"Hall Cathedral 1\" --block ") + block))
                      .exitCode,
                  0);
        EXPECT_EQ(framesOf(name), framesOf("tail.wav")) << block << "-frame blocks";
    }
    // Plain progress lines (the standard error is no terminal), the last at 100 %.
    int last = -1;
    const std::regex line(R"(render: (\d+)%)");
    for (std::sregex_iterator i(byDefault.err.begin(), byDefault.err.end(), line), end; i != end; ++i) {
        const int percent = std::stoi((*i)[1].str());
        EXPECT_LE(percent, 100) << byDefault.err;
        // Equal values may repeat, but the figure may never go back.
        EXPECT_GE(percent, last) << byDefault.err;
        last = percent;
    }
    EXPECT_EQ(last, 100) << byDefault.err;
}

} // namespace
