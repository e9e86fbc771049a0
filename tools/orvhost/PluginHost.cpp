/*
 * Loads a plug-in library, creates one effect from it and passes calls on to that effect through
 * its record and dispatcher. A run goes open, then parameters, program and speaker layout, then
 * start, process block by block, and stop. start sizes the buffers from the outputs in use, so
 * requestSurround has to come before it. The effect's questions arrive at the static hostEntry,
 * which finds its host through activeHost and answers from the fields that start and
 * setProcessLevel fill in.
 */
#include "tools/orvhost/PluginHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The host that hostEntry answers for: the one constructed last, until it is destroyed.
PluginHost* activeHost = nullptr;
constexpr int kTextBytes = 256;
constexpr int32_t kHostVersionAnswer = 2400;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

// All-digit text is taken as an index even if something bears that name. With a count of 3, "2"
// and "002" give 2 and "3" gives -1; other text returns the first match in either case. Up to nine
// digits fit an int, since 999999999 is below 2147483647.
int indexNamed(const std::string& nameOrNumber, int count, const std::function<std::string(int)>& nameAt)
{
    if (isNumber(nameOrNumber)) {
        // More digits than any count has are no index (nor an overflow).
        const int index = nameOrNumber.size() <= 9 ? std::stoi(nameOrNumber) : count;
        return index < count ? index : -1;
    }
    for (int i = 0; i < count; ++i) {
        if (lowered(nameAt(i)) == lowered(nameOrNumber))
            return i;
    }
    return -1;
}

PluginHost::PluginHost()
{
    activeHost = this;
}

PluginHost::~PluginHost()
{
    close();
    if (activeHost == this)
        activeHost = nullptr;
}

void PluginHost::close()
{
    // A run still going is ended while the effect exists. The effect is then released before the
    // library that holds its code.
    if (effect && *effect && running)
        stop();
    effect.reset();
    library.reset();
}

bool PluginHost::open(const std::string& libraryPath)
{
    close();
    library = std::make_unique<PluginModule>(libraryPath);
    if (!library->entry()) {
        failure = library->error();
        return false;
    }
    effect = std::make_unique<HostedEffect>(*library, &PluginHost::hostEntry);
    if (!*effect) {
        effect.reset();
        failure = "the plug-in's main returned no effect";
        return false;
    }
    // The tag is checked before opOpen is sent, so a record of another kind gets no dispatch from
    // this method.
    if (effect->record()->magicTag != kRecordMagic) {
        effect->abandon();
        effect.reset();
        failure = libraryPath + " returned a record without the plug-in tag";
        return false;
    }
    dispatch(opOpen);
    return true;
}

OrvWord PluginHost::dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt) const
{
    return effect->dispatch(opcode, index, value, pointer, opt);
}

// The questions are answered from plain fields with defaults, so a call made before start still
// gets a rate of 44100 and a block size of 512. Unknown opcodes get 0.
OrvWord ORV_CALLBACK PluginHost::hostEntry(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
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

std::string PluginHost::effectName() const
{
    return effect->textFrom(opEffectName);
}
std::string PluginHost::vendorName() const
{
    return effect->textFrom(opVendorName);
}
std::string PluginHost::productName() const
{
    return effect->textFrom(opProductName);
}
int32_t PluginHost::vendorVersion() const
{
    return static_cast<int32_t>(dispatch(opVendorVersion));
}
int32_t PluginHost::category() const
{
    return static_cast<int32_t>(dispatch(opCategory));
}

int32_t PluginHost::capability(const char* text) const
{
    char copy[kTextBytes] = {};
    // At most 255 characters are copied into the zeroed buffer, so the last byte stays 0 and
    // longer text is cut off. The copy is needed because dispatch takes a pointer to non-const
    // data.
    std::strncpy(copy, text, kTextBytes - 1);
    return static_cast<int32_t>(dispatch(opCapability, 0, 0, copy));
}

int PluginHost::parameterCount() const
{
    return effect->record()->parameterCount;
}
int PluginHost::programCount() const
{
    return effect->record()->programCount;
}
std::string PluginHost::parameterTitle(int index) const
{
    return effect->textFrom(opParameterTitle, index);
}
std::string PluginHost::parameterText(int index) const
{
    return effect->textFrom(opParameterText, index);
}
std::string PluginHost::parameterUnit(int index) const
{
    return effect->textFrom(opParameterUnit, index);
}
float PluginHost::parameterValue(int index) const
{
    return effect->parameterValue(index);
}
void PluginHost::setParameterValue(int index, float value) const
{
    effect->setParameterValue(index, value);
}

bool PluginHost::setParameterFromText(int index, const std::string& text) const
{
    return effect->typeText(index, text) != 0;
}

int PluginHost::findParameter(const std::string& name) const
{
    return indexNamed(name, parameterCount(), [this](int i) { return parameterTitle(i); });
}

std::string PluginHost::programName(int index) const
{
    return effect->textFrom(opProgramNameAt, index);
}

int PluginHost::findProgram(const std::string& nameOrIndex) const
{
    return indexNamed(nameOrIndex, programCount(), [this](int i) { return programName(i); });
}

void PluginHost::selectProgram(int index) const
{
    // The program number travels in the value argument; index stays 0.
    dispatch(opSelectProgram, 0, index);
}
int PluginHost::currentProgram() const
{
    return static_cast<int>(dispatch(opCurrentProgram));
}

std::vector<char> PluginHost::saveChunk(bool bank) const
{
    return effect->saveChunk(bank);
}

bool PluginHost::loadChunk(const std::vector<char>& chunk, bool bank) const
{
    // Built from the range, the string keeps zero bytes inside the chunk.
    return effect->loadChunk(std::string(chunk.begin(), chunk.end()), bank) != 0;
}

// The layout is proposed first and the count the effect settled on decides; outputsInUse changes
// only when that is four, and nothing here sets it back to two.
bool PluginHost::requestSurround() const
{
    effect->setSpeakers(kArrangementQuad);
    if (effect->settledOutputs() != 4)
        return false;
    const_cast<PluginHost*>(this)->outputsInUse = 4;
    return true;
}

void PluginHost::start(float sampleRate, int blockFrames)
{
    rate = sampleRate;
    block = blockFrames;
    dispatch(opSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(opBlockSize, 0, blockFrames);
    dispatch(opActivate, 0, 1);
    dispatch(opProcessStart);
    // An effect that declares more outputs than are in use still gets a buffer for each of them.
    const int declaredOutputs = std::max(effect->record()->outputCount, outputsInUse);
    scratch.assign(static_cast<size_t>(declaredOutputs) * blockFrames + 2u * blockFrames, 0.0f);
    outputPointers.resize(declaredOutputs);
    // The pointers lead into scratch, so they are rebuilt after assign, which may move it. With
    // 512 frames, output 2 starts at sample 1024.
    for (int c = 0; c < declaredOutputs; ++c)
        outputPointers[c] = scratch.data() + static_cast<size_t>(c) * blockFrames;
    inputPointers.resize(2);
    running = true;
}

// Needs a preceding start and at most its block size in frames, as each output has room for just
// one block.
void PluginHost::process(const float* const* inputs, float* const* outputs, int frames)
{
    // The interface's buffers are not const; the effect reads its inputs only.
    inputPointers[0] = const_cast<float*>(inputs[0]);
    inputPointers[1] = const_cast<float*>(inputs[1]);
    const bool overwrites = (effect->record()->flagBits & kFlagBit4) != 0;
    if (overwrites) {
        effect->processReplacing(inputPointers.data(), outputPointers.data(), frames);
    } else {
        // processAdding sums into the buffers, so the previous block has to be cleared first.
        std::fill(scratch.begin(), scratch.begin() + static_cast<long>(outputPointers.size()) * block, 0.0f);
        effect->processAdding(inputPointers.data(), outputPointers.data(), frames);
    }
    for (int c = 0; c < outputsInUse; ++c)
        std::copy(outputPointers[c], outputPointers[c] + frames, outputs[c]);
}

void PluginHost::stop()
{
    // Makes a second stop harmless, such as the one from close; the two dispatches then undo those
    // of start in reverse order.
    if (!running)
        return;
    dispatch(opProcessStop);
    dispatch(opActivate, 0, 0);
    running = false;
}
