// A real-time run: JACK's dummy backend, which needs no sound card, and jalv hosting the
// stereo plug-in for ten seconds with noise fed in by a JACK client of the test's own.

#include "tests/lv2/Lv2TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace lv2test;
using namespace std::chrono_literals;

// A process started through the shell (as env VAR=... COMMAND), its output in files; stdin a pipe kept open until
// closeInput, so a program that reads commands runs until then.
class Child {
public:
    // When the pipe or the fork fails, pid stays negative, which started() reports.
    Child(const std::string& command, const fs::path& out, const fs::path& err)
    {
        int input[2];
        if (::pipe(input) != 0)
            return;
        // In the child, exec replaces the shell with env and env with the command, so this pid is
        // the command's own and signals reach it directly. If the shell cannot be executed the
        // child leaves with 127.
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execl("/bin/sh", "sh", "-c", ("exec env " + command).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        // The parent keeps only the write end; closing it later is how the command sees the end of
        // its input.
        inputFd = input[1];
    }
    // A child still running is killed and then reaped, so a test that stops early leaves neither a
    // process nor a zombie.
    ~Child()
    {
        closeInput();
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // This tells only that the fork worked. A command that could not be found shows up later as an
    // exit status from wait.
    bool started() const { return pid > 0; }
    void send(const std::string& text)
    {
        if (inputFd >= 0 && ::write(inputFd, text.data(), text.size()) < 0)
            closeInput();
    }
    void closeInput()
    {
        if (inputFd >= 0)
            ::close(inputFd);
        inputFd = -1;
    }
    void terminate()
    {
        // Once the process has been reaped its id may belong to another, so no signal is sent
        // after that.
        if (pid > 0 && !exited)
            ::kill(pid, SIGTERM);
    }
    // The exit status, or -1 when the process is still running after the timeout.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // waitpid can reap a process only once, so the result is remembered and a later call
        // returns it at once.
        while (!exited && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                // Death by signal is reported as shells do it: SIGTERM, number 15, gives 143. That
                // keeps it apart from the -1 of a timeout.
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return exited ? code : -1;
    }

private:
    pid_t pid = -1;
    int inputFd = -1;
    bool exited = false;
    int code = -1;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout)
{
    // The limit is checked only between calls, so a slow condition can run past it. The steady
    // clock is unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(RealtimeRun, JalvRunsThePluginOnJacksDummyBackendForTenSecondsWithNoiseIn)
{
    ScratchDir dir("jack");
    // A server name of this run's own, so parallel runs never meet.
    const std::string server = "sonavilla-lv2-" + std::to_string(::getpid());
    const std::string client = "sonavilla-" + std::to_string(::getpid());
    const std::string env = "JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=" + server +
                            " LV2_PATH=" + quoted(lv2PathDir().string()) + " ";

    // Bounded, so that a test killed on its timeout leaves no server behind to block later runs.
    // A server starting while another run's registers can fail at once: tried again, a few times.
    std::unique_ptr<Child> jackd;
    RunResult ready;
    for (int attempt = 0; attempt < 3; ++attempt) {
        jackd =
            std::make_unique<Child>(env + "timeout 600 jackd --no-realtime -n " + server + " -d dummy -r 48000 -p 256",
                                    dir.path() / "jackd.out", dir.path() / "jackd.err");
        ASSERT_TRUE(jackd->started());
        ready = run("jack_wait -s " + server + " -w -t 10");
        if (ready.exitCode == 0)
            break;
        jackd.reset();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_EQ(ready.exitCode, 0) << ready.out << ready.err << slurp(dir.path() / "jackd.err");

    Child jalv(env + "jalv -x -n " + client + " urn:sonavilla:lv2:stereo", dir.path() / "jalv.out",
               dir.path() / "jalv.err");
    ASSERT_TRUE(jalv.started());
    const bool portsUp =
        waitFor([&] { return run("jack_lsp -s " + server).out.find(client + ":out_right") != std::string::npos; }, 10s);
    ASSERT_TRUE(portsUp) << slurp(dir.path() / "jalv.err");

    RunResult noise;
    std::thread feeder([&] { noise = run(env + quoted(JACK_NOISE_CLIENT) + " " + server + " " + client + " 10"); });
    // jalv prints its output controls, the meters, when asked on its command line.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(500ms);
        jalv.send("monitors\n");
    }
    feeder.join();
    jalv.closeInput();
    const int jalvExit = jalv.wait(10s);
    jackd->terminate();
    EXPECT_GE(jackd->wait(10s), 0);

    EXPECT_EQ(noise.exitCode, 0) << noise.out << noise.err;
    long frames = 0;
    long nonFinite = -1;
    double peak = 0.0;
    ASSERT_EQ(std::sscanf(noise.out.c_str(), "frames %ld non-finite %ld peak %lf", &frames, &nonFinite, &peak), 3)
        << noise.out;
    EXPECT_GE(frames, 9 * 48000L) << "the server ran more slowly than real time";
    EXPECT_EQ(nonFinite, 0);
    EXPECT_GT(peak, 0.01) << "nothing came back from the plug-in";

    EXPECT_EQ(jalvExit, 0);
    const std::string jalvErr = slurp(dir.path() / "jalv.err");
    EXPECT_EQ(jalvErr.find("rror"), std::string::npos) << jalvErr;
    const std::string jalvOut = slurp(dir.path() / "jalv.out");
    std::istringstream lines(jalvOut);
    int meterLines = 0;
    float loudest = 0.0f;
    for (std::string line; std::getline(lines, line);) {
        float value = 0.0f;
        if (std::sscanf(line.c_str(), "peak_left = %f", &value) == 1 ||
            std::sscanf(line.c_str(), "peak_right = %f", &value) == 1) {
            ++meterLines;
            EXPECT_TRUE(std::isfinite(value)) << line;
            loudest = std::fmax(loudest, value);
        }
    }
    EXPECT_GT(meterLines, 10) << jalvOut.substr(0, 2000);
    EXPECT_GT(loudest, 0.0f) << "the meters never moved";
    std::printf("jalv on JACK's dummy backend: %s%d meter readings, loudest %.4f\n", noise.out.c_str(), meterLines,
                static_cast<double>(loudest));
    EXPECT_EQ(jalvOut.find("nan"), std::string::npos);
    EXPECT_EQ(jalvOut.find("inf"), std::string::npos);
}

} // namespace
