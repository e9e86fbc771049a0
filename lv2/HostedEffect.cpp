#include "lv2/HostedEffect.h"

#include "effect/NimbulusEffect.h"
#include "host/SpeakerArrangement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr OrvWord kHostVersionAnswer = 2400;
constexpr int32_t kProcessLevelRealtime = 1;
constexpr std::size_t kTypedBytes = 48;
constexpr std::size_t kTextBytes = 256;

// Floats in the order of their values, as integers, so bisection can walk them one by one.
int64_t orderKey(float f)
{
    int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits >= 0 ? bits : -static_cast<int64_t>(bits & 0x7fffffff);
}

float fromOrderKey(int64_t key)
{
    const auto bits = static_cast<int32_t>(key >= 0 ? key : (-key) | 0x80000000);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A port value is typed as its text would show it: within the port's range (a host may send
// any number; one that is not finite is left for the effect to refuse), and the surround positions on their shown
// -100..100 rather than the port's 0..100.
void typedText(int32_t index, float portValue, char (&text)[kTypedBytes])
{
    const lv2port::Parameter& port = lv2port::kParameters[index];
    double typed = portValue;
    // Not a number stays one, for the effect to refuse.
    if (std::isfinite(typed))
        typed = std::clamp(typed, static_cast<double>(port.minimum), static_cast<double>(port.maximum));
    if (port.kind == lv2port::Kind::centred)
        typed = typed * 2.0 - 100.0;
    std::snprintf(text, sizeof text, "%.9g%s", typed, port.suffix);
}

} // namespace

HostedEffect::HostedEffect(PluginEntryPoint entry, double sampleRate, uint32_t outputs)
    : entryPoint(entry), outputCount(outputs)
{
    record = entry(&HostedEffect::hostEntry);
    if (record == nullptr || record->magicTag != kRecordMagic) {
        record = nullptr;
        return;
    }
    if (record->inputCount < 2 || record->outputCount < static_cast<int32_t>(outputs)) {
        record->dispatchFn(record, opClose, 0, 0, nullptr, 0.0f);
        record = nullptr;
        return;
    }
    // The field is the host's own: the effect never touches it, so the callback finds us there.
    record->hostUserData = this;
    meterSource = dynamic_cast<NimbulusEffect*>(static_cast<EffectBase*>(record->effectObject));
    dispatch(opOpen);
    dispatch(opSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(opBlockSize, 0, kMaxFrames);
    if (outputs == 4 && !negotiateFourOutputs()) {
        record->dispatchFn(record, opClose, 0, 0, nullptr, 0.0f);
        record = nullptr;
        return;
    }
    const auto declared = static_cast<std::size_t>(std::max<int32_t>(record->outputCount, 4));
    inputScratch.assign(2 * kMaxFrames, 0.0f);
    outputScratch.assign(declared * kMaxFrames, 0.0f);
    inputPointers = {inputScratch.data(), inputScratch.data() + kMaxFrames};
    outputPointers.resize(declared);
    for (std::size_t c = 0; c < declared; ++c)
        outputPointers[c] = outputScratch.data() + c * kMaxFrames;
}

HostedEffect::~HostedEffect()
{
    if (record == nullptr)
        return;
    if (started)
        stopProcessing();
    record->dispatchFn(record, opClose, 0, 0, nullptr, 0.0f);
}

OrvWord HostedEffect::dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt) const
{
    return record->dispatchFn(record, opcode, index, value, pointer, opt);
}

OrvWord ORV_CALLBACK HostedEffect::hostEntry(EffectRecord* record, int32_t opcode, int32_t, OrvWord, void*, float)
{
    const auto* self = record != nullptr ? static_cast<const HostedEffect*>(record->hostUserData) : nullptr;
    switch (opcode) {
    case hostVersion:
        return kHostVersionAnswer;
    case hostProcessLevel:
        return self != nullptr && self->offlineRun ? kProcessLevelOffline : kProcessLevelRealtime;
    case hostBlockSize:
        return kMaxFrames;
    default:
        return 0;
    }
}

bool HostedEffect::negotiateFourOutputs() const
{
    SpeakerArrangement input{};
    SpeakerArrangement output{};
    input.arrangementType = kArrangementStereo;
    input.channelCount = 2;
    output.arrangementType = kArrangementQuad;
    output.channelCount = 4;
    dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output);
    SpeakerArrangement* effectInput = nullptr;
    SpeakerArrangement* effectOutput = nullptr;
    if (dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&effectInput), &effectOutput) == 0)
        return false;
    return effectOutput != nullptr && effectOutput->channelCount == 4;
}

void HostedEffect::typePortValue(int32_t index, float portValue) const
{
    char text[kTypedBytes];
    typedText(index, portValue, text);
    dispatch(opParameterFromText, index, 0, text);
}

float HostedEffect::normalisedValue(int32_t index) const
{
    return record->getValueFn(record, index);
}

float HostedEffect::portValueOf(int32_t index) const
{
    if (oracle == nullptr)
        oracle = std::make_unique<ConversionOracle>(entryPoint);
    return oracle->portValueFor(index, normalisedValue(index));
}

void HostedEffect::readPeaks(float& left, float& right) const
{
    // The one reading no operation code carries: the meters are the product's own, so the
    // wrapper asks the effect object as the product's editor does.
    left = right = 0.0f;
    if (meterSource != nullptr)
        meterSource->readPeaks(left, right);
}

ConversionOracle::ConversionOracle(PluginEntryPoint entry)
{
    record = entry(&HostedEffect::hostEntry);
    if (record != nullptr && record->magicTag != kRecordMagic)
        record = nullptr;
    // It never makes sound: its texts need no engine of their own.
    if (record != nullptr)
        if (auto* reverb = dynamic_cast<NimbulusEffect*>(static_cast<EffectBase*>(record->effectObject)))
            reverb->showTextsWithoutEngine();
}

ConversionOracle::~ConversionOracle()
{
    if (record != nullptr)
        record->dispatchFn(record, opClose, 0, 0, nullptr, 0.0f);
}

float ConversionOracle::typed(int32_t index, float portValue) const
{
    char text[kTypedBytes];
    typedText(index, portValue, text);
    record->dispatchFn(record, opParameterFromText, index, 0, text, 0.0f);
    return record->getValueFn(record, index);
}

std::string ConversionOracle::shown(int32_t index, float normalised) const
{
    record->setValueFn(record, index, normalised);
    char text[kTextBytes] = {};
    record->dispatchFn(record, opParameterText, index, 0, text, 0.0f);
    text[kTextBytes - 1] = '\0';
    return text;
}

float ConversionOracle::portValueFor(int32_t index, float normalised) const
{
    const float nearest = nearestPortValue(index, normalised);
    if (record == nullptr || !std::isfinite(normalised))
        return nearest;
    // "2.00" s reads better as 2 than as 1.99563897 in a host's panel; the stored value may
    // then move by less than the text's last digit.
    const auto& port = lv2port::kParameters[index];
    const std::string text = shown(index, normalised);
    for (int digits = 1; digits <= 8; ++digits) {
        char number[kTypedBytes];
        std::snprintf(number, sizeof number, "%.*g", digits, static_cast<double>(nearest));
        const float candidate = std::strtof(number, nullptr);
        if (candidate >= port.minimum && candidate <= port.maximum && shown(index, typed(index, candidate)) == text)
            return candidate;
    }
    return nearest;
}

float ConversionOracle::nearestPortValue(int32_t index, float normalised) const
{
    const auto& port = lv2port::kParameters[index];
    if (record == nullptr || !std::isfinite(normalised))
        return port.minimum;
    // Every conversion rises with the port value: bisection finds the first port value whose
    // typed entry reaches the target (or, with above, passes it).
    auto firstReaching = [&](bool above) {
        int64_t low = orderKey(port.minimum);
        int64_t high = orderKey(port.maximum);
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            const float reached = typed(index, fromOrderKey(middle));
            if (above ? reached <= normalised : reached < normalised)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const int64_t first = firstReaching(false);
    const float found = fromOrderKey(first);
    const float reached = typed(index, found);
    if (reached != normalised) {
        if (first == orderKey(port.minimum))
            return found;
        const float below = fromOrderKey(first - 1);
        return normalised - typed(index, below) < reached - normalised ? below : found;
    }
    // Many port values may type to the same stored value; a host shows the shortest of them
    // best (0 dB rather than -0.000001 dB).
    int64_t last = firstReaching(true);
    if (typed(index, fromOrderKey(last)) != normalised)
        --last;
    const float middle = fromOrderKey(first + (last - first) / 2);
    for (int digits = 1; digits <= 9; ++digits) {
        char text[kTypedBytes];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(middle));
        const float candidate = std::strtof(text, nullptr);
        const int64_t key = orderKey(candidate);
        if (key >= first && key <= last && typed(index, candidate) == normalised)
            return candidate;
    }
    return middle;
}

void HostedEffect::activate()
{
    dispatch(opActivate, 0, 1);
}

void HostedEffect::deactivate()
{
    // Processing has to end before the effect is switched off.
    if (started)
        stopProcessing();
    dispatch(opActivate, 0, 0);
}

void HostedEffect::startProcessing(bool offline)
{
    // Set before the dispatch, since the effect may ask for the process level while it handles
    // opProcessStart.
    offlineRun = offline;
    dispatch(opProcessStart);
    started = true;
}

void HostedEffect::stopProcessing()
{
    dispatch(opProcessStop);
    started = false;
}

void HostedEffect::process(const float* const* inputs, float* const* outputs, uint32_t frames)
{
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kMaxFrames);
        // Copied first, so a host that hands the same buffer for an input and an output loses
        // no input sample to an output the effect has already written.
        std::copy_n(inputs[0] + done, n, inputPointers[0]);
        std::copy_n(inputs[1] + done, n, inputPointers[1]);
        record->overwriteFn(record, inputPointers.data(), outputPointers.data(), static_cast<int32_t>(n));
        for (uint32_t c = 0; c < outputCount; ++c)
            std::copy_n(outputPointers[c], n, outputs[c] + done);
        done += n;
    }
}

std::vector<char> HostedEffect::saveChunk(bool onlyProgram) const
{
    void* data = nullptr;
    const auto size = static_cast<int32_t>(dispatch(opSaveState, onlyProgram ? 1 : 0, 0, &data));
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

void HostedEffect::loadChunk(const char* data, uint32_t size, bool onlyProgram) const
{
    std::vector<char> copy(data, data + size);
    dispatch(opLoadState, onlyProgram ? 1 : 0, static_cast<OrvWord>(copy.size()), copy.data());
}
