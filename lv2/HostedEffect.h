#pragma once
// One effect as the LV2 wrapper hosts it: created through the plug-in entry point and driven only
// through its record and dispatcher, as any host of the plug-in interface drives it.

#include "host/EffectRecord.h"
#include "lv2/PortTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using PluginEntryPoint = EffectRecord* (*)(HostCallback host);

class NimbulusEffect;

// A second effect that is never activated, so typing into it only stores the value: the
// inverse of typed entry is searched on it without touching the effect that makes sound.
class ConversionOracle {
public:
    explicit ConversionOracle(PluginEntryPoint entry);
    ~ConversionOracle();
    ConversionOracle(const ConversionOracle&) = delete;
    ConversionOracle& operator=(const ConversionOracle&) = delete;

    // The port value a host shows for this normalised value: the fewest significant digits
    // whose typed entry shows the same value text; where no rounder one does, the port value
    // whose typed entry gives the value exactly, else the nearest (bisection over the effect's
    // own conversion).
    float portValueFor(int32_t index, float normalised) const;
    // The port value whose typed entry gives this normalised value exactly where one exists,
    // else the nearest.
    float nearestPortValue(int32_t index, float normalised) const;
    // The normalised value typed entry makes of a port value.
    float typed(int32_t index, float portValue) const;
    // The effect's value text of a normalised value.
    std::string shown(int32_t index, float normalised) const;

private:
    EffectRecord* record = nullptr;
};

class HostedEffect {
public:
    // Frames the effect processes per call at most; longer host blocks are cut into pieces.
    static constexpr uint32_t kMaxFrames = 1024;

    // outputs is 2 or 4; four are negotiated through the effect's speaker arrangement.
    HostedEffect(PluginEntryPoint entry, double sampleRate, uint32_t outputs);
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    // False when the entry point gave no effect or four outputs were asked and refused.
    bool valid() const { return record != nullptr; }
    EffectRecord* effectRecord() const { return record; }
    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr,
                     float opt = 0.0f) const;

    // Types a port's number into the effect in the port's unit. Allocates nothing.
    void typePortValue(int32_t index, float portValue) const;
    // The port value that stands for the parameter's current value (ConversionOracle, made at
    // the first question: an instance that is only played never needs it).
    float portValueOf(int32_t index) const;
    float normalisedValue(int32_t index) const;

    void activate();
    void deactivate();
    // Tells the effect a processing run starts or stops; it asks the process level meanwhile.
    void startProcessing(bool offline);
    void stopProcessing();
    bool processing() const { return started; }

    // inputs[2], outputs[outputs]; any frame count; inputs may share the outputs' buffers.
    void process(const float* const* inputs, float* const* outputs, uint32_t frames);
    // Output peaks since the last call, as the effect's meters read them.
    void readPeaks(float& left, float& right) const;

    // The whole bank, or the current program, as the effect's state chunk, and back.
    std::vector<char> saveChunk(bool onlyProgram) const;
    void loadChunk(const char* data, uint32_t size, bool onlyProgram) const;

    // The host callback of every effect made here: the version, the block size, and the process
    // level of the run the wrapper started (4 while the host free-wheels, else 1).
    static OrvWord ORV_CALLBACK hostEntry(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                          void* pointer, float opt);

private:
    bool negotiateFourOutputs() const;

    PluginEntryPoint entryPoint;
    mutable std::unique_ptr<ConversionOracle> oracle;
    EffectRecord* record = nullptr;
    NimbulusEffect* meterSource = nullptr;
    uint32_t outputCount;
    bool started = false;
    bool offlineRun = false;
    // The effect reads two inputs and always writes into as many outputs as its record declares.
    std::vector<float> inputScratch;
    std::vector<float> outputScratch;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};
