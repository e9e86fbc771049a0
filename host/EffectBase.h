#pragma once
// The root of every effect: owns the record the host holds, answers operation codes 0 to 24
// with overridable defaults, formats numbers and wraps the host's callback.

#include "host/EffectRecord.h"

#include <cstdint>

class EditorBase;

class EffectBase {
public:
    EffectBase(HostCallback hostCallback, int32_t programs, int32_t parameters);
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    virtual ~EffectBase();
    virtual void setParameterValue(int32_t index, float value);
    virtual float parameterValue(int32_t index);
    virtual void setParameterAndNotify(int32_t index, float value);
    virtual void processAccumulate(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void processOverwrite(float** inputs, float** outputs, int32_t frames);
    virtual OrvWord dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt);
    virtual void onOpen();
    virtual void onClose();
    virtual int32_t currentProgram();
    virtual void selectProgram(int32_t program);
    virtual void renameProgram(char* name);
    virtual void copyProgramName(char* text);
    virtual void copyParameterUnit(int32_t index, char* text);
    virtual void copyParameterText(int32_t index, char* text);
    virtual void copyParameterTitle(int32_t index, char* text);
    virtual float levelValue();
    virtual int32_t saveState(void** data, bool onlyProgram);
    virtual int32_t loadState(void* data, int32_t size, bool onlyProgram);
    virtual void changeSampleRate(float rate);
    virtual void changeBlockSize(int32_t frames);
    virtual void onDeactivate();
    virtual void onActivate();
    virtual void assignEffectId(int32_t id);
    virtual void assignInputCount(int32_t count);
    virtual void assignOutputCount(int32_t count);
    virtual void setFlagBit2(bool on);
    virtual void setFlagBit1(bool on);
    virtual void setFlagBit3(bool on);
    virtual void setFlagBit4(bool on);
    virtual void setFlagBit5(bool on);
    virtual void assignRealtimeQualityLevel(int32_t level);
    virtual void assignOfflineQualityLevel(int32_t level);
    virtual void assignDelayFrames(int32_t frames);
    virtual float currentSampleRate();
    virtual int32_t currentBlockSize();
    virtual int32_t queryHostVersion();
    virtual int32_t askHost2();
    virtual void requestHostIdle();
    virtual bool askHostInputPin(int32_t pin);
    virtual bool askHostOutputPin(int32_t pin);
    virtual void formatDecibels(float value, char* text);
    virtual void formatHertz(float frames, char* text);
    virtual void formatMilliseconds(float frames, char* text);
    virtual void formatFloat(float value, char* text);
    virtual void formatInteger(int32_t value, char* text);

    // Stores the editor (the effect owns it from now on) and sets or clears the editor flag.
    void attachEditor(EditorBase* attached);

    EffectRecord* effectRecord() { return &record; }
    EditorBase* attachedEditor() const { return editor; }
    HostCallback hostCallback() const { return host; }
    int32_t programTotalCount() const { return programTotal; }
    int32_t parameterTotalCount() const { return parameterTotal; }

protected:
    // One request to the host; nothing is sent without a host, and the answer is then 0.
    OrvWord callHost(int32_t code, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr, float opt = 0.0f);
    void setFlag(int32_t bit, bool on);

    float sampleRate = 44100.0f;
    EditorBase* editor = nullptr;
    HostCallback host;
    int32_t programTotal;
    int32_t parameterTotal;
    int32_t currentProgramIndex = 0;
    int32_t blockFrames = 1024;
    // Held by value, so its address stays the same for the object's whole life, as the host needs.
    EffectRecord record;
};

// The number formatters write at most this many bytes, the terminating zero included.
constexpr int kFormattedTextBytes = 9;
