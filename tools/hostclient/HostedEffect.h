#pragma once
// One effect created by a plug-in library's `main`, driven only through its record and its
// dispatcher, as a host drives it; closed when it goes.

#include "host/EffectRecord.h"
#include "host/SpeakerArrangement.h"
#include "tools/hostclient/PluginModule.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


class HostedEffect {
public:
    // Without an entry point, or when `main` returns nothing, there is no effect: see operator bool.
    HostedEffect(PluginMain entry, HostCallback host);
    HostedEffect(const PluginModule& module, HostCallback host);
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    explicit operator bool() const { return effect != nullptr; }
    EffectRecord* record() const { return effect; }
    // Lets go of the record without closing it: one that lacks the plug-in tag is not called.
    void abandon() { effect = nullptr; }

    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr,
                     float opt = 0.0f) const;

    float parameterValue(int32_t index) const;
    void setParameterValue(int32_t index, float value) const;
    // Text through the effect's own parser, as a user types it; the effect's answer (1: taken).
    OrvWord typeText(int32_t index, const std::string& text) const;
    // What the effect writes for this code into a host's zeroed text buffer of 256 bytes.
    std::string textFrom(int32_t opcode, int32_t index = 0) const;

    void setSampleRate(float rate) const;
    void setBlockSize(int32_t frames) const;
    void resume() const;
    void suspend() const;

    // The state chunk as the effect hands it over, as many bytes as it says; empty when none.
    std::vector<char> saveChunk(bool bank) const;
    // The state chunk as text: its bytes up to the terminating zero.
    std::string savedText(bool bank) const;
    // Hands the bytes over in a buffer of exactly their size, so that a read past it is caught;
    // the effect's answer.
    OrvWord loadChunk(const std::string& bytes, bool bank) const;

    // Stereo in and, out, arrangement type 1 (two channels) or any other (four); the answer.
    OrvWord setSpeakers(int32_t outputType) const;
    // The number of outputs the effect says it has settled on; 0 when it says nothing.
    int32_t settledOutputs() const;

    // One block of `frames`: the outputs overwritten, or added to.
    void processReplacing(float** inputs, float** outputs, int32_t frames) const;
    void processAdding(float** inputs, float** outputs, int32_t frames) const;

private:
    EffectRecord* effect;
};
