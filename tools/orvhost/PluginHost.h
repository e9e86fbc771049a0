#pragma once
// A host of the plug-in interface: opens a plug-in library, calls its `main` with this host's
// callback and drives the effect only through the record and the dispatcher.

#include "host/EffectRecord.h"
#include "tools/hostclient/HostedEffect.h"
#include "tools/hostclient/PluginModule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The index a user means by a name (any case) or a number among `count` things named by nameAt;
// -1 when there is none.
int indexNamed(const std::string& nameOrNumber, int count, const std::function<std::string(int)>& nameAt);

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Opens the library and creates one effect; on failure error() says why.
    bool open(const std::string& libraryPath);
    const std::string& error() const { return failure; }
    EffectRecord* record() const { return effect ? effect->record() : nullptr; }

    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr,
                     float opt = 0.0f) const;

    std::string effectName() const;
    std::string vendorName() const;
    std::string productName() const;
    int32_t vendorVersion() const;
    int32_t category() const;
    int32_t capability(const char* text) const;

    int parameterCount() const;
    int programCount() const;
    std::string parameterTitle(int index) const;
    std::string parameterText(int index) const;
    std::string parameterUnit(int index) const;
    float parameterValue(int index) const;
    void setParameterValue(int index, float value) const;
    // Typed text through the effect's own parser, as a user would enter it.
    bool setParameterFromText(int index, const std::string& text) const;
    // Index of the parameter with this title (case-insensitive) or number; -1 if none.
    int findParameter(const std::string& name) const;

    std::string programName(int index) const;
    int findProgram(const std::string& nameOrIndex) const;
    void selectProgram(int index) const;
    int currentProgram() const;

    std::vector<char> saveChunk(bool bank) const;
    // False when the effect could not read the chunk (it answered 0).
    bool loadChunk(const std::vector<char>& chunk, bool bank) const;

    // Negotiates four outputs; false when the effect does not take a surround layout.
    bool requestSurround() const;
    int activeOutputs() const { return outputsInUse; }

    // Prepares the effect for a processing run at the rate and block size (an export run).
    void start(float sampleRate, int blockFrames);
    // Processes one block of up to the block size: two input channels in, activeOutputs() out.
    void process(const float* const* inputs, float* const* outputs, int frames);
    void stop();

    // What the host answers to the effect's process-level question.
    void setProcessLevel(int32_t level) { processLevel = level; }

private:
    static OrvWord ORV_CALLBACK hostEntry(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                          void* pointer, float opt);
    void close();

    std::unique_ptr<PluginModule> library;
    std::unique_ptr<HostedEffect> effect;
    std::string failure;
    float rate = 44100.0f;
    int block = 512;
    int32_t processLevel = kProcessLevelOffline;
    int outputsInUse = 2;
    bool running = false;
    std::vector<float> scratch;
    std::vector<float*> outputPointers;
    std::vector<float*> inputPointers;
};
