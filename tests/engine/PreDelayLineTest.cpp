#include "engine/PreDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A line is a megabyte: kept off the stack, which is 1 MB on Windows.
std::unique_ptr<PreDelayLine> makeLine(float sampleRate, float delayMs)
{
    auto line = std::make_unique<PreDelayLine>(sampleRate);
    line->setDelay(delayMs);
    line->reset();
    return line;
}

// Frames between an impulse going in and coming out, or -1.
int measuredDelayFrames(PreDelayLine& line, int maxFrames)
{
    for (int n = 0; n <= maxFrames; ++n) {
        const PreDelayLine::Frame out = line.process(n == 0 ? 1.0f : 0.0f, n == 0 ? -0.5f : 0.0f);
        if (out.left != 0.0f || out.right != 0.0f)
            return out.left == 1.0f && out.right == -0.5f ? n : -1;
    }
    return -1;
}

struct Output {
    std::vector<float> left, right;
};

// Runs `frames` frames of input(n) through the line, calling atFrame(n)
// before frame n.
Output run(PreDelayLine& line, int frames, const std::function<PreDelayLine::Frame(int)>& input,
           const std::function<void(int)>& atFrame = {})
{
    Output out;
    for (int n = 0; n < frames; ++n) {
        if (atFrame)
            atFrame(n);
        const PreDelayLine::Frame in = input(n);
        const PreDelayLine::Frame y = line.process(in.left, in.right);
        out.left.push_back(y.left);
        out.right.push_back(y.right);
    }
    return out;
}

} // namespace

TEST(PreDelayLine, ZeroDelayPassesTheInputThroughSampleForSample)
{
    auto line = makeLine(44100.0f, 0.0f);
    for (int n = 0; n < 1000; ++n) {
        const float l = std::sin(0.01f * static_cast<float>(n));
        const float r = -0.5f * l + 0.125f;
        const PreDelayLine::Frame out = line->process(l, r);
        ASSERT_EQ(out.left, l) << "frame " << n;
        ASSERT_EQ(out.right, r) << "frame " << n;
    }
}

TEST(PreDelayLine, DelayIsTheTruncatedNumberOfFramesUpToTheBufferLength)
{
    struct Case {
        float sampleRate, delayMs;
        int frames;
    };
    const Case cases[] = {
        {44100.0f, 10.0f, 441},    {44100.0f, 0.01f, 0},      {44100.0f, 0.03f, 1},        {48000.0f, 125.0f, 6000},
        {44100.0f, 500.0f, 22050}, {96000.0f, 333.3f, 31996}, {262144.0f, 500.0f, 131071}, {384000.0f, 500.0f, 131071},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.sampleRate, c.delayMs);
        EXPECT_EQ(measuredDelayFrames(*line, PreDelayLine::kMaxDelayFrames + 1), c.frames)
            << c.delayMs << " ms at " << c.sampleRate << " Hz";
        EXPECT_EQ(line->getDelay(), c.delayMs);
    }
}

TEST(PreDelayLine, DelayChangeCrossfadesWithEqualPowerAndSmoothEndsOver25Ms)
{
    // 100 ms -> 200 ms at 44100 Hz: the old position reads 4410 frames back,
    // the new one 8820. Left is 1 only where the new position reads during
    // the fade and right only where the old one does, so the two outputs show
    // the two weights.
    auto line = makeLine(44100.0f, 100.0f);
    const int changeAt = 10000;
    const int boundary = changeAt - 6000;
    const Output out = run(
        *line, changeAt + 3000,
        [&](int n) {
            return n < boundary ? PreDelayLine::Frame{1.0f, 0.0f} : PreDelayLine::Frame{0.0f, 1.0f};
        },
        [&](int n) {
            if (n == changeAt)
                line->setDelay(200.0f);
        });

    const int fadeFrames = 1103;
    for (int k = 0; k < fadeFrames; ++k) {
        const double t = static_cast<double>(k) / fadeFrames;
        const double angle = std::numbers::pi / 4.0 * (1.0 - std::cos(std::numbers::pi * t));
        const float newWeight = out.left[changeAt + k];
        const float oldWeight = out.right[changeAt + k];
        ASSERT_NEAR(newWeight, std::sin(angle), 1e-4) << "fade frame " << k;
        ASSERT_NEAR(oldWeight, std::cos(angle), 2e-3) << "fade frame " << k;
        ASSERT_NEAR(newWeight * newWeight + oldWeight * oldWeight, 1.0, 1e-5) << "fade frame " << k;
    }
    // No step at either end: square-root weights would jump by 3 % on the
    // first frame and drop by 3 % on the last.
    EXPECT_LT(out.left[changeAt + 1], 1e-4f);
    EXPECT_LT(out.right[changeAt + fadeFrames - 1], 1e-4f);
    // Then only the new position: left 1 until the boundary comes round again.
    for (int n = changeAt + fadeFrames; n < boundary + 8820; ++n) {
        ASSERT_EQ(out.left[n], 1.0f) << "frame " << n;
        ASSERT_EQ(out.right[n], 0.0f) << "frame " << n;
    }
    EXPECT_EQ(out.left[boundary + 8820], 0.0f);
    EXPECT_EQ(out.right[boundary + 8820], 1.0f);
}

TEST(PreDelayLine, ChangeDuringACrossfadeStartsItsOwnWhenTheFirstEnds)
{
    // Three lines fed the same input: `both` gets 100 -> 200 ms and, 500
    // frames into that fade, 200 -> 50 ms; `first` gets only the first change;
    // `second` sits at 200 ms and gets 50 ms exactly when the first fade ends.
    auto both = makeLine(44100.0f, 100.0f);
    auto first = makeLine(44100.0f, 100.0f);
    auto second = makeLine(44100.0f, 200.0f);
    const int changeAt = 10000;
    const int fadeFrames = 1103;
    const auto input = [](int n) {
        const float x = static_cast<float>(n);
        return PreDelayLine::Frame{std::sin(0.013f * x), std::cos(0.007f * x)};
    };
    const int frames = changeAt + 4 * fadeFrames;
    const Output outBoth = run(*both, frames, input, [&](int n) {
        if (n == changeAt)
            both->setDelay(200.0f);
        if (n == changeAt + 500)
            both->setDelay(50.0f);
    });
    const Output outFirst = run(*first, frames, input, [&](int n) {
        if (n == changeAt)
            first->setDelay(200.0f);
    });
    const Output outSecond = run(*second, frames, input, [&](int n) {
        if (n == changeAt + fadeFrames)
            second->setDelay(50.0f);
    });

    for (int n = 0; n < changeAt + fadeFrames; ++n) {
        ASSERT_EQ(outBoth.left[n], outFirst.left[n]) << "frame " << n;
        ASSERT_EQ(outBoth.right[n], outFirst.right[n]) << "frame " << n;
    }
    for (int n = changeAt + fadeFrames; n < frames; ++n) {
        ASSERT_EQ(outBoth.left[n], outSecond.left[n]) << "frame " << n;
        ASSERT_EQ(outBoth.right[n], outSecond.right[n]) << "frame " << n;
    }
    // After its own fade the second change reads 50 ms (2205 frames) back.
    for (int n = changeAt + 2 * fadeFrames; n < frames; ++n)
        ASSERT_EQ(outBoth.left[n], input(n - 2205).left) << "frame " << n;
    EXPECT_EQ(both->getDelay(), 50.0f);
}

TEST(PreDelayLine, CancelledCrossfadeReadsOnlyTheNewPosition)
{
    auto line = makeLine(44100.0f, 100.0f);
    const auto input = [](int n) { return PreDelayLine::Frame{static_cast<float>(n), -static_cast<float>(n)}; };
    const int changeAt = 10000;
    const Output out = run(*line, changeAt + 5000, input, [&](int n) {
        if (n == changeAt)
            line->setDelay(200.0f);
        if (n == changeAt + 300) {
            // A change waiting for the fade's end is dropped with it and
            // only taken up by the next change.
            line->setDelay(20.0f);
            line->cancelCrossfade();
        }
        if (n == changeAt + 3000)
            line->setDelay(10.0f);
    });
    for (int n = changeAt + 300; n < changeAt + 3000; ++n) {
        ASSERT_EQ(out.left[n], input(n - 8820).left) << "frame " << n;
        ASSERT_EQ(out.right[n], input(n - 8820).right) << "frame " << n;
    }
    for (int n = changeAt + 3000 + 1103; n < changeAt + 5000; ++n)
        ASSERT_EQ(out.left[n], input(n - 441).left) << "frame " << n;
}

TEST(PreDelayLine, ResetClearsTheBufferAndJumpsWithoutCrossfade)
{
    auto line = makeLine(44100.0f, 10.0f);
    for (int n = 0; n < 5000; ++n)
        line->process(1.0f, 1.0f);
    line->setDelay(20.0f); // starts a fade, which the reset ends
    line->reset();

    EXPECT_EQ(measuredDelayFrames(*line, 2000), 882);
    line->reset();
    for (int n = 0; n < 882; ++n) {
        const PreDelayLine::Frame out = line->process(0.0f, 0.0f);
        ASSERT_EQ(out.left, 0.0f) << "frame " << n;
        ASSERT_EQ(out.right, 0.0f) << "frame " << n;
    }
}

TEST(PreDelayLine, CrossfadeStaysFiniteAtVeryHighSampleRates)
{
    // At these rates the summed fade steps overshoot 1 by rounding before
    // the fade ends.
    for (float sampleRate : {400000.0f, 768000.0f}) {
        auto line = makeLine(sampleRate, 0.0f);
        for (int n = 0; n < 20000; ++n)
            line->process(1.0f, 1.0f);
        line->setDelay(10.0f);
        const int fadeFrames = 1 + static_cast<int>(25.0f * sampleRate / 1000.0f);
        for (int n = 0; n < fadeFrames; ++n) {
            const PreDelayLine::Frame out = line->process(1.0f, 1.0f);
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << sampleRate << " Hz, frame " << n;
        }
        const PreDelayLine::Frame after = line->process(1.0f, 1.0f);
        EXPECT_EQ(after.left, 1.0f) << sampleRate << " Hz";
        EXPECT_EQ(after.right, 1.0f) << sampleRate << " Hz";
    }
}

TEST(PreDelayLine, ClearedHistoryReadsAsSilenceAcrossTheRingsEnd)
{
    // Frames 1 to 140000 carry their own number, so the ring has wrapped once and the write
    // position sits near its start; clearing 10 to 30000 frames back then spans the wrap.
    auto line = makeLine(48000.0f, 0.0f);
    const int written = 140000;
    for (int n = 1; n <= written; ++n)
        line->process(static_cast<float>(n), -static_cast<float>(n));
    EXPECT_EQ(line->readDistance(), 0);
    line->clearHistory(10, 30000);

    // The longest delay reads back the whole ring, oldest first.
    line->setDelay(PreDelayLine::kMaxDelayFrames / 48.0f + 0.01f);
    line->cancelCrossfade();
    EXPECT_EQ(line->readDistance(), PreDelayLine::kMaxDelayFrames);
    for (int back = PreDelayLine::kMaxDelayFrames; back >= 1; --back) {
        const PreDelayLine::Frame out = line->process(0.0f, 0.0f);
        const float expected = back > 10 && back <= 30000 ? 0.0f : static_cast<float>(written + 1 - back);
        ASSERT_EQ(out.left, expected) << back << " frames back";
        ASSERT_EQ(out.right, -expected) << back << " frames back";
    }
}

TEST(PreDelayLine, ReadDistanceCoversTheFadedOutPositionDuringACrossfade)
{
    auto line = makeLine(48000.0f, 100.0f);
    EXPECT_EQ(line->readDistance(), 4800);
    line->setDelay(10.0f);
    EXPECT_EQ(line->readDistance(), 4800) << "the old position is still read";
    for (int n = 0; n < 1201; ++n)
        line->process(0.0f, 0.0f);
    EXPECT_EQ(line->readDistance(), 480);
}

// A delay set while a crossfade runs is read from when that fade ends: an owner that clears only
// as far as the reads reach must be told that far before then, or the line plays frames it never
// cleared (a forgotten tail, or whatever the allocation held).
TEST(PreDelayLine, ReadDistanceCoversADelayWaitingForTheCrossfadesEnd)
{
    auto line = makeLine(48000.0f, 10.0f);
    line->setDelay(20.0f);
    line->setDelay(200.0f);
    EXPECT_EQ(line->readDistance(), 9600) << "the waiting delay reaches furthest";
    for (int n = 0; n < 1201; ++n)
        line->process(0.0f, 0.0f);
    EXPECT_GE(line->readDistance(), 9600) << "its own crossfade has begun";
}
