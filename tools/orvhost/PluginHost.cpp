/*
 * Loads a plug-in library, obtains one effect record from its main and turns every query or
 * command into a call through that record. A successful open comes first, because the queries go
 * straight through the record; requestSurround, if wanted, comes before start, which sizes the
 * buffers that process uses until stop. The effect calls back into hostEntry, which finds its host
 * through one global pointer set by the constructor, so one host at a time is meant to be alive.
 */
#include "tools/orvhost/PluginHost.h"

#include "host/SpeakerArrangement.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// During main the effect may already ask the host something, while no record has been returned by
// which a host could be found. The constructor therefore registers the host here before open can
// run.
PluginHost* activeHost = nullptr;
constexpr int kTextBytes = 256;
constexpr std::int32_t kHostVersionAnswer = 2400;

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

PluginHost::PluginHost()
{
    activeHost = this;
}

PluginHost::~PluginHost()
{
    // Closing happens while activeHost still points here, so questions the effect asks during
    // shutdown still get this host's answers.
    close();
    if (activeHost == this)
        activeHost = nullptr;
}

void PluginHost::close()
{
    if (effect) {
        if (running)
            stop();
        // The effect is closed before its library is unloaded, since dispatchFn is code inside
        // that library. Clearing both pointers makes a second close do nothing.
        dispatch(opClose);
        effect = nullptr;
    }
    if (library) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(library));
#else
        dlclose(library);
#endif
        library = nullptr;
    }
}

bool PluginHost::open(const std::string& libraryPath)
{
    close();
    using EntryPoint = EffectRecord*(ORV_CALLBACK*)(HostCallback);
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(libraryPath.c_str());
    library = module;
    if (!module) {
        failure = "cannot open plug-in library " + libraryPath + ": error " + std::to_string(GetLastError());
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror forgets its message once read, so the pointer is fetched a single time and then
        // tested.
        const char* why = dlerror();
        failure = "cannot open plug-in library " + libraryPath + ": " + (why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
#endif
    if (!entry) {
        failure = libraryPath + " is not a plug-in: it exports no main";
        return false;
    }
    effect = entry(&PluginHost::hostEntry);
    if (!effect) {
        failure = "the plug-in's main returned no effect";
        return false;
    }
    // A record without the tag is dropped here so that close does not dispatch opClose through it.
    // The library itself stays loaded until the next close.
    if (effect->magicTag != kRecordMagic) {
        effect = nullptr;
        failure = libraryPath + " returned a record without the plug-in tag";
        return false;
    }
    dispatch(opOpen);
    return true;
}

OrvWord PluginHost::dispatch(std::int32_t opcode, std::int32_t index, OrvWord value, void* pointer, float opt) const
{
    return effect->dispatchFn(effect, opcode, index, value, pointer, opt);
}

// Answers reflect the fields at the moment of the call. The sample rate is cut to whole hertz, and
// opcodes without a case get 0.
OrvWord ORV_CALLBACK PluginHost::hostEntry(EffectRecord*, std::int32_t opcode, std::int32_t, OrvWord, void*, float)
{
    PluginHost* self = activeHost;
    switch (opcode) {
    case hostVersion:
        return kHostVersionAnswer;
    case hostProcessLevel:
        return self ? self->processLevel : 0;
    case hostSampleRate:
        return self ? static_cast<OrvWord>(self->rate) : 0;
    case hostBlockSize:
        return self ? self->block : 0;
    default:
        return 0;
    }
}

std::string PluginHost::textFrom(std::int32_t opcode, std::int32_t index) const
{
    // The zeroed buffer makes an opcode the effect ignores read as an empty string, and the forced
    // last terminator limits any text to 255 characters.
    char text[kTextBytes] = {};
    dispatch(opcode, index, 0, text);
    text[kTextBytes - 1] = '\0';
    return text;
}

std::string PluginHost::effectName() const { return textFrom(opEffectName); }
std::string PluginHost::vendorName() const { return textFrom(opVendorName); }
std::string PluginHost::productName() const { return textFrom(opProductName); }
std::int32_t PluginHost::vendorVersion() const { return static_cast<std::int32_t>(dispatch(opVendorVersion)); }
std::int32_t PluginHost::category() const { return static_cast<std::int32_t>(dispatch(opCategory)); }

std::int32_t PluginHost::capability(const char* text) const
{
    // The dispatcher takes a mutable pointer, so the effect gets a copy, cut to 255 characters,
    // instead of the caller's constant text.
    char copy[kTextBytes] = {};
    std::strncpy(copy, text, kTextBytes - 1);
    return static_cast<std::int32_t>(dispatch(opCapability, 0, 0, copy));
}

int PluginHost::parameterCount() const { return effect->parameterCount; }
int PluginHost::programCount() const { return effect->programCount; }
std::string PluginHost::parameterTitle(int index) const { return textFrom(opParameterTitle, index); }
std::string PluginHost::parameterText(int index) const { return textFrom(opParameterText, index); }
std::string PluginHost::parameterUnit(int index) const { return textFrom(opParameterUnit, index); }
float PluginHost::parameterValue(int index) const { return effect->getValueFn(effect, index); }
void PluginHost::setParameterValue(int index, float value) const { effect->setValueFn(effect, index, value); }

bool PluginHost::setParameterFromText(int index, const std::string& text) const
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return dispatch(opParameterFromText, index, 0, copy.data()) != 0;
}

int PluginHost::findParameter(const std::string& name) const
{
    // Text made of digits alone is taken as an index and is not tried as a title: with 17
    // parameters "16" gives 16 and "17" gives -1. Other text, "-1" included, is compared with the
    // titles, and the first match wins.
    if (isNumber(name)) {
        const int index = std::stoi(name);
        return index < parameterCount() ? index : -1;
    }
    for (int i = 0; i < parameterCount(); ++i) {
        if (lowered(parameterTitle(i)) == lowered(name))
            return i;
    }
    return -1;
}

std::string PluginHost::programName(int index) const
{
    char text[kTextBytes] = {};
    dispatch(opProgramNameAt, index, 0, text);
    text[kTextBytes - 1] = '\0';
    return text;
}

int PluginHost::findProgram(const std::string& nameOrIndex) const
{
    if (isNumber(nameOrIndex)) {
        const int index = std::stoi(nameOrIndex);
        return index < programCount() ? index : -1;
    }
    for (int i = 0; i < programCount(); ++i) {
        if (lowered(programName(i)) == lowered(nameOrIndex))
            return i;
    }
    return -1;
}

// The program number travels in the value argument, not in the index argument.
void PluginHost::selectProgram(int index) const { dispatch(opSelectProgram, 0, index); }
int PluginHost::currentProgram() const { return static_cast<int>(dispatch(opCurrentProgram)); }

std::vector<char> PluginHost::saveChunk(bool bank) const
{
    void* data = nullptr;
    // The index argument selects the scope, 0 for the whole bank and 1 for the current program.
    // The effect answers the size and points data at its own memory, so the bytes are copied out
    // and not freed here.
    const auto size = static_cast<std::int32_t>(dispatch(opSaveState, bank ? 0 : 1, 0, &data));
    if (size <= 0 || !data)
        return {};
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

void PluginHost::loadChunk(const std::vector<char>& chunk, bool bank) const
{
    std::vector<char> copy(chunk);
    dispatch(opLoadState, bank ? 0 : 1, static_cast<OrvWord>(copy.size()), copy.data());
}

bool PluginHost::requestSurround() const
{
    SpeakerArrangement input{};
    SpeakerArrangement output{};
    input.arrangementType = 1;
    input.channelCount = 2;
    output.arrangementType = 11;
    output.channelCount = 4;
    dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output);
    SpeakerArrangement* effectInput = nullptr;
    SpeakerArrangement* effectOutput = nullptr;
    // The answer to opSetSpeakers is not relied on; what counts is the layout the effect reports
    // afterwards. Only a report of four output channels raises outputsInUse.
    if (dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&effectInput), &effectOutput) == 0 || !effectOutput)
        return false;
    if (effectOutput->channelCount != 4)
        return false;
    const_cast<PluginHost*>(this)->outputsInUse = 4;
    return true;
}

void PluginHost::start(float sampleRate, int blockFrames)
{
    // Both values are stored before the first dispatch, so an effect that asks for them while
    // being prepared hears the new ones. Rate and block size are sent before activation.
    rate = sampleRate;
    block = blockFrames;
    dispatch(opSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(opBlockSize, 0, blockFrames);
    dispatch(opActivate, 0, 1);
    dispatch(opProcessStart);
    // The effect may write every output it declares, even those the caller does not use. With four
    // declared and two in use, four buffers are made and process copies out the first two.
    const int declaredOutputs = std::max(effect->outputCount, outputsInUse);
    scratch.assign(static_cast<size_t>(declaredOutputs) * blockFrames + 2u * blockFrames, 0.0f);
    outputPointers.resize(declaredOutputs);
    for (int c = 0; c < declaredOutputs; ++c)
        outputPointers[c] = scratch.data() + static_cast<size_t>(c) * blockFrames;
    inputPointers.resize(2);
    running = true;
}

void PluginHost::process(const float* const* inputs, float* const* outputs, int frames)
{
    // The interface's buffers are not const; the effect reads its inputs only.
    inputPointers[0] = const_cast<float*>(inputs[0]);
    inputPointers[1] = const_cast<float*>(inputs[1]);
    const bool overwrites = (effect->flagBits & kFlagBit4) != 0;
    if (overwrites) {
        effect->overwriteFn(effect, inputPointers.data(), outputPointers.data(), frames);
    } else {
        // accumulateFn adds to what the buffers hold, so they are cleared first; otherwise the
        // previous block would sound again. The overwriting path needs no clearing. In both cases
        // frames must not exceed the block size given to start.
        std::fill(scratch.begin(), scratch.begin() + static_cast<long>(outputPointers.size()) * block, 0.0f);
        effect->accumulateFn(effect, inputPointers.data(), outputPointers.data(), frames);
    }
    for (int c = 0; c < outputsInUse; ++c)
        std::copy(outputPointers[c], outputPointers[c] + frames, outputs[c]);
}

void PluginHost::stop()
{
    if (!running)
        return;
    // The two calls undo start in reverse order, and the running flag keeps a repeated stop from
    // sending them again.
    dispatch(opProcessStop);
    dispatch(opActivate, 0, 0);
    running = false;
}
