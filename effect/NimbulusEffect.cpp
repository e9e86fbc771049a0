#include "effect/NimbulusEffect.h"

#include "effect/ParamScale.h"
#include "effect/ParameterTable.h"
#include "effect/ParameterText.h"
#include "effect/StateChunk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kInputCount = 2;
// Always four: the host hands four output buffers even when only two are used.
constexpr int32_t kOutputCount = 4;
constexpr float kInitialSampleRate = 44100.0f;

constexpr const char* kEffectName = "Nimbulus";
constexpr const char* kVendorName = "Tarvosk";
constexpr const char* kProductName = "Nimbulus";

struct CapabilityAnswer {
    const char* text;
    int32_t answer;
};

constexpr CapabilityAnswer kCapabilities[] = {
    {"receiveOrvEvents", -1},
    {"receiveOrvMidiEvent", -1},
    {"receiveOrvTimeInfo", -1},
    {"plugAsChannelInsert", 1},
    {"plugAsSend", 1},
    {"mixDryWet", 1},
    {"1in2out", 1},
    {"2in2out", 1},
};
constexpr int32_t kUnknownCapability = -1;

// The second four-channel arrangement type and the speaker types the effect writes and understands.
constexpr int32_t kArrangementQuadAlternative = -2;
constexpr int32_t kSpeakerLeft = 1;
constexpr int32_t kSpeakerRight = 2;
constexpr int32_t kSpeakerLeftSurround = 5;
constexpr int32_t kSpeakerRightSurround = 6;
constexpr int32_t kSpeakerLeftSurroundAlternative = 9;

constexpr int32_t kPinFlags = 3;
constexpr int32_t kPinsWithInfo = 2;

bool isSurroundType(int32_t type)
{
    return type < 0 || type == 7 || type >= 9;
}

// Layouts whose left surround speaker is of the alternative type.
bool wantsAlternativeQuad(int32_t type)
{
    return type == 7 || type == 9 || type == 10 || type == 12;
}

void setSpeaker(Speaker& speaker, int32_t type, const char* name)
{
    speaker.speakerType = type;
    std::snprintf(speaker.name, sizeof speaker.name, "%s", name);
}

bool copyName(char* text, const char* name)
{
    if (text == nullptr)
        return false;
    std::strcpy(text, name);
    return true;
}

bool isOn(float unit)
{
    return unit != 0.0f;
}

// The rates the engine is designed for. Below the lowest its filters and delays
// lose their meaning (near 1 Hz the output becomes NaN); above the highest its
// sample counts outgrow their integers. A NaN rate fails both comparisons.
constexpr float kLowestSampleRate = 8000.0f;
constexpr float kHighestSampleRate = 768000.0f;

bool isUsableSampleRate(float rate)
{
    return rate >= kLowestSampleRate && rate <= kHighestSampleRate;
}

} // namespace

NimbulusEffect::NimbulusEffect(HostCallback hostCallback) : EffectBaseExt(hostCallback, kProgramCount, kParameterCount)
{
    changeSampleRate(kInitialSampleRate);
    std::memcpy(programs, kFactoryPrograms, sizeof programs);
    currentProgramIndex = 0;
    assignInputCount(kInputCount);
    assignOutputCount(kOutputCount);
    assignEffectId(fourCharCode("nbls"));
    setFlagBit3(true);
    setFlagBit4(true);
    setFlagBit5(true);
    blockRoutine = &NimbulusEffect::processStereoBlock;
}

// The engine member deletes its objects (controller, network, front and
// rear line) before the lock and the chunk text go.
NimbulusEffect::~NimbulusEffect() = default;

bool NimbulusEffect::hasCurrentProgram() const
{
    return currentProgramIndex >= 0 && currentProgramIndex < kProgramCount;
}

// ---- Parameters ----

void NimbulusEffect::setParameterValue(int32_t index, float value)
{
    // A non-finite value from any path would be saved with the program and reach every later
    // computation; it is ignored and the stored value kept.
    // The store and the engine update under one hold of the lock, which a program change holds
    // throughout: a value lands in the program current when it is stored, and the engine hears
    // that program's values.
    CriticalSectionGuard guard(engineLock);
    if (!isParameterIndex(index) || !hasCurrentProgram() || !std::isfinite(value))
        return;
    current().programValues[index] = value;
    // Without an engine the value only waits in the program: the resume
    // that creates the engine applies all of them.
    if (!engine.hasEngineObjects())
        return;
    applyToEngine(index, value);
}

// A host value outside 0..1 is stored as it came, but the engine hears it at the nearer end.
void NimbulusEffect::applyToEngine(int32_t index, float stored)
{
    const float unit = engineUnit(index, stored);
    switch (index) {
    case kMix:
        engine.setMix(unit);
        break;
    case kTime:
        engine.setTimeMs(unit);
        break;
    case kLowXOverFreq:
        engine.setLowXOverHz(unit);
        break;
    case kLowTimeMult:
        engine.setLowTimeMult(unit);
        break;
    case kHighXOverFreq:
        engine.setHighXOverHz(unit);
        break;
    case kHighTimeMult:
        engine.setHighTimeMult(unit);
        break;
    case kRoomSize:
        engine.setRoomSizeMs(unit);
        break;
    case kEfficiency:
        engine.setTapPairCount(static_cast<int>(unit));
        break;
    case kWidth:
        engine.setWidth(unit);
        break;
    case kPreDelay:
        engine.setPreDelay(unit);
        break;
    case kLowShelfFreq:
        engine.setLowShelfFreq(unit);
        break;
    case kLowShelfGain:
        engine.setLowShelfGain(unit);
        break;
    case kHighShelfFreq:
        engine.setHighShelfFreq(unit);
        break;
    case kHighShelfGain:
        engine.setHighShelfGain(unit);
        break;
    case kSeed:
        engine.setLayoutSeed(static_cast<int>(unit));
        break;
    case kHold:
        engine.setHold(isOn(unit));
        break;
    case kGateAmount:
        engine.setEnvAmount(unit);
        break;
    case kGateAttack:
        engine.setEnvAttack(unit);
        break;
    case kGateRelease:
        engine.setEnvRelease(unit);
        break;
    case kDiffusion:
        engine.setDiffusionHz(unit);
        break;
    case kSurroundBalance:
        engine.setSurroundBalance(unit);
        break;
    case kSurroundDistance:
        engine.setSurroundDistance(unit);
        break;
    case kSurroundRotate:
        engine.setSurroundRotate(isOn(unit));
        break;
    default: // Full Quality In Export: read from the program when an export needs it
        break;
    }
}

float NimbulusEffect::parameterValue(int32_t index)
{
    CriticalSectionGuard guard(engineLock);
    if (!isParameterIndex(index) || !hasCurrentProgram())
        return 0.0f;
    return programs[currentProgramIndex].programValues[index];
}

void NimbulusEffect::copyParameterTitle(int32_t index, char* text)
{
    copyName(text, parameterTitle(index));
}

ParameterReadings NimbulusEffect::readingsForTexts()
{
    CriticalSectionGuard guard(engineLock);
    // Several texts are read back from the engine, so it is created first. The resume takes the
    // lock again, which this thread already holds.
    if (!engine.hasEngineObjects() && !textsWithoutEngine)
        onActivate();
    ParameterReadings r;
    if (engine.hasEngineObjects()) {
        r.timeMs = engine.getTimeMs();
        r.lowXOverFreq = engine.getLowXOverHz();
        r.lowTimeMult = engine.getLowTimeMult();
        r.highXOverFreq = engine.getHighXOverHz();
        r.highTimeMult = engine.getHighTimeMult();
        r.hold = engine.getHold();
        r.lowShelfFreq = engine.getLowShelfFreq();
        r.lowShelfGainDb = engine.getLowShelfGain();
        r.highShelfFreq = engine.getHighShelfFreq();
        r.highShelfGainDb = engine.getHighShelfGain();
        r.envAmount = engine.leftGate().getEnvAmount();
        r.attackMs = engine.leftGate().getEnvAttack();
        r.releaseMs = engine.leftGate().getEnvRelease();
    } else {
        // No engine (it could not be created, or none is wanted): show what it would have
        // been given.
        const auto u = [this](int32_t i) { return engineUnit(i, parameterValue(i)); };
        r.timeMs = u(kTime);
        r.lowXOverFreq = u(kLowXOverFreq);
        r.lowTimeMult = u(kLowTimeMult);
        r.highXOverFreq = u(kHighXOverFreq);
        r.highTimeMult = u(kHighTimeMult);
        r.hold = isOn(u(kHold));
        r.lowShelfFreq = u(kLowShelfFreq);
        r.lowShelfGainDb = u(kLowShelfGain);
        r.highShelfFreq = u(kHighShelfFreq);
        r.highShelfGainDb = u(kHighShelfGain);
        r.envAmount = u(kGateAmount);
        r.attackMs = u(kGateAttack);
        r.releaseMs = u(kGateRelease);
    }
    r.fullQualityInExport = exportsAtFullQuality();
    return r;
}

void NimbulusEffect::copyParameterUnit(int32_t index, char* text)
{
    if (text == nullptr)
        return;
    // Only Time's unit depends on a reading.
    const float timeMs = index == kTime ? readingsForTexts().timeMs : 0.0f;
    std::strcpy(text, parameterUnit(index, timeMs));
}

void NimbulusEffect::copyParameterText(int32_t index, char* text)
{
    if (text == nullptr || !isParameterIndex(index))
        return;
    formatParameterText(index, parameterValue(index), readingsForTexts(), text);
}

bool NimbulusEffect::parameterFromText(int32_t index, char* text)
{
    if (text == nullptr)
        return true;
    float v = 0.0f;
    if (!normalisedFromText(index, text, v))
        return false;
    setParameterValue(index, v);
    return true;
}

bool NimbulusEffect::parseSwitchText(const char* text, bool& on) const
{
    return ::parseSwitchText(text, on);
}

// ---- Programs and state chunks ----

void NimbulusEffect::selectProgram(int32_t program)
{
    if (program < 0 || program >= kProgramCount)
        return;
    CriticalSectionGuard guard(engineLock);
    // During an export the program left behind gets its own efficiency back
    // and the one chosen is raised in its turn; both only in the programs,
    // since the values applied below are what the engine hears.
    giveBackEfficiency(false);
    currentProgramIndex = program;
    raiseEfficiencyForExport();
    // One batch: the tail of the program left behind rings out with its own
    // values while the new ones reach a new layout.
    const bool batch = engine.hasEngineObjects();
    if (batch)
        engine.beginProgramChange();
    for (int32_t i = 0; i < kParameterCount; ++i)
        setParameterValue(i, parameterValue(i));
    if (batch)
        engine.endProgramChange();
}

void NimbulusEffect::renameProgram(char* name)
{
    CriticalSectionGuard guard(engineLock);
    if (!hasCurrentProgram() || name == nullptr || name[0] == 0)
        return;
    char* target = current().programName;
    std::memset(target, 0, kProgramNameBytes);
    std::strncpy(target, name, kProgramNameChars);
    // A line feed would end the name's line in the state chunk and shift every value after it;
    // a carriage return before it would be read back as part of the line end.
    std::replace(target, target + kProgramNameChars, '\n', ' ');
    std::replace(target, target + kProgramNameChars, '\r', ' ');
}

void NimbulusEffect::copyProgramName(char* text)
{
    CriticalSectionGuard guard(engineLock);
    copyName(text, hasCurrentProgram() ? programs[currentProgramIndex].programName : "");
}

bool NimbulusEffect::programNameAt(int32_t, int32_t index, char* text)
{
    CriticalSectionGuard guard(engineLock);
    const bool known = index >= 0 && index < kProgramCount;
    copyName(text, known ? programs[index].programName : "");
    return known;
}

int32_t NimbulusEffect::saveState(void** data, bool onlyProgram)
{
    if (data == nullptr)
        return 0;
    CriticalSectionGuard guard(engineLock);
    // A project saved while it is being exported keeps the user's own
    // efficiency, not the full quality lent to the export.
    ProgramRecord own[kProgramCount];
    copyOwnPrograms(own);
    chunkText = onlyProgram ? writeProgramChunk(own[currentProgramIndex])
                            : writeBankChunk(own, currentProgramIndex, getSendMode());
    *data = chunkText.data();
    return static_cast<int32_t>(chunkText.size() + 1);
}

int32_t NimbulusEffect::loadState(void* data, int32_t size, bool onlyProgram)
{
    CriticalSectionGuard guard(engineLock);
    // Read into copies first: a chunk that cannot be understood answers failure and leaves the
    // programs, the send flag, the current program and an export's saved efficiency as they
    // were. The copies hold the user's own efficiency where an export lent full quality, so a
    // place the chunk does not reach keeps it; the chunk's values take the place of the rest,
    // and the selection below raises the program chosen afresh.
    ProgramRecord loaded[kProgramCount];
    copyOwnPrograms(loaded);
    if (onlyProgram) {
        if (!hasCurrentProgram())
            return 0;
        ProgramRecord& program = loaded[currentProgramIndex];
        ChunkReader reader(data, size);
        readProgramBlock(reader, program, true);
        if (!reader.understood())
            return 0;
        giveBackEfficiency(false);
        current() = program;
        selectProgram(currentProgramIndex);
        return 1;
    }
    const BankChunkResult bank = readBankChunk(data, size, loaded);
    if (!bank.understood)
        return 0;
    giveBackEfficiency(false);
    std::memcpy(programs, loaded, sizeof programs);
    setSendMode(bank.sendMode);
    if (bank.currentProgram < bank.programCount)
        selectProgram(bank.currentProgram);
    else if (raiseEfficiencyForExport())
        setParameterValue(kEfficiency, 0.0f);
    return 1;
}

void NimbulusEffect::setSendMode(bool on)
{
    CriticalSectionGuard guard(engineLock);
    engine.setSendMode(on);
}

bool NimbulusEffect::getSendMode() const
{
    CriticalSectionGuard guard(engineLock);
    return engine.getSendMode();
}

// ---- Lifecycle ----

void NimbulusEffect::changeSampleRate(float rate)
{
    // Written so that a rate that compares unordered (NaN) counts as new.
    if (!(rate == sampleRate)) {
        sampleRate = rate;
        reallocatePending = true;
    }
}

void NimbulusEffect::onDeactivate() {}

void NimbulusEffect::onActivate()
{
    resumeEngine();
}

void NimbulusEffect::resumeEngine()
{
    CriticalSectionGuard guard(engineLock);
    // The rate may also have been stored without a change notice (the
    // combined block size and rate code, or a query of the host), so the
    // engine's own rate is what counts.
    const bool rateChanged = engine.hasEngineObjects() && !(engine.getSampleRate() == sampleRate);
    if (reallocatePending || rateChanged || !engine.hasEngineObjects()) {
        reallocatePending = false;
        // An unusable rate would only give the engine NaN coefficients; out
        // of memory leaves it absent. Either way the effect stays usable and
        // passes its input through unchanged until a later resume succeeds.
        if (!isUsableSampleRate(sampleRate) || !engine.createEngineObjects(sampleRate)) {
            engine.deleteEngineObjects();
            return;
        }
    }
    for (int32_t i = 0; i < kParameterCount; ++i)
        setParameterValue(i, parameterValue(i));
    engine.finishResume();
}

void NimbulusEffect::processAccumulate(float** inputs, float** outputs, int32_t frames)
{
    (this->*blockRoutine)(inputs, outputs, frames, false);
}

void NimbulusEffect::processOverwrite(float** inputs, float** outputs, int32_t frames)
{
    (this->*blockRoutine)(inputs, outputs, frames, true);
}

// Without an engine (a rate outside its range, no memory for it) the user's audio is never muted:
// overwriting, the input reaches the front pair unchanged and the rear pair is silent;
// accumulating, nothing is added, which leaves the host's own signal; as a send, which carries no
// dry signal, nothing passes.
void NimbulusEffect::passInputThrough(float** inputs, float** outputs, int channels, int32_t frames, bool overwrite)
{
    if (!overwrite)
        return;
    const bool dry = !engine.getSendMode();
    for (int c = 0; c < 2; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        // A non-finite input sample, silence everywhere else in the effect, is silence here too.
        for (int32_t i = 0; i < frames; ++i)
            out[i] = dry && std::isfinite(in[i]) ? in[i] : 0.0f;
    }
    ReverbEngine::writeSilence(outputs + 2, channels - 2, frames, overwrite);
}

void NimbulusEffect::processStereoBlock(float** inputs, float** outputs, int32_t frames, bool overwrite)
{
    CriticalSectionGuard guard(engineLock);
    if (frames <= 0)
        return;
    if (engine.hasEngineObjects())
        engine.processStereoBlock(inputs, outputs, frames, overwrite);
    else
        passInputThrough(inputs, outputs, 2, frames, overwrite);
}

void NimbulusEffect::processSurroundBlock(float** inputs, float** outputs, int32_t frames, bool overwrite)
{
    CriticalSectionGuard guard(engineLock);
    if (frames <= 0)
        return;
    if (engine.hasEngineObjects())
        engine.processSurroundBlock(inputs, outputs, frames, overwrite);
    else
        passInputThrough(inputs, outputs, 4, frames, overwrite);
}

void NimbulusEffect::readPeaks(float& left, float& right)
{
    engine.readPeaks(left, right);
}

float NimbulusEffect::drawVariationSeed()
{
    if (!variationSeeded) {
        // The clock's finest count, folded, and the instance's address: two effects opened in
        // the same tick still draw apart.
        const auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
        const auto mixed = ticks ^ (ticks >> 32) ^ uint64_t(reinterpret_cast<uintptr_t>(this));
        variationRandom.seed(int(uint32_t(mixed)));
        variationSeeded = true;
    }
    // 15 bits, the granularity the button always had: 0 to 32767 over 0 to 1.
    constexpr float kDrawToUnit = 3.0518509e-05f;
    return float(variationRandom.next() >> 17) * kDrawToUnit;
}

// ---- Channels, pins, names ----

bool NimbulusEffect::isSurroundMode() const
{
    return engine.isSurroundMode();
}

bool NimbulusEffect::setSpeakers(SpeakerArrangement* input, SpeakerArrangement* output)
{
    if (input == nullptr || output == nullptr)
        return false;
    requestedOutputType = output->arrangementType;
    bool surround = false;
    bool accepted = true;
    if (input->arrangementType == 0 && output->arrangementType == 0) {
        accepted = false;
    } else if (input->arrangementType == 1 && output->arrangementType == 1) {
        accepted = true;
    } else if (isSurroundType(output->arrangementType)) {
        // Refused, so that the host asks for the effect's own layout.
        surround = true;
        accepted = false;
    }
    CriticalSectionGuard guard(engineLock);
    engine.setSurroundMode(surround);
    blockRoutine = surround ? &NimbulusEffect::processSurroundBlock : &NimbulusEffect::processStereoBlock;
    return accepted;
}

bool NimbulusEffect::getSpeakers(SpeakerArrangement** input, SpeakerArrangement** output)
{
    if (input == nullptr || output == nullptr)
        return false;
    std::memset(&inputSpeakers, 0, sizeof inputSpeakers);
    std::memset(&outputSpeakers, 0, sizeof outputSpeakers);
    for (SpeakerArrangement* arrangement : {&inputSpeakers, &outputSpeakers}) {
        arrangement->arrangementType = kArrangementStereo;
        arrangement->channelCount = 2;
        setSpeaker(arrangement->speakers[0], kSpeakerLeft, "Left");
        setSpeaker(arrangement->speakers[1], kSpeakerRight, "Right");
    }
    if (isSurroundMode()) {
        outputSpeakers.channelCount = 4;
        const bool alternative = wantsAlternativeQuad(requestedOutputType);
        outputSpeakers.arrangementType = alternative ? kArrangementQuadAlternative : kArrangementQuad;
        setSpeaker(outputSpeakers.speakers[2], alternative ? kSpeakerLeftSurroundAlternative : kSpeakerLeftSurround,
                   "Left Surround");
        setSpeaker(outputSpeakers.speakers[3], kSpeakerRightSurround, "Right Surround");
    }
    *input = &inputSpeakers;
    *output = &outputSpeakers;
    return true;
}

bool NimbulusEffect::writePinInfo(int32_t index, PinInfo* info, const char* direction, const char* shortDirection)
{
    if (index < 0 || index >= kPinsWithInfo || info == nullptr)
        return false;
    std::snprintf(info->pinLabel, sizeof info->pinLabel, "Nimbulus %s %ld", direction, static_cast<long>(index + 1));
    info->pinFlags = kPinFlags;
    std::snprintf(info->pinShortLabel, sizeof info->pinShortLabel, "%s %ld", shortDirection,
                  static_cast<long>(index + 1));
    return true;
}

bool NimbulusEffect::inputPinInfo(int32_t index, PinInfo* info)
{
    return writePinInfo(index, info, "input", "in");
}

bool NimbulusEffect::outputPinInfo(int32_t index, PinInfo* info)
{
    return writePinInfo(index, info, "output", "out");
}

int32_t NimbulusEffect::capability(char* text)
{
    if (text == nullptr)
        return kUnknownCapability;
    for (const CapabilityAnswer& entry : kCapabilities) {
        if (std::strcmp(text, entry.text) == 0)
            return entry.answer;
    }
    return kUnknownCapability;
}

bool NimbulusEffect::effectName(char* text)
{
    return copyName(text, kEffectName);
}

bool NimbulusEffect::vendorName(char* text)
{
    return copyName(text, kVendorName);
}

bool NimbulusEffect::productName(char* text)
{
    return copyName(text, kProductName);
}

// ---- Export quality switch ----

// The programs as the user owns them: the full quality an export runs at is lent, not theirs.
void NimbulusEffect::copyOwnPrograms(ProgramRecord* own) const
{
    std::memcpy(own, programs, sizeof programs);
    if (savedEfficiency >= 0.0f)
        own[savedEfficiencyProgram].programValues[kEfficiency] = savedEfficiency;
}

bool NimbulusEffect::exportsAtFullQuality()
{
    return hasCurrentProgram() && isOn(engineUnit(kFullQualityInExport, current().programValues[kFullQualityInExport]));
}

bool NimbulusEffect::raiseEfficiencyForExport()
{
    if (!exportRunning || savedEfficiency >= 0.0f || !exportsAtFullQuality())
        return false;
    float& efficiency = current().programValues[kEfficiency];
    if (!(efficiency > 0.0f))
        return false;
    savedEfficiency = efficiency;
    savedEfficiencyProgram = currentProgramIndex;
    efficiency = 0.0f;
    return true;
}

void NimbulusEffect::giveBackEfficiency(bool applyToCurrent)
{
    if (savedEfficiency < 0.0f)
        return;
    const float own = savedEfficiency;
    const int32_t program = savedEfficiencyProgram;
    savedEfficiency = -1.0f;
    savedEfficiencyProgram = -1;
    if (applyToCurrent && program == currentProgramIndex)
        setParameterValue(kEfficiency, own);
    else
        programs[program].programValues[kEfficiency] = own;
}

int32_t NimbulusEffect::onProcessStart()
{
    // A second start without a stop keeps the efficiency saved by the
    // first: it is put back only when the new run is not an export. The host is asked before
    // the lock is taken, so that no host call runs under it.
    const bool exporting = queryProcessLevel() == kProcessLevelOffline;
    CriticalSectionGuard guard(engineLock);
    if (!exporting) {
        onProcessStop();
        return 1;
    }
    exportRunning = true;
    if (raiseEfficiencyForExport())
        setParameterValue(kEfficiency, 0.0f);
    return 1;
}

int32_t NimbulusEffect::onProcessStop()
{
    CriticalSectionGuard guard(engineLock);
    exportRunning = false;
    giveBackEfficiency(true);
    return 1;
}
