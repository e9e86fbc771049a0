// What orvhost writes, run as a process: it never writes over one of its inputs, an interrupted
// or failed run leaves the old file and nothing else, and integer files clip and say so.

#include "tests/support/PluginLibrary.h"
#include "tests/tools/OrvhostFixture.h"
#include "tools/orvhost/AudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kProduct = PluginLibrary::builtPath("sonavilla");

struct Finished {
    bool exited;
    int exitCode; // or the signal that ended it
    std::string err;
};

class OrvhostOutput : public OrvhostFixture {
protected:
    void TearDown() override
    {
        for (const fs::path& mount : mounts)
            ::umount2(mount.c_str(), MNT_DETACH);
        OrvhostFixture::TearDown();
    }

    // orvhost with its standard error in a file; answers its process id.
    pid_t start(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all = {ORVHOST_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A test run started in the background inherits an ignored SIGINT; orvhost must meet it
        // as a terminal's Ctrl-C would reach it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? pid : -1;
    }

    Finished wait(pid_t pid) const
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool exited = WIFEXITED(status);
        return {exited, exited ? WEXITSTATUS(status) : WTERMSIG(status), slurp(dir / "stderr.txt")};
    }

    Finished run(const std::vector<std::string>& arguments) const { return wait(start(arguments)); }

    // Names in a directory that are neither of the given ones: what a run left behind.
    static std::vector<std::string> strays(const fs::path& in, const std::vector<std::string>& expected)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(in)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                found.push_back(name);
        }
        return found;
    }

    void writeNoise(const std::string& file, std::size_t frames, float level, int format) const
    {
        std::mt19937 generator(11);
        std::uniform_real_distribution<float> draw(-level, level);
        AudioData audio;
        audio.format = format;
        audio.channels.assign(2, std::vector<float>(frames));
        for (auto& channel : audio.channels)
            for (float& x : channel)
                x = draw(generator);
        std::string error;
        ASSERT_TRUE(writeAudioFile(file, audio, error)) << error;
    }

    // A small tmpfs at dir/name, or an empty path when this process may not mount one.
    fs::path smallDisk(const std::string& name, const char* size)
    {
        const fs::path mount = dir / name;
        fs::create_directories(mount);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            mountError = std::strerror(errno);
            return {};
        }
        mounts.push_back(mount);
        return mount;
    }

    std::vector<fs::path> mounts;
    std::string mountError;
};

} // namespace

// Every way of naming an input as the output is refused before anything is written, and the
// input keeps its bytes. Compared as files: another name for the same file is the same file.
TEST_F(OrvhostOutput, OutputThatIsAnInputIsRefusedWhateverItsName)
{
    writeNoise(path("in.wav"), 4410, 0.5f, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::copy_file(kProduct, path("lib.so"));
    ASSERT_EQ(run({"save-chunk", kProduct, path("chunk.txt")}).exitCode, 0);
    fs::create_hard_link(path("in.wav"), path("hard.wav"));
    fs::create_symlink(path("in.wav"), path("soft.wav"));
    fs::create_directories(path("sub"));
    const std::string inWav = slurp(path("in.wav")), lib = slurp(path("lib.so")), chunk = slurp(path("chunk.txt"));

    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"render", kProduct, path("in.wav"), path("in.wav")}, "the input itself"},
        {{"render", kProduct, path("in.wav"), path("sub/../in.wav")}, "another path to it"},
        {{"render", kProduct, path("in.wav"), path("hard.wav")}, "a hard link to it"},
        {{"render", kProduct, path("in.wav"), path("soft.wav")}, "a symbolic link to it"},
        {{"render", path("lib.so"), path("in.wav"), path("lib.so")}, "the plug-in library"},
        {{"render", kProduct, path("in.wav"), path("chunk.txt"), "--chunk", path("chunk.txt")}, "the chunk"},
        {{"save-chunk", kProduct, path("chunk.txt"), "--chunk", path("chunk.txt")}, "the chunk it reads"},
        {{"save-chunk", path("lib.so"), path("lib.so")}, "the library it saves from"},
    };
    for (const auto& c : cases) {
        const Finished result = run(c.arguments);
        EXPECT_TRUE(result.exited) << c.reason << ": ended by signal " << result.exitCode;
        EXPECT_EQ(result.exitCode, 1) << c.reason;
        EXPECT_NE(result.err.find("is the input"), std::string::npos) << c.reason << ": " << result.err;
        // Compared as a whole: a failure would otherwise print the library's megabyte.
        EXPECT_TRUE(slurp(path("in.wav")) == inWav) << c.reason;
        EXPECT_TRUE(slurp(path("lib.so")) == lib) << c.reason;
        EXPECT_TRUE(slurp(path("chunk.txt")) == chunk) << c.reason;
    }
    EXPECT_EQ(strays(dir, {"in.wav", "lib.so", "chunk.txt", "hard.wav", "soft.wav", "sub", "stderr.txt"}),
              std::vector<std::string>{});

    // A symbolic link to another file is written through: the link stays and its file changes.
    fs::remove(path("soft.wav"));
    writeNoise(path("target.wav"), 100, 0.1f, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_symlink(path("target.wav"), path("soft.wav"));
    ASSERT_EQ(run({"render", kProduct, path("in.wav"), path("soft.wav"), "--quiet"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(path("soft.wav")));
    EXPECT_GT(fs::file_size(path("target.wav")), 4410u * 8u);
}

// Ctrl-C while the output is being written: the run ends by the signal, says so, and the old
// file is as it was with no temporary file beside it.
TEST_F(OrvhostOutput, InterruptDuringAWriteLeavesTheOldFileAndNothingElse)
{
    writeNoise(path("in.wav"), 44100, 0.5f, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::ofstream(path("out.wav"), std::ios::binary) << "the user's own file";
    // An hour of held tail, which keeps the engine awake: far longer than the test waits.
    const pid_t pid =
        start({"render", kProduct, path("in.wav"), path("out.wav"), "--set", "Hold=on", "--tail", "3600", "--quiet"});
    ASSERT_GT(pid, 0);
    bool writing = false;
    for (int i = 0; i < 400 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        for (const std::string& name : strays(dir, {"in.wav", "out.wav", "stderr.txt"}))
            writing = writing || fs::file_size(dir / name) > 16384u * 8u;
    }
    ASSERT_TRUE(writing) << "no output was seen growing";
    ::kill(pid, SIGINT);
    const Finished result = wait(pid);
    EXPECT_FALSE(result.exited) << "exit code " << result.exitCode;
    EXPECT_EQ(result.exitCode, SIGINT);
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ(slurp(path("out.wav")), "the user's own file");
    EXPECT_EQ(strays(dir, {"in.wav", "out.wav", "stderr.txt"}), std::vector<std::string>{});
}

// A disk that fills up during the write: the run fails and says so, the old file is as it was
// and the partial one is gone, for audio and for chunks.
TEST_F(OrvhostOutput, FullDiskLeavesTheOldFileAndNothingElse)
{
    const fs::path disk = smallDisk("disk", "256k");
    if (disk.empty())
        GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << mountError << "); run the tests as root to see it";
    writeNoise(path("in.wav"), 44100, 0.5f, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string old = std::string(40000, 'x');
    std::ofstream(disk / "out.wav", std::ios::binary) << old;
    const Finished audio = run({"render", kProduct, path("in.wav"), (disk / "out.wav").string(), "--quiet"});
    EXPECT_TRUE(audio.exited);
    EXPECT_EQ(audio.exitCode, 1);
    EXPECT_NE(audio.err.find("the old file is as it was"), std::string::npos) << audio.err;
    EXPECT_TRUE(slurp(disk / "out.wav") == old) << "the old file was changed";
    EXPECT_EQ(strays(disk, {"out.wav"}), std::vector<std::string>{});

    // Fill the disk but for a few bytes, then save a bank over an older chunk.
    ASSERT_EQ(run({"save-chunk", kProduct, path("bank.txt"), "--bank"}).exitCode, 0);
    std::ofstream(disk / "bank.txt", std::ios::binary) << "2\n64\n0\n0\n";
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    const Finished chunk = run({"save-chunk", kProduct, (disk / "bank.txt").string(), "--bank"});
    EXPECT_EQ(chunk.exitCode, 1);
    EXPECT_NE(chunk.err.find("the old file is as it was"), std::string::npos) << chunk.err;
    EXPECT_EQ(slurp(disk / "bank.txt"), "2\n64\n0\n0\n");
    EXPECT_EQ(strays(disk, {"out.wav", "bank.txt", "filler"}), std::vector<std::string>{});
}

// Integer files cannot hold more than full scale: samples beyond it are clipped, never wrapped
// to the other sign, and orvhost says how many and how loud; --fail-on-clip then fails the run
// and keeps the old file.
TEST_F(OrvhostOutput, IntegerOutputsClipReportAndFailOnlyWhenAsked)
{
    // Noise peaking at -1 dBFS through a hall: the reverb adds to the dry signal.
    const struct {
        const char* name;
        int format;
    } formats[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},   {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    };
    for (const auto& f : formats) {
        const std::string in = path(std::string("in-") + f.name), out = path(std::string("out-") + f.name);
        writeNoise(in, 22050, 0.891f, f.format);
        // The same input as floats, rendered to a float file, is what the integer file should hold.
        AudioData input;
        std::string error;
        ASSERT_TRUE(readAudioFile(in, input, error)) << error;
        input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        ASSERT_TRUE(writeAudioFile(path("in-float.wav"), input, error)) << error;
        const std::vector<std::string> common = {"--program", "Hall Saint Pauls", "--tail", "0.5", "--quiet"};
        std::vector<std::string> floatRender = {"render", kProduct, path("in-float.wav"), path("out-float.wav")};
        floatRender.insert(floatRender.end(), common.begin(), common.end());
        ASSERT_EQ(run(floatRender).exitCode, 0);
        AudioData reference, written;
        ASSERT_TRUE(readAudioFile(path("out-float.wav"), reference, error)) << error;
        std::size_t beyond = 0;
        float peak = 0.0f;
        for (const auto& channel : reference.channels)
            for (float x : channel) {
                beyond += std::fabs(x) > 1.0f ? 1 : 0;
                peak = std::max(peak, std::fabs(x));
            }
        ASSERT_GT(beyond, 0u) << f.name << ": the case needs samples beyond full scale";

        std::vector<std::string> render = {"render", kProduct, in, out};
        render.insert(render.end(), common.begin(), common.end());
        const Finished result = run(render);
        EXPECT_EQ(result.exitCode, 0) << f.name << ": " << result.err;
        char expected[128];
        std::snprintf(expected, sizeof expected, "%zu samples clipped at full scale in %s (peak %+.1f dBFS)", beyond,
                      out.c_str(), 20.0 * std::log10(static_cast<double>(peak)));
        EXPECT_NE(result.err.find(expected), std::string::npos) << f.name << ": " << result.err;
        ASSERT_TRUE(readAudioFile(out, written, error)) << error;
        ASSERT_EQ(written.frames(), reference.frames()) << f.name;
        std::size_t wrapped = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < written.frames(); ++i) {
                const float want = reference.channels[c][i], got = written.channels[c][i];
                if (std::fabs(want) > 0.01f && std::signbit(want) != std::signbit(got))
                    ++wrapped;
                if (std::fabs(want) > 1.0f) {
                    EXPECT_GT(std::fabs(got), 0.9999f) << f.name << " frame " << i;
                }
            }
        EXPECT_EQ(wrapped, 0u) << f.name;

        std::ofstream(path("kept.wav"), std::ios::binary) << "older render";
        std::vector<std::string> strict = {"render", kProduct, in, path("kept.wav"), "--fail-on-clip"};
        strict.insert(strict.end(), common.begin(), common.end());
        const Finished refused = run(strict);
        EXPECT_EQ(refused.exitCode, 1) << f.name;
        EXPECT_NE(refused.err.find("clipped"), std::string::npos) << refused.err;
        EXPECT_EQ(slurp(path("kept.wav")), "older render") << f.name;
    }

    // Nothing beyond full scale: no report, and --fail-on-clip passes.
    writeNoise(path("quiet.wav"), 22050, 0.1f, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Finished quiet = run(
        {"render", kProduct, path("quiet.wav"), path("quiet-out.wav"), "--fail-on-clip", "--tail", "0.5", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// A chunk file whose line ends a tool converted to CR-LF is read as the file it was: a program
// chunk stays a program chunk, and both kinds load whole.
TEST_F(OrvhostOutput, CrLfChunkFilesLoadAsTheirOriginals)
{
    for (const bool bank : {false, true}) {
        std::vector<std::string> save = {"save-chunk", kProduct, path("lf.txt"), "--program",
                                         "Room Metal", "--set",  "Mix=37"};
        if (bank)
            save.push_back("--bank");
        ASSERT_EQ(run(save).exitCode, 0);
        const std::string lf = slurp(path("lf.txt"));
        std::string crlf;
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::ofstream(path("crlf.txt"), std::ios::binary) << crlf;
        std::vector<std::string> again = {"save-chunk", kProduct, path("again.txt"), "--chunk", path("crlf.txt")};
        if (bank)
            again.push_back("--bank");
        ASSERT_EQ(run(again).exitCode, 0);
        EXPECT_TRUE(slurp(path("again.txt")) == lf) << (bank ? "bank" : "program");
    }
}
