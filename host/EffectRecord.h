/*
 * Defines the binary contract between a host and an effect that may be built separately. The host
 * gets an EffectRecord from the entry point, checks its tag, then drives the effect through the
 * function pointers in it, passing the record back as the first argument each time. Control
 * operations go through dispatchFn under an Opcode, while audio and parameter values have direct
 * calls. The effect sends its own questions through HostCallback under a HostRequest. The two code
 * lists overlap in number, so a code means nothing without its direction.
 */
#pragma once
// The fixed-layout record through which a host drives an effect, and the host's callback.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Both sides must agree on who clears the stack. On 32-bit Windows a build with another default
// convention would otherwise corrupt it at the first callback.
#define ORV_CALLBACK __cdecl
#else
#define ORV_CALLBACK
#endif

// Declared early because the callback types name the record and the record in turn holds those
// types.
struct EffectRecord;

// Integers that may carry an address across the host boundary (the dispatcher's value argument
// and answer). 32-bit on the Windows build, as hosts expect; pointer-sized natively.
using OrvWord = intptr_t;

using HostCallback = OrvWord(ORV_CALLBACK*)(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                            void* pointer, float opt);
using DispatchCallback = OrvWord(ORV_CALLBACK*)(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                                void* pointer, float opt);
using ProcessCallback = void(ORV_CALLBACK*)(EffectRecord* record, float** inputs, float** outputs, int32_t frames);
using SetValueCallback = void(ORV_CALLBACK*)(EffectRecord* record, int32_t index, float value);
using GetValueCallback = float(ORV_CALLBACK*)(EffectRecord* record, int32_t index);

// A four-character code: the first character in the most significant byte.
constexpr int32_t fourCharCode(const char (&text)[5])
{
    // Going through unsigned char stops a character above 0x7F from sign-extending over its
    // neighbours, and shifting as uint32_t avoids signed overflow. "OrvP" gives 0x4F727650; the
    // fifth array element is the terminator and is left out.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}

constexpr int32_t kRecordMagic = fourCharCode("OrvP");
constexpr int32_t kBaseEffectId = fourCharCode("NoEf");
constexpr int32_t kIdentifyAnswer = fourCharCode("NvEf");

struct EffectRecord {
    // HostedEffect compares this with kRecordMagic before using any other field, and drops the
    // record on a mismatch.
    int32_t magicTag;
    DispatchCallback dispatchFn;
    ProcessCallback accumulateFn;
    SetValueCallback setValueFn;
    GetValueCallback getValueFn;
    int32_t programCount;
    int32_t parameterCount;
    int32_t inputCount;
    // Read again after the speaker negotiation to size the output buffers, as the effect may write
    // this many channels even when the host wants fewer.
    int32_t outputCount;
    int32_t flagBits;
    int32_t reservedA;
    int32_t reservedB;
    int32_t delayFrames;
    int32_t realtimeQualityLevel;
    int32_t offlineQualityLevel;
    float ratioField;
    // Must be stored as an EffectBase pointer, because HostedEffect casts it straight back to that
    // type before its dynamic_cast.
    void* effectObject;
    // Belongs to the host, which finds its own object here when the callback is entered.
    void* hostUserData;
    int32_t effectId;
    int32_t effectVersion;
    // HostedEffect renders through this one, with at most kMaxFrames frames a call and input
    // buffers separate from the outputs.
    ProcessCallback overwriteFn;
    uint8_t futureBytes[60];
};

#if INTPTR_MAX == INT32_MAX
// Fields may not be reordered, resized or inserted: each offset is fixed for 32-bit builds, ending
// at 84 + 60 = 144. Wider pointers shift the offsets, so the checks apply only there.
static_assert(sizeof(EffectRecord) == 144);
static_assert(offsetof(EffectRecord, magicTag) == 0);
static_assert(offsetof(EffectRecord, dispatchFn) == 4);
static_assert(offsetof(EffectRecord, accumulateFn) == 8);
static_assert(offsetof(EffectRecord, setValueFn) == 12);
static_assert(offsetof(EffectRecord, getValueFn) == 16);
static_assert(offsetof(EffectRecord, programCount) == 20);
static_assert(offsetof(EffectRecord, parameterCount) == 24);
static_assert(offsetof(EffectRecord, inputCount) == 28);
static_assert(offsetof(EffectRecord, outputCount) == 32);
static_assert(offsetof(EffectRecord, flagBits) == 36);
static_assert(offsetof(EffectRecord, reservedA) == 40);
static_assert(offsetof(EffectRecord, reservedB) == 44);
static_assert(offsetof(EffectRecord, delayFrames) == 48);
static_assert(offsetof(EffectRecord, realtimeQualityLevel) == 52);
static_assert(offsetof(EffectRecord, offlineQualityLevel) == 56);
static_assert(offsetof(EffectRecord, ratioField) == 60);
static_assert(offsetof(EffectRecord, effectObject) == 64);
static_assert(offsetof(EffectRecord, hostUserData) == 68);
static_assert(offsetof(EffectRecord, effectId) == 72);
static_assert(offsetof(EffectRecord, effectVersion) == 76);
static_assert(offsetof(EffectRecord, overwriteFn) == 80);
static_assert(offsetof(EffectRecord, futureBytes) == 84);
#endif

// Bits of EffectRecord::flagBits.
enum EffectFlag : int32_t {
    // These are masks to combine and test with bitwise operators, not positions: bits 0 and 4
    // together give 17. Bits 6 and 7 have no name.
    kFlagHasEditor = 1 << 0,
    kFlagBit1 = 1 << 1,
    kFlagBit2 = 1 << 2,
    kFlagBit3 = 1 << 3,
    kFlagBit4 = 1 << 4,
    kFlagBit5 = 1 << 5,
    kFlagBit8 = 1 << 8,
    kFlagBit9 = 1 << 9,
    kFlagBit10 = 1 << 10,
    kFlagBit11 = 1 << 11,
};

// Operation codes the host sends through dispatchFn.
enum Opcode : int32_t {
    opOpen = 0,
    // The last call on a record. HostedEffect also sends it to an effect it rejects before opOpen,
    // so closing must work without opening.
    opClose = 1,
    opSelectProgram = 2,
    opCurrentProgram = 3,
    opRenameProgram = 4,
    opProgramName = 5,
    opParameterUnit = 6,
    opParameterText = 7,
    opParameterTitle = 8,
    opLevel = 9,
    // The rate travels in opt, whereas opBlockSize carries its frame count in value.
    opSampleRate = 10,
    opBlockSize = 11,
    opActivate = 12,
    opEditorRect = 13,
    opEditorOpen = 14,
    opEditorClose = 15,
    opReserved16 = 16,
    opReserved17 = 17,
    opReserved18 = 18,
    opEditorIdle = 19,
    opReserved20 = 20,
    opReserved21 = 21,
    opIdentify = 22,
    // Index 1 asks for the program alone. The effect writes the address of its own data through
    // pointer and answers the size; HostedEffect copies the bytes at once and takes a size of zero
    // or less as no state.
    opSaveState = 23,
    // Value holds the size. HostedEffect passes a temporary copy that is gone after the call, so
    // the effect must not keep the pointer.
    opLoadState = 24,
    opReserved25 = 25,
    opReserved26 = 26,
    opParameterFromText = 27,
    opReserved28 = 28,
    opProgramNameAt = 29,
    opReserved30 = 30,
    opReserved31 = 31,
    opReserved32 = 32,
    opInputPinInfo = 33,
    opOutputPinInfo = 34,
    opCategory = 35,
    opReserved36 = 36,
    opReserved37 = 37,
    opReserved38 = 38,
    opReserved39 = 39,
    opReserved40 = 40,
    opReserved41 = 41,
    opSetSpeakers = 42,
    opBlockSizeAndRate = 43,
    opReserved44 = 44,
    opEffectName = 45,
    opReserved46 = 46,
    opVendorName = 47,
    opProductName = 48,
    opVendorVersion = 49,
    opVendorSpecific = 50,
    opCapability = 51,
    opReserved52 = 52,
    opReserved53 = 53,
    opReserved54 = 54,
    opReserved55 = 55,
    opReserved56 = 56,
    opReserved57 = 57,
    opInterfaceVersion = 58,
    opEditorKeyDown = 59,
    opEditorKeyUp = 60,
    opEditorKnobMode = 61,
    opReserved62 = 62,
    opReserved63 = 63,
    opReserved64 = 64,
    opReserved65 = 65,
    opReserved66 = 66,
    opReserved67 = 67,
    opReserved68 = 68,
    opGetSpeakers = 69,
    opReserved70 = 70,
    // HostedEffect records whether the run is offline before sending this, so a hostProcessLevel
    // request made while starting already gets the right answer.
    opProcessStart = 71,
    opProcessStop = 72,
    opReserved73 = 73,
    opReserved74 = 74,
    opReserved75 = 75,
    opReserved76 = 76,
};

// Request codes the effect sends to the host.
enum HostRequest : int32_t {
    hostAutomate = 0,
    // Sent by pluginMain with a null record, before an effect exists, so a callback must cope with
    // that. An answer of 0 stops creation.
    hostVersion = 1,
    hostRequest2 = 2,
    hostIdle = 3,
    hostPinConnected = 4,
    hostRequest6 = 6,
    hostRequest7 = 7,
    hostRequest8 = 8,
    hostRequest10 = 10,
    hostRequest11 = 11,
    hostRequest12 = 12,
    hostRequest13 = 13,
    hostRequest14 = 14,
    hostResizeWindow = 15,
    // HostedEffect's callback has no case for this and answers 0; it supplies the rate through
    // opSampleRate instead.
    hostSampleRate = 16,
    hostBlockSize = 17,
    hostRequest18 = 18,
    hostRequest19 = 19,
    hostRequest20 = 20,
    hostRequest21 = 21,
    hostRequest22 = 22,
    hostProcessLevel = 23,
    hostRequest24 = 24,
    hostRequest25 = 25,
    hostRequest26 = 26,
    hostRequest27 = 27,
    hostRequest28 = 28,
    hostRequest29 = 29,
    hostRequest30 = 30,
    hostRequest31 = 31,
    hostRequest32 = 32,
    hostRequest33 = 33,
    hostRequest34 = 34,
    hostRequest35 = 35,
    hostCapability = 37,
    hostRequest38 = 38,
    hostRequest39 = 39,
    hostRequest40 = 40,
    hostRequest41 = 41,
    hostRequest42 = 42,
    hostBeginEdit = 43,
    hostEndEdit = 44,
    hostOpenFileSelector = 45,
    hostCloseFileSelector = 46,
    hostRequest48 = 48,
    hostRequest49 = 49,
};

// The process level a host reports while it renders an export.
constexpr int32_t kProcessLevelOffline = 4;
