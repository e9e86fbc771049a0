#pragma once

#include "effect/FactoryPrograms.h"
#include "engine/LayoutRandom.h"
#include "engine/ReverbEngine.h"
#include "host/EffectBaseExt.h"
#include "platform/CriticalSection.h"

#include <cstdint>
#include <string>

struct ParameterReadings;

// The reverb effect: two inputs, two or four outputs, 24 parameters kept in
// the current one of 64 programs, and the engine that turns them into sound.
//
// Threads: the host's audio thread runs the block routines and may automate
// parameters and start and stop processing, its other threads everything
// else. engineLock guards the engine and the program store; it is held for a
// whole host block, around each store and engine update, for a whole program
// change, chunk load or save and for a whole resume, which re-enters it while
// it applies the parameters again.
class NimbulusEffect : public EffectBaseExt {
public:
    explicit NimbulusEffect(HostCallback hostCallback);
    ~NimbulusEffect() override;

    void setParameterValue(int32_t index, float value) override;
    float parameterValue(int32_t index) override;
    void processAccumulate(float** inputs, float** outputs, int32_t frames) override;
    void processOverwrite(float** inputs, float** outputs, int32_t frames) override;
    void selectProgram(int32_t program) override;
    void renameProgram(char* name) override;
    void copyProgramName(char* text) override;
    void copyParameterUnit(int32_t index, char* text) override;
    void copyParameterText(int32_t index, char* text) override;
    void copyParameterTitle(int32_t index, char* text) override;
    int32_t saveState(void** data, bool onlyProgram) override;
    int32_t loadState(void* data, int32_t size, bool onlyProgram) override;
    void changeSampleRate(float rate) override;
    void onDeactivate() override;
    void onActivate() override;

    bool parameterFromText(int32_t index, char* text) override;
    bool programNameAt(int32_t category, int32_t index, char* text) override;
    bool inputPinInfo(int32_t index, PinInfo* info) override;
    bool outputPinInfo(int32_t index, PinInfo* info) override;
    bool setSpeakers(SpeakerArrangement* input, SpeakerArrangement* output) override;
    bool getSpeakers(SpeakerArrangement** input, SpeakerArrangement** output) override;
    bool effectName(char* text) override;
    bool vendorName(char* text) override;
    bool productName(char* text) override;
    int32_t capability(char* text) override;
    int32_t onProcessStart() override;
    int32_t onProcessStop() override;

    bool isSurroundMode() const;
    // Only stores the flag: the caller applies Mix again (the editor) or
    // selects a program (a bank chunk).
    void setSendMode(bool on);
    bool getSendMode() const;
    bool parseSwitchText(const char* text, bool& on) const;
    // Output peaks since the last call, for the editor's meters; takes no lock.
    void readPeaks(float& left, float& right);
    // For an effect that only holds values and answers texts (an editor apart from the sound,
    // a conversion helper): the texts show the values the engine would be given, which are the
    // ones it reads back, so no engine is created for them.
    void showTextsWithoutEngine() { textsWithoutEngine = true; }
    // A new Seed value (0 to 1) for the editor's variation button, from a generator of the
    // effect's own seeded from the clock when first asked: the C library's belongs to the host.
    float drawVariationSeed();

protected:
    using BlockRoutine = void (NimbulusEffect::*)(float** inputs, float** outputs, int32_t frames, bool overwrite);

    void processStereoBlock(float** inputs, float** outputs, int32_t frames, bool overwrite);
    void processSurroundBlock(float** inputs, float** outputs, int32_t frames, bool overwrite);
    void passInputThrough(float** inputs, float** outputs, int channels, int32_t frames, bool overwrite);

    // Creates the engine when it is missing or the rate changed, applies all
    // 24 parameters again and clears every engine state.
    void resumeEngine();

private:
    friend struct NimbulusEffectTestAccess;

    LayoutRandom variationRandom;
    bool variationSeeded = false;

    ProgramRecord& current() { return programs[currentProgramIndex]; }
    bool hasCurrentProgram() const;
    void applyToEngine(int32_t index, float stored);
    // Under one hold of engineLock, creating the engine first if need be: the engine values the
    // texts show, or the values it would have been given when it cannot be created.
    ParameterReadings readingsForTexts();
    bool writePinInfo(int32_t index, PinInfo* info, const char* direction, const char* shortDirection);

    // The current program's Full Quality In Export, read from the program so
    // that it holds before the engine exists.
    bool exportsAtFullQuality();
    void copyOwnPrograms(ProgramRecord* own) const;
    // During an export: keeps the current program's own efficiency and puts
    // full quality in its place, in the program only; true when it did.
    bool raiseEfficiencyForExport();
    // Gives a kept efficiency back to the program it came from, through the
    // engine when that is the current program and applyToCurrent is set.
    void giveBackEfficiency(bool applyToCurrent);

    BlockRoutine blockRoutine = &NimbulusEffect::processStereoBlock;
    std::string chunkText;
    // Also guards the program store (values, names, the current program, the export's lent
    // efficiency); mutable so that const readers can take it.
    mutable CriticalSection engineLock;
    bool reallocatePending = false;
    bool textsWithoutEngine = false;
    ReverbEngine engine;
    SpeakerArrangement inputSpeakers{};
    SpeakerArrangement outputSpeakers{};
    // Between the start and the stop of an export.
    bool exportRunning = false;
    float savedEfficiency = -1.0f;
    int32_t savedEfficiencyProgram = -1;
    int32_t requestedOutputType = -1;
    ProgramRecord programs[kProgramCount];
};
