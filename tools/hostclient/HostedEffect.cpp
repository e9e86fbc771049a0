/*
 * Drives one plug-in effect through the function pointers in its record. The constructor obtains
 * the record from the entry point; after that, parameter values and audio blocks use their own
 * pointers, and the other requests go through dispatch as an opcode with arguments. These calls
 * use the record unchecked, so a caller must test operator bool first. The methods are const
 * because they change the effect's state and not the pointer held here.
 */
#include "tools/hostclient/HostedEffect.h"

#include "host/SpeakerArrangement.h"

#include <cstring>
#include <memory>

namespace {
constexpr std::size_t kTextBytes = 256;
}

HostedEffect::HostedEffect(PluginMain entry, HostCallback host) : effect(entry ? entry(host) : nullptr) {}

HostedEffect::HostedEffect(const PluginModule& module, HostCallback host) : HostedEffect(module.entry(), host) {}

HostedEffect::~HostedEffect()
{
    // Null after a failed creation or after abandon(), and then there is nothing to close.
    if (effect)
        dispatch(opClose);
}

OrvWord HostedEffect::dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt) const
{
    return effect->dispatchFn(effect, opcode, index, value, pointer, opt);
}

float HostedEffect::parameterValue(int32_t index) const
{
    return effect->getValueFn(effect, index);
}

void HostedEffect::setParameterValue(int32_t index, float value) const
{
    effect->setValueFn(effect, index, value);
}

OrvWord HostedEffect::typeText(int32_t index, const std::string& text) const
{
    // The dispatcher takes a non-const pointer, so the effect gets a writable, terminated copy and
    // not the caller's string.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return dispatch(opParameterFromText, index, 0, copy.data());
}

std::string HostedEffect::textFrom(int32_t opcode, int32_t index) const
{
    char text[kTextBytes] = {};
    dispatch(opcode, index, 0, text);
    // Cuts off an effect that fills the whole buffer, leaving at most 255 characters.
    text[kTextBytes - 1] = '\0';
    return text;
}

void HostedEffect::setSampleRate(float rate) const
{
    dispatch(opSampleRate, 0, 0, nullptr, rate);
}
void HostedEffect::setBlockSize(int32_t frames) const
{
    dispatch(opBlockSize, 0, frames);
}
void HostedEffect::resume() const
{
    dispatch(opActivate, 0, 1);
}
void HostedEffect::suspend() const
{
    dispatch(opActivate, 0, 0);
}

std::vector<char> HostedEffect::saveChunk(bool bank) const
{
    void* data = nullptr;
    // The effect puts the address of its own buffer in data and returns the size; index 0 asks for
    // the bank, 1 for the single program.
    const auto size = static_cast<int32_t>(dispatch(opSaveState, bank ? 0 : 1, 0, &data));
    if (size <= 0 || !data)
        return {};
    const char* bytes = static_cast<const char*>(data);
    // Copied, so the result does not depend on how long the effect keeps its buffer.
    return std::vector<char>(bytes, bytes + size);
}

std::string HostedEffect::savedText(bool bank) const
{
    const std::vector<char> bytes = saveChunk(bank);
    // strnlen stops at the chunk's end when no zero is found.
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

OrvWord HostedEffect::loadChunk(const std::string& bytes, bool bank) const
{
    std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return dispatch(opLoadState, bank ? 0 : 1, static_cast<OrvWord>(bytes.size()), exact.get());
}

OrvWord HostedEffect::setSpeakers(int32_t outputType) const
{
    SpeakerArrangement input{};
    SpeakerArrangement output{};
    input.arrangementType = kArrangementStereo;
    input.channelCount = 2;
    output.arrangementType = outputType;
    output.channelCount = outputType == kArrangementStereo ? 2 : 4;
    // The input travels as an address in the integer argument. Both structures are locals, valid
    // only during the call.
    return dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output);
}

int32_t HostedEffect::settledOutputs() const
{
    SpeakerArrangement* input = nullptr;
    SpeakerArrangement* output = nullptr;
    // Here the addresses of the pointers are passed, for the effect to fill in.
    if (dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output) == 0 || !output)
        return 0;
    return output->channelCount;
}

void HostedEffect::processReplacing(float** inputs, float** outputs, int32_t frames) const
{
    effect->overwriteFn(effect, inputs, outputs, frames);
}

void HostedEffect::processAdding(float** inputs, float** outputs, int32_t frames) const
{
    effect->accumulateFn(effect, inputs, outputs, frames);
}
