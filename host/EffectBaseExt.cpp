#include "host/EffectBaseExt.h"

#include "editor/EditorBase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

OrvWord oneOrZero(bool answer)
{
    return answer ? 1 : 0;
}

// Answers are 32-bit signed numbers whatever the width of the callback's return.
int32_t answer32(OrvWord answer)
{
    return static_cast<int32_t>(answer);
}

} // namespace

EffectBaseExt::EffectBaseExt(HostCallback hostCallback, int32_t programs, int32_t parameters)
    : EffectBase(hostCallback, programs, parameters)
{
}

OrvWord EffectBaseExt::dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt)
{
    const auto value32 = static_cast<int32_t>(value);
    switch (opcode) {
    case opReserved25:
        return onOpcode25(pointer);
    case opReserved26:
        return oneOrZero(onOpcode26(index));
    case opParameterFromText:
        return oneOrZero(parameterFromText(index, static_cast<char*>(pointer)));
    case opReserved28:
        return onOpcode28();
    case opProgramNameAt:
        return oneOrZero(programNameAt(value32, index, static_cast<char*>(pointer)));
    case opReserved30:
        return oneOrZero(onOpcode30(index));
    case opReserved31:
        onOpcode31(index, value != 0);
        return 1;
    case opReserved32:
        onOpcode32(index, value != 0);
        return 1;
    case opInputPinInfo:
        return oneOrZero(inputPinInfo(index, static_cast<PinInfo*>(pointer)));
    case opOutputPinInfo:
        return oneOrZero(outputPinInfo(index, static_cast<PinInfo*>(pointer)));
    case opCategory:
        return effectCategory();
    case opReserved36:
        return onOpcode36();
    case opReserved37:
        return onOpcode37();
    case opReserved38:
        return static_cast<uint8_t>(onOpcode38(pointer, value32, index != 0));
    case opReserved39:
        return static_cast<uint8_t>(onOpcode39(pointer, value32));
    case opReserved40:
        return static_cast<uint8_t>(onOpcode40(pointer, value32));
    case opReserved41:
        return oneOrZero(onOpcode41(pointer));
    case opSetSpeakers:
        return oneOrZero(
            setSpeakers(reinterpret_cast<SpeakerArrangement*>(value), static_cast<SpeakerArrangement*>(pointer)));
    case opBlockSizeAndRate:
        setBlockSizeAndRate(value32, opt);
        return 1;
    case opReserved44:
        return oneOrZero(onOpcode44(value != 0));
    case opEffectName:
        return oneOrZero(effectName(static_cast<char*>(pointer)));
    case opReserved46:
        return oneOrZero(onOpcode46(static_cast<char*>(pointer)));
    case opVendorName:
        return oneOrZero(vendorName(static_cast<char*>(pointer)));
    case opProductName:
        return oneOrZero(productName(static_cast<char*>(pointer)));
    case opVendorVersion:
        return vendorVersion();
    case opVendorSpecific:
        return vendorSpecific(index, value, pointer, opt);
    case opCapability:
        return capability(static_cast<char*>(pointer));
    case opReserved52:
        return onOpcode52();
    case opReserved53:
        return onOpcode53();
    case opReserved54:
        return onOpcode54();
    case opReserved55:
        return oneOrZero(onOpcode55(index, value32));
    case opReserved56:
        return oneOrZero(onOpcode56(index, pointer));
    case opReserved57:
        return onOpcode57() ? 0 : 1;
    case opInterfaceVersion:
        return interfaceVersion();
    case opEditorKeyDown:
    case opEditorKeyUp: {
        if (!editor)
            return 0;
        KeyCodeRecord key{};
        key.keyCharacter = index;
        key.keyVirtual = static_cast<uint8_t>(value);
        key.keyModifiers = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(opt)));
        return opcode == opEditorKeyDown ? editor->keyPressed(&key) : editor->keyReleased(&key);
    }
    case opEditorKnobMode:
        return editor ? editor->setKnobBehaviour(value32) : 0;
    case opReserved62:
        return onOpcode62(index, pointer);
    case opReserved63:
        return onOpcode63(index, pointer);
    case opReserved64:
        return onOpcode64(index, pointer);
    case opReserved65:
        return oneOrZero(onOpcode65(index));
    case opReserved66:
        return oneOrZero(onOpcode66(index, pointer));
    case opReserved67:
        return oneOrZero(onOpcode67());
    case opReserved68:
        return oneOrZero(onOpcode68());
    case opGetSpeakers:
        return oneOrZero(
            getSpeakers(reinterpret_cast<SpeakerArrangement**>(value), static_cast<SpeakerArrangement**>(pointer)));
    case opReserved70:
        return onOpcode70(pointer);
    case opProcessStart:
        return onProcessStart();
    case opProcessStop:
        return onProcessStop();
    case opReserved73:
        return onOpcode73(value32);
    case opReserved74:
        return oneOrZero(onOpcode74(value32, opt));
    case opReserved75:
        return onOpcode75(pointer);
    case opReserved76:
        return onOpcode76(pointer);
    default:
        return EffectBase::dispatch(opcode, index, value, pointer, opt);
    }
}

EditorBase* EffectBaseExt::editorObject()
{
    return editor;
}
int32_t EffectBaseExt::askHost6(int32_t value)
{
    return answer32(callHost(hostRequest6, 0, value));
}
OrvWord EffectBaseExt::askHost7(int32_t value)
{
    return callHost(hostRequest7, 0, value);
}
int32_t EffectBaseExt::askHost10(int32_t value)
{
    return answer32(callHost(hostRequest10, 0, value));
}
int32_t EffectBaseExt::onOpcode25(void*)
{
    return 0;
}
int32_t EffectBaseExt::askHost11()
{
    return answer32(callHost(hostRequest11));
}
int32_t EffectBaseExt::askHost12()
{
    return answer32(callHost(hostRequest12));
}
bool EffectBaseExt::onOpcode26(int32_t)
{
    return true;
}
bool EffectBaseExt::parameterFromText(int32_t, char*)
{
    return false;
}
float EffectBaseExt::spareSlot55(int32_t, int32_t)
{
    return 0.0f;
}
int32_t EffectBaseExt::onOpcode28()
{
    return 1;
}
bool EffectBaseExt::programNameAt(int32_t, int32_t, char*)
{
    return false;
}
bool EffectBaseExt::onOpcode30(int32_t)
{
    return false;
}
bool EffectBaseExt::askHost13()
{
    return answer32(callHost(hostRequest13)) > 0;
}
bool EffectBaseExt::askHost14()
{
    return answer32(callHost(hostRequest14)) > 0;
}

bool EffectBaseExt::requestWindowSize(int32_t width, int32_t height)
{
    return answer32(callHost(hostResizeWindow, width, height)) > 0;
}

float EffectBaseExt::querySampleRate()
{
    // Stored directly: asking the host for its rate must not recreate the engine.
    const int32_t answer = answer32(callHost(hostSampleRate));
    if (answer > 0)
        sampleRate = static_cast<float>(answer);
    return sampleRate;
}

int32_t EffectBaseExt::queryBlockSize()
{
    const int32_t answer = answer32(callHost(hostBlockSize));
    if (answer > 0)
        blockFrames = answer;
    return blockFrames;
}

int32_t EffectBaseExt::askHost18()
{
    return answer32(callHost(hostRequest18));
}
int32_t EffectBaseExt::askHost19()
{
    return answer32(callHost(hostRequest19));
}
int32_t EffectBaseExt::askHost20(int32_t)
{
    return answer32(callHost(hostRequest20));
}
int32_t EffectBaseExt::askHost21(int32_t)
{
    return answer32(callHost(hostRequest21));
}
void EffectBaseExt::onOpcode31(int32_t, bool) {}
void EffectBaseExt::onOpcode32(int32_t, bool) {}
bool EffectBaseExt::inputPinInfo(int32_t, PinInfo*)
{
    return false;
}
bool EffectBaseExt::outputPinInfo(int32_t, PinInfo*)
{
    return false;
}
int32_t EffectBaseExt::effectCategory()
{
    return (record.flagBits & kFlagBit8) ? 2 : 0;
}
int32_t EffectBaseExt::askHost22()
{
    return answer32(callHost(hostRequest22));
}
int32_t EffectBaseExt::queryProcessLevel()
{
    return answer32(callHost(hostProcessLevel));
}
int32_t EffectBaseExt::askHost24()
{
    return answer32(callHost(hostRequest24));
}
void EffectBaseExt::setFlagBit10(bool on)
{
    setFlag(kFlagBit10, on);
}
void EffectBaseExt::setFlagBit11(bool on)
{
    setFlag(kFlagBit11, on);
}
int32_t EffectBaseExt::onOpcode36()
{
    return 0;
}
int32_t EffectBaseExt::onOpcode37()
{
    return 0;
}

bool EffectBaseExt::askHost26(void* pointer, int32_t value, bool flag)
{
    return answer32(callHost(hostRequest26, flag ? 1 : 0, value, pointer)) > 0;
}

bool EffectBaseExt::askHost27(void* pointer, int32_t value)
{
    return answer32(callHost(hostRequest27, 0, value, pointer)) > 0;
}

bool EffectBaseExt::askHost25(void* pointer, int32_t value, int32_t count)
{
    return answer32(callHost(hostRequest25, count, value, pointer)) > 0;
}

bool EffectBaseExt::askHost28()
{
    return answer32(callHost(hostRequest28)) > 0;
}
bool EffectBaseExt::askHost29()
{
    return answer32(callHost(hostRequest29)) > 0;
}
bool EffectBaseExt::onOpcode38(void*, int32_t, bool)
{
    return false;
}
bool EffectBaseExt::onOpcode39(void*, int32_t)
{
    return false;
}
bool EffectBaseExt::onOpcode40(void*, int32_t)
{
    return false;
}
int32_t EffectBaseExt::spareSlot88()
{
    return 0;
}
int32_t EffectBaseExt::spareSlot89()
{
    return 0;
}
int32_t EffectBaseExt::askHost30(float value)
{
    return answer32(callHost(hostRequest30, 0, 0, nullptr, value));
}
int32_t EffectBaseExt::askHost49()
{
    return answer32(callHost(hostRequest49));
}
int32_t EffectBaseExt::askHost31()
{
    return answer32(callHost(hostRequest31));
}
bool EffectBaseExt::askHost32(char* text)
{
    return answer32(callHost(hostRequest32, 0, 0, text)) > 0;
}
bool EffectBaseExt::askHost33(char* text)
{
    return answer32(callHost(hostRequest33, 0, 0, text)) > 0;
}
int32_t EffectBaseExt::askHost34()
{
    return answer32(callHost(hostRequest34));
}

int32_t EffectBaseExt::askHost35(int32_t index, int32_t value, void* pointer, float opt)
{
    return answer32(callHost(hostRequest35, index, value, pointer, opt));
}

bool EffectBaseExt::queryHostCapability(char* capabilityText)
{
    // 0 and negative answers both come back as false, so a caller can't tell them apart.
    return answer32(callHost(hostCapability, 0, 0, capabilityText)) > 0;
}

void EffectBaseExt::setFlagBit8(bool on)
{
    setFlag(kFlagBit8, on);
}
void EffectBaseExt::setFlagBit9(bool on)
{
    setFlag(kFlagBit9, on);
}
int32_t EffectBaseExt::askHost38()
{
    return answer32(callHost(hostRequest38));
}
int32_t EffectBaseExt::askHost39(void* pointer)
{
    return answer32(callHost(hostRequest39, 0, 0, pointer));
}
bool EffectBaseExt::askHost40(void* pointer)
{
    return answer32(callHost(hostRequest40, 0, 0, pointer)) > 0;
}
int32_t EffectBaseExt::askHost41()
{
    return answer32(callHost(hostRequest41));
}
bool EffectBaseExt::askHost42()
{
    return answer32(callHost(hostRequest42)) != 0;
}
bool EffectBaseExt::onOpcode41(void*)
{
    return false;
}
bool EffectBaseExt::setSpeakers(SpeakerArrangement*, SpeakerArrangement*)
{
    return false;
}

bool EffectBaseExt::getSpeakers(SpeakerArrangement** input, SpeakerArrangement** output)
{
    // Both places are cleared even though the answer is no, so a host that ignores the answer
    // finds null and not an old pointer. Either place may be null itself.
    if (input)
        *input = nullptr;
    if (output)
        *output = nullptr;
    return false;
}

void EffectBaseExt::setBlockSizeAndRate(int32_t frames, float rate)
{
    // Stored directly, bypassing changeBlockSize and changeSampleRate and what derived classes do there.
    blockFrames = frames;
    sampleRate = rate;
}

bool EffectBaseExt::onOpcode44(bool)
{
    return false;
}
bool EffectBaseExt::effectName(char*)
{
    return false;
}
bool EffectBaseExt::onOpcode46(char*)
{
    return false;
}
bool EffectBaseExt::vendorName(char*)
{
    return false;
}
bool EffectBaseExt::productName(char*)
{
    return false;
}
int32_t EffectBaseExt::vendorVersion()
{
    return 0;
}
OrvWord EffectBaseExt::vendorSpecific(int32_t, OrvWord, void*, float)
{
    return 0;
}
int32_t EffectBaseExt::capability(char*)
{
    return 0;
}
int32_t EffectBaseExt::onOpcode54()
{
    return 0;
}
bool EffectBaseExt::onOpcode55(int32_t, int32_t)
{
    return false;
}
int32_t EffectBaseExt::onOpcode52()
{
    return 0;
}
int32_t EffectBaseExt::onOpcode53()
{
    return 0;
}
bool EffectBaseExt::onOpcode56(int32_t, void*)
{
    return false;
}
bool EffectBaseExt::onOpcode57()
{
    return false;
}
int32_t EffectBaseExt::interfaceVersion()
{
    return 2300;
}
int32_t EffectBaseExt::onOpcode62(int32_t, void*)
{
    return 0;
}
int32_t EffectBaseExt::onOpcode63(int32_t, void*)
{
    return -1;
}
int32_t EffectBaseExt::onOpcode64(int32_t, void*)
{
    return 0;
}
bool EffectBaseExt::onOpcode65(int32_t)
{
    return false;
}
bool EffectBaseExt::onOpcode66(int32_t, void*)
{
    return false;
}
bool EffectBaseExt::onOpcode67()
{
    return false;
}
bool EffectBaseExt::onOpcode68()
{
    return false;
}
bool EffectBaseExt::beginParameterEdit(int32_t index)
{
    return answer32(callHost(hostBeginEdit, index)) != 0;
}
bool EffectBaseExt::endParameterEdit(int32_t index)
{
    return answer32(callHost(hostEndEdit, index)) != 0;
}

bool EffectBaseExt::openHostFileSelector(void* request)
{
    // A null record is refused here, before the host could follow it.
    if (!request)
        return false;
    return answer32(callHost(hostOpenFileSelector, 0, 0, request)) != 0;
}

int32_t EffectBaseExt::onOpcode73(int32_t value)
{
    return value;
}
int32_t EffectBaseExt::onOpcode70(void*)
{
    return 0;
}
int32_t EffectBaseExt::onProcessStart()
{
    return 0;
}
int32_t EffectBaseExt::onProcessStop()
{
    return 0;
}
bool EffectBaseExt::onOpcode74(int32_t, float)
{
    return false;
}
int32_t EffectBaseExt::onOpcode75(void*)
{
    return 0;
}
int32_t EffectBaseExt::onOpcode76(void*)
{
    return 0;
}

bool EffectBaseExt::allocateSpeakers(SpeakerArrangement** arrangement, int32_t channels)
{
    constexpr auto kMaxChannels = static_cast<int32_t>((SIZE_MAX - sizeof(Speaker)) / sizeof(Speaker) / 2);
    if (!arrangement || channels < 0 || channels > kMaxChannels)
        return false;
    std::free(*arrangement);
    *arrangement = static_cast<SpeakerArrangement*>(std::calloc(1, speakerArrangementBytes(channels)));
    if (!*arrangement)
        return false;
    (*arrangement)->channelCount = channels;
    return true;
}

bool EffectBaseExt::releaseSpeakers(SpeakerArrangement** arrangement)
{
    if (!arrangement)
        return false;
    // free accepts null, and the pointer is cleared below, so a second release does nothing.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool EffectBaseExt::copySpeaker(Speaker* destination, const Speaker* source)
{
    if (!destination || !source)
        return false;
    std::memcpy(destination->name, source->name, sizeof destination->name);
    // Cuts the last character of a name that fills the whole field, so that text functions find an
    // end.
    destination->name[sizeof destination->name - 1] = '\0';
    destination->speakerType = source->speakerType;
    std::memcpy(destination->positionWords, source->positionWords, sizeof destination->positionWords);
    std::memcpy(destination->reservedBytes, source->reservedBytes, sizeof destination->reservedBytes);
    return true;
}

bool EffectBaseExt::matchSpeakers(SpeakerArrangement** destination, const SpeakerArrangement* source)
{
    if (!source)
        return false;
    if (!releaseSpeakers(destination))
        return false;
    if (!allocateSpeakers(destination, source->channelCount))
        return false;
    (*destination)->arrangementType = source->arrangementType;
    for (int32_t channel = 0; channel < source->channelCount; ++channel) {
        if (!copySpeaker(&(*destination)->speakers[channel], &source->speakers[channel]))
            return false;
    }
    return true;
}

bool EffectBaseExt::askHost8(void* pointer)
{
    return answer32(callHost(hostRequest8, 0, 0, pointer)) == 1;
}

bool EffectBaseExt::closeHostFileSelector(void* request)
{
    if (!request)
        return false;
    return answer32(callHost(hostCloseFileSelector, 0, 0, request)) != 0;
}

bool EffectBaseExt::askHost48(void* pointer)
{
    // askHost39 and askHost40 pass a null pointer on; this one stops it before the host is asked.
    if (!pointer)
        return false;
    return answer32(callHost(hostRequest48, 0, 0, pointer)) != 0;
}
