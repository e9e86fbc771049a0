#pragma once
// Drives an effect object directly, the way the host's callbacks would, and
// keeps the audio it produced.

#include "effect/NimbulusEffect.h"
#include "host/EffectRecord.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct Audio {
    std::vector<float> channels[4];

    explicit Audio(size_t frames = 0, float fill = 0.0f)
    {
        for (auto& c : channels)
            c.assign(frames, fill);
    }
    size_t frames() const { return channels[0].size(); }
};

// Two channels of independent noise at the given level.
inline Audio noise(size_t frames, float level, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> draw(-level, level);
    Audio audio(frames);
    for (size_t i = 0; i < frames; ++i) {
        audio.channels[0][i] = draw(generator);
        audio.channels[1][i] = draw(generator);
    }
    return audio;
}

// Runs input through the effect in calls of at most callFrames frames;
// outputs starts as the buffers the host hands over.
inline void process(NimbulusEffect& effect, const Audio& input, Audio& outputs, size_t callFrames,
                    bool overwrite = true)
{
    for (size_t done = 0; done < input.frames(); done += callFrames) {
        const size_t n = std::min(callFrames, input.frames() - done);
        float* ins[2] = {const_cast<float*>(input.channels[0].data()) + done,
                         const_cast<float*>(input.channels[1].data()) + done};
        float* outs[4];
        for (int c = 0; c < 4; ++c)
            outs[c] = outputs.channels[c].data() + done;
        if (overwrite)
            effect.processOverwrite(ins, outs, static_cast<int32_t>(n));
        else
            effect.processAccumulate(ins, outs, static_cast<int32_t>(n));
    }
}

inline Audio processed(NimbulusEffect& effect, const Audio& input, size_t callFrames = 512, float fill = 0.0f)
{
    Audio outputs(input.frames(), fill);
    process(effect, input, outputs, callFrames);
    return outputs;
}

inline void activate(NimbulusEffect& effect)
{
    effect.dispatch(opActivate, 0, 1, nullptr, 0.0f);
}

inline bool typeIn(NimbulusEffect& effect, int32_t index, const char* text)
{
    std::string copy = text;
    return effect.parameterFromText(index, copy.data());
}

inline std::string parameterText(NimbulusEffect& effect, int32_t index)
{
    char text[64] = {};
    effect.copyParameterText(index, text);
    return text;
}

// Four outputs, as a host with a quadraphonic layout sets them up.
inline void useFourOutputs(NimbulusEffect& effect)
{
    SpeakerArrangement in{};
    SpeakerArrangement out{};
    in.arrangementType = 1;
    out.arrangementType = 11;
    effect.setSpeakers(&in, &out);
}
