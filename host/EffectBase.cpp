#include "host/EffectBase.h"

#include "editor/EditorBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The constructor stores the object as an EffectBase pointer, so the cast must name that same
// type, not a derived class.
EffectBase* effectOf(EffectRecord* record)
{
    return static_cast<EffectBase*>(record->effectObject);
}

OrvWord ORV_CALLBACK dispatchTrampoline(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                        void* pointer, float opt)
{
    EffectBase* effect = effectOf(record);
    if (opcode == opClose) {
        effect->dispatch(opcode, index, value, pointer, opt);
        delete effect;
        return 1;
    }
    return effect->dispatch(opcode, index, value, pointer, opt);
}

void ORV_CALLBACK accumulateTrampoline(EffectRecord* record, float** inputs, float** outputs, int32_t frames)
{
    effectOf(record)->processAccumulate(inputs, outputs, frames);
}

void ORV_CALLBACK overwriteTrampoline(EffectRecord* record, float** inputs, float** outputs, int32_t frames)
{
    effectOf(record)->processOverwrite(inputs, outputs, frames);
}

void ORV_CALLBACK setValueTrampoline(EffectRecord* record, int32_t index, float value)
{
    effectOf(record)->setParameterValue(index, value);
}

float ORV_CALLBACK getValueTrampoline(EffectRecord* record, int32_t index)
{
    return effectOf(record)->parameterValue(index);
}

// Copies without a length limit: the caller's buffer must hold the source and its terminating
// zero. A null buffer is skipped.
void copyText(char* text, const char* source)
{
    if (text)
        std::strcpy(text, source);
}

} // namespace

EffectBase::EffectBase(HostCallback hostCallback, int32_t programs, int32_t parameters)
    : host(hostCallback), programTotal(programs), parameterTotal(parameters)
{
    std::memset(&record, 0, sizeof record);
    record.magicTag = kRecordMagic;
    record.dispatchFn = dispatchTrampoline;
    record.accumulateFn = accumulateTrampoline;
    record.setValueFn = setValueTrampoline;
    record.getValueFn = getValueTrampoline;
    record.programCount = programs;
    record.parameterCount = parameters;
    record.inputCount = 1;
    record.outputCount = 2;
    record.ratioField = 1.0f;
    record.effectObject = this;
    record.effectId = kBaseEffectId;
    record.effectVersion = 1;
    record.overwriteFn = overwriteTrampoline;
}

EffectBase::~EffectBase()
{
    // The derived part of the effect is already gone here, so an editor's destructor can't rely on
    // it. Without an editor the delete does nothing.
    delete editor;
}

// An editor attached before is replaced, not deleted; a caller who detaches it with null has to
// dispose of it.
void EffectBase::attachEditor(EditorBase* attached)
{
    editor = attached;
    setFlag(kFlagHasEditor, attached != nullptr);
}

void EffectBase::setFlag(int32_t bit, bool on)
{
    if (on)
        record.flagBits |= bit;
    else
        record.flagBits &= ~bit;
}

OrvWord EffectBase::callHost(int32_t code, int32_t index, OrvWord value, void* pointer, float opt)
{
    if (!host)
        return 0;
    return host(&record, code, index, value, pointer, opt);
}

void EffectBase::setParameterValue(int32_t, float) {}
float EffectBase::parameterValue(int32_t)
{
    return 0.0f;
}

void EffectBase::setParameterAndNotify(int32_t index, float value)
{
    // The value is in the effect before the host hears of it, so a host that reads it back sees it.
    setParameterValue(index, value);
    if (host)
        host(&record, hostAutomate, index, 0, nullptr, value);
}

void EffectBase::processOverwrite(float**, float**, int32_t) {}

OrvWord EffectBase::dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt)
{
    switch (opcode) {
    case opOpen:
        onOpen();
        return 0;
    case opClose:
        onClose();
        return 0;
    case opSelectProgram:
        if (value < programTotal)
            selectProgram(static_cast<int32_t>(value));
        return 0;
    case opCurrentProgram:
        return currentProgram();
    case opRenameProgram:
        renameProgram(static_cast<char*>(pointer));
        return 0;
    case opProgramName:
        copyProgramName(static_cast<char*>(pointer));
        return 0;
    case opParameterUnit:
        copyParameterUnit(index, static_cast<char*>(pointer));
        return 0;
    case opParameterText:
        copyParameterText(index, static_cast<char*>(pointer));
        return 0;
    case opParameterTitle:
        copyParameterTitle(index, static_cast<char*>(pointer));
        return 0;
    case opLevel:
        return static_cast<int32_t>(levelValue() * 32767.0);
    case opSampleRate:
        changeSampleRate(opt);
        return 0;
    case opBlockSize:
        changeBlockSize(static_cast<int32_t>(value));
        return 0;
    case opActivate:
        if (value == 0)
            onDeactivate();
        else
            onActivate();
        return 0;
    case opEditorRect:
        return editor ? editor->queryRect(static_cast<EditorRect**>(pointer)) : 0;
    case opEditorOpen:
        return editor ? editor->openWindow(pointer) : 0;
    case opEditorClose:
        if (editor)
            editor->closeWindow();
        return 0;
    case opEditorIdle:
        if (editor)
            editor->idleTick();
        return 0;
    case opIdentify:
        return kIdentifyAnswer;
    case opSaveState:
        return saveState(static_cast<void**>(pointer), index != 0);
    case opLoadState:
        return loadState(pointer, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

void EffectBase::onOpen() {}
void EffectBase::onClose() {}
int32_t EffectBase::currentProgram()
{
    return currentProgramIndex;
}
void EffectBase::selectProgram(int32_t program)
{
    currentProgramIndex = program;
}
void EffectBase::renameProgram(char* name)
{
    copyText(name, "");
}
void EffectBase::copyProgramName(char* text)
{
    copyText(text, "");
}
void EffectBase::copyParameterUnit(int32_t, char* text)
{
    copyText(text, "");
}
void EffectBase::copyParameterText(int32_t, char* text)
{
    copyText(text, "");
}
void EffectBase::copyParameterTitle(int32_t, char* text)
{
    copyText(text, "");
}
float EffectBase::levelValue()
{
    return 0.0f;
}
int32_t EffectBase::saveState(void**, bool)
{
    return 0;
}
int32_t EffectBase::loadState(void*, int32_t, bool)
{
    return 0;
}
void EffectBase::changeSampleRate(float rate)
{
    sampleRate = rate;
}
void EffectBase::changeBlockSize(int32_t frames)
{
    blockFrames = frames;
}
void EffectBase::onDeactivate() {}
void EffectBase::onActivate() {}
void EffectBase::assignEffectId(int32_t id)
{
    record.effectId = id;
}
void EffectBase::assignInputCount(int32_t count)
{
    record.inputCount = count;
}
void EffectBase::assignOutputCount(int32_t count)
{
    record.outputCount = count;
}
void EffectBase::setFlagBit2(bool on)
{
    setFlag(kFlagBit2, on);
}
void EffectBase::setFlagBit1(bool on)
{
    setFlag(kFlagBit1, on);
}
void EffectBase::setFlagBit3(bool on)
{
    setFlag(kFlagBit3, on);
}
void EffectBase::setFlagBit4(bool on)
{
    setFlag(kFlagBit4, on);
}
void EffectBase::setFlagBit5(bool on)
{
    setFlag(kFlagBit5, on);
}
void EffectBase::assignRealtimeQualityLevel(int32_t level)
{
    record.realtimeQualityLevel = level;
}
void EffectBase::assignOfflineQualityLevel(int32_t level)
{
    record.offlineQualityLevel = level;
}
void EffectBase::assignDelayFrames(int32_t frames)
{
    record.delayFrames = frames;
}
float EffectBase::currentSampleRate()
{
    return sampleRate;
}
int32_t EffectBase::currentBlockSize()
{
    return blockFrames;
}

int32_t EffectBase::queryHostVersion()
{
    if (!host)
        return 1;
    const auto answer = static_cast<int32_t>(callHost(hostVersion));
    return answer == 0 ? 1 : answer;
}

int32_t EffectBase::askHost2()
{
    return static_cast<int32_t>(callHost(hostRequest2));
}

void EffectBase::requestHostIdle()
{
    callHost(hostIdle);
}

bool EffectBase::askHostInputPin(int32_t pin)
{
    if (!host)
        return true;
    return static_cast<int32_t>(callHost(hostPinConnected, pin, 0)) == 0;
}

bool EffectBase::askHostOutputPin(int32_t pin)
{
    if (!host)
        return true;
    return static_cast<int32_t>(callHost(hostPinConnected, pin, 1)) == 0;
}

void EffectBase::formatDecibels(float value, char* text)
{
    // Zero and negative values have no logarithm and show as minus infinity. A value of 10 gives
    // 20 decibels, shown as 20.00000.
    if (value > 0.0f)
        formatFloat(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
    else
        copyText(text, "-oo");
}

// Turns a period in frames into a frequency: at 44100 frames per second, 100 frames give 441.0000.
// Zero frames would divide by zero and show as 0 instead.
void EffectBase::formatHertz(float frames, char* text)
{
    if (frames == 0.0f)
        formatFloat(0.0f, text);
    else
        formatFloat(currentSampleRate() / frames, text);
}

void EffectBase::formatMilliseconds(float frames, char* text)
{
    // At 44100 frames per second, 441 frames give 10 milliseconds.
    formatFloat(frames * 1000.0f / currentSampleRate(), text);
}

void EffectBase::formatFloat(float value, char* text)
{
    constexpr int kWidth = kFormattedTextBytes - 1;
    double v = value;
    if (std::isnan(v)) {
        // Not a number has no digits to show; treat it like an out-of-range value.
        copyText(text, "Huge!");
        return;
    }
    // Infinity of either sign goes past these limits and shows as Huge! before any digit is
    // computed.
    const bool negative = v < 0.0;
    if (negative) {
        v = -v;
        if (v > 9999999.0) {
            copyText(text, "Huge!");
            return;
        }
    } else if (v > 99999999.0) {
        copyText(text, "Huge!");
        return;
    }

    // Counts the characters already spoken for: the sign, the first digit and the point.
    int count = (negative ? 1 : 0) + 2;
    char digits[kWidth];
    int digitCount = 0;
    double i = std::floor(v);
    digits[digitCount++] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(i, 10.0))));
    i *= 0.1;
    // Takes digits from the lowest up, so they are written out backwards below. For 12.5 the
    // digits are 2, then 1, and count reaches 3.
    while (i >= 1.0 && count < kWidth) {
        digits[digitCount++] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(i, 10.0))));
        ++count;
        i *= 0.1;
    }

    char out[kFormattedTextBytes];
    int length = 0;
    if (negative)
        out[length++] = '-';
    while (digitCount > 0)
        out[length++] = digits[--digitCount];
    out[length++] = '.';

    // The fraction fills what is left of the eight characters, cut off rather than rounded: 12.5
    // has room for five places and becomes 12.50000, -12.5 for only four. With 1234567 no place is
    // left and the text ends in the point.
    if (count < kWidth) {
        const int fractionDigits = kWidth - count;
        double m = std::fmod(v, 1.0) * std::pow(10.0, fractionDigits);
        for (int k = fractionDigits - 1; k >= 0; --k) {
            if (m > 0.0) {
                out[length + k] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(m, 10.0))));
                m *= 0.1;
            } else {
                out[length + k] = '0';
            }
        }
        length += fractionDigits;
    }
    out[length] = '\0';
    copyText(text, out);
}

void EffectBase::formatInteger(int32_t value, char* text)
{
    if (value >= 100000000) {
        copyText(text, "Huge!");
        return;
    }
    char wide[16];
    std::snprintf(wide, sizeof wide, "%7d", static_cast<int>(value));
    wide[kFormattedTextBytes - 1] = '\0';
    copyText(text, wide);
}
