// The audio path makes no system call: a child process processes under the kernel's strict
// secure-computing mode, in which any system call but read, write and exit kills it.

#if defined(__linux__)

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"

#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // the sanitizers' runtimes make calls of their own
#else
constexpr bool kSanitized = false;
#endif

// Everything the child touches after entering strict mode is made before it.
struct Scene {
    Audio loud = noise(8192, 0.9f, 3);
    Audio quiet = Audio(8192);
    Audio outputs = Audio(8192);
};

[[noreturn]] void finish(int code)
{
    // exit_group is not allowed in strict mode, plain exit is.
    syscall(SYS_exit, code);
    __builtin_unreachable();
}

// Leaves through finish() without unwinding: freeing the test's own buffers may give memory
// back to the system, a call that is the test's, not the audio path's.
[[noreturn]] void runChild(bool fourOutputs)
{
    auto effect = std::make_unique<SonavillaEffect>(nullptr);
    if (fourOutputs)
        useFourOutputs(*effect);
    effect->setParameterValue(kTime, 0.3f);
    activate(*effect);
    Scene scene;
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
        finish(3);
    // Awake, tail and asleep, overwrite and accumulate, odd block sizes.
    for (int round = 0; round < 40; ++round) {
        const Audio& input = round < 10 ? scene.loud : scene.quiet;
        process(*effect, input, scene.outputs, static_cast<size_t>(37 + round * 13), round % 3 != 0);
    }
    for (const auto& channel : scene.outputs.channels)
        for (float sample : channel)
            if (!std::isfinite(sample))
                finish(2);
    finish(0);
}

void expectNoSystemCall(bool fourOutputs)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizer runtimes make system calls of their own";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        runChild(fourOutputs);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the audio path made a system call (signal " << WTERMSIG(status) << ")";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AudioPathSystemCalls, StereoProcessingMakesNone)
{
    expectNoSystemCall(false);
}
TEST(AudioPathSystemCalls, SurroundProcessingMakesNone)
{
    expectNoSystemCall(true);
}

TEST(AudioPathSystemCalls, StrictModeCatchesACall)
{
    if (kSanitized)
        GTEST_SKIP();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT);
        getppid(); // not allowed: the kernel kills the child here
        finish(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
}

} // namespace

#endif
