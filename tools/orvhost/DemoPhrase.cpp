/*
 * Builds a fixed 4.5-second stereo phrase by adding short decaying voices into a zeroed buffer.
 * Each instrument method hands a function of time to Phrase::add, which pans it and mixes it in,
 * so overlapping sounds sum. Snare and clap draw from one noise state, so reordering their calls
 * changes the samples.
 */
#include "tools/orvhost/DemoPhrase.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source, so every demo run renders the same phrase.
class NoiseSource {
public:
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // Reading the wrapped 32-bit state as signed and dividing by 2^31 gives values from -1 to
        // 1.
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }

private:
    uint32_t state = 0x2545F491u;
};

struct Phrase {
    AudioData& audio;
    int rate;
    NoiseSource noise;

    void add(double startSeconds, double lengthSeconds, double pan, auto&& voice)
    {
        const auto start = static_cast<std::size_t>(startSeconds * rate);
        const auto length = static_cast<std::size_t>(lengthSeconds * rate);
        // Equal-power panning: 0 is left, 1 is right, and 0.5 gives both about 0.707, so the
        // squared gains sum to 1.
        const float left = static_cast<float>(std::cos(pan * kPi / 2));
        const float right = static_cast<float>(std::sin(pan * kPi / 2));
        for (std::size_t i = 0; i < length && start + i < audio.frames(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const float sample = static_cast<float>(voice(t));
            audio.channels[0][start + i] += sample * left;
            audio.channels[1][start + i] += sample * right;
        }
    }

    void kick(double at)
    {
        add(at, 0.4, 0.5, [](double t) {
            // The phase is the integral of 45 + 110 * exp(-30t) Hz, so the pitch glides from 155
            // Hz down towards 45 Hz.
            const double phase = 2 * kPi * (45.0 * t + (110.0 / 30.0) * (1 - std::exp(-30.0 * t)));
            return 0.9 * std::sin(phase) * std::exp(-9.0 * t);
        });
    }

    void snare(double at)
    {
        add(at, 0.3, 0.45, [this](double t) {
            return 0.45 * noise.next() * std::exp(-18.0 * t) +
                   0.35 * std::sin(2 * kPi * 185.0 * t) * std::exp(-25.0 * t);
        });
    }

    void clap(double at)
    {
        // A few short bursts in quick succession, then a short noisy decay.
        for (int burst = 0; burst < 4; ++burst)
            add(at + burst * 0.011, 0.05, 0.55, [this](double t) { return 0.5 * noise.next() * std::exp(-90.0 * t); });
        add(at + 0.033, 0.2, 0.55, [this](double t) { return 0.3 * noise.next() * std::exp(-22.0 * t); });
    }

    void pluck(double at, double frequency, double pan)
    {
        add(at, 0.9, pan, [frequency](double t) {
            double sample = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                sample += std::sin(2 * kPi * frequency * harmonic * t) * std::exp(-(2.5 + harmonic * 1.5) * t) /
                          harmonic;
            // The last factor fades the note in with a time constant of 2.5 ms.
            return 0.35 * sample * (1.0 - std::exp(-400.0 * t));
        });
    }
};

} // namespace

AudioData makeDemoPhrase(int sampleRate)
{
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.format = formatForExtension("demo.wav");
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(4.5 * sampleRate), 0.0f));
    Phrase phrase{audio, sampleRate, {}};
    phrase.kick(0.0);
    phrase.snare(0.5);
    phrase.kick(1.0);
    phrase.snare(1.5);
    phrase.clap(2.0);
    const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00};
    // The last note starts at 2.6 + 4 * 0.28 = 3.72 s and would end at 4.62 s; the bounds check in
    // add drops what lies past 4.5 s.
    for (int n = 0; n < 5; ++n)
        phrase.pluck(2.6 + n * 0.28, notes[n], 0.25 + 0.125 * n);
    return audio;
}
