// The bundle's binary: the LV2 descriptor of the two plug-ins, each instance an effect made by
// the plug-in entry point and driven through its record like any host drives it.

#include "host/PluginEntry.h"
#include "lv2/HostedEffect.h"
#include "lv2/PortTable.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using lv2port::kParameterPorts;
// Room for any program name the effect gives (its names are shorter).
constexpr int kNameBytes = 64;

bool samePortValue(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

struct Instance {
    Instance(const lv2port::Variant& v, double rate)
        : variant(v), effect(&pluginMain, rate, v.layout.audioOutputs),
          holdFrames(static_cast<uint32_t>(std::clamp(rate * lv2port::kPeakHoldSeconds, 1.0, 1.0e9))),
          nameRepeatFrames(static_cast<uint32_t>(std::clamp(rate * lv2port::kProgramNameRepeatSeconds, 1.0, 1.0e9)))
    {
        std::fill(std::begin(seen), std::end(seen), NAN);
    }

    const lv2port::Variant& variant;
    HostedEffect effect;
    const float* audioIn[2] = {};
    float* audioOut[4] = {};
    const float* parameters[kParameterPorts] = {};
    const float* freeWheeling = nullptr;
    float* meters[2] = {};
    float* heldPeaks[4] = {};
    // Each output's highest peak in the current span of the hold time and in the one before.
    float spanPeak[4] = {};
    float previousSpanPeak[4] = {};
    uint32_t spanFrames[4] = {};
    uint32_t holdFrames;
    const float* programIn = nullptr;
    float* programOut = nullptr;
    LV2_Atom_Sequence* nameOut = nullptr;
    // The name and program last sent on nameOut; none at first, so the first run sends it.
    char sentName[kNameBytes] = {};
    int32_t sentProgram = -1;
    uint32_t framesSinceName = 0;
    uint32_t nameRepeatFrames;
    // The program port's value last seen: at first its default, the effect's own first program;
    // after a restore none, and the value found is only taken note of, since the program then
    // comes from the state (a session saved before the port existed gives it its default).
    float seenProgram = 0.0f;
    // The port values last typed into the effect, or those that stand for its values after a
    // restore: a port is typed again only when the host changes it. None is known at first,
    // so the first activation or run types every port the host set up, which costs far less
    // than working out which port values stand for the new effect's values.
    float seen[kParameterPorts];
    bool offline = false;
    LV2_URID_Map* map = nullptr;
    LV2_URID chunkKey = 0;
    LV2_URID programChunkKey = 0;
    LV2_URID stringType = 0;
    LV2_URID sequenceType = 0;

    // The current program's name as an atom:String event at the block's first frame, when it
    // or the program changed or a second passed; an empty sequence otherwise. The host gives
    // the port's capacity in its size; without the host's URID map nothing can be typed, so
    // the port is left empty.
    void writeProgramName(uint32_t frames)
    {
        if (nameOut == nullptr)
            return;
        const uint32_t capacity = nameOut->atom.size;
        if (map == nullptr || capacity < sizeof(LV2_Atom_Sequence_Body)) {
            nameOut->atom.size = 0;
            return;
        }
        nameOut->atom.type = sequenceType;
        nameOut->atom.size = sizeof(LV2_Atom_Sequence_Body);
        nameOut->body.unit = 0;
        nameOut->body.pad = 0;
        char name[kNameBytes] = {};
        effect.dispatch(opProgramName, 0, 0, name);
        name[kNameBytes - 1] = '\0';
        const auto program = static_cast<int32_t>(effect.dispatch(opCurrentProgram));
        framesSinceName = std::min(framesSinceName + frames, nameRepeatFrames);
        if (program == sentProgram && std::strcmp(name, sentName) == 0 && framesSinceName < nameRepeatFrames)
            return;
        const auto length = static_cast<uint32_t>(std::strlen(name)) + 1;
        const uint32_t needed = sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) + lv2_atom_pad_size(length);
        if (capacity < needed)
            return;
        auto* event = reinterpret_cast<LV2_Atom_Event*>(&nameOut->body + 1);
        event->time.frames = 0;
        event->body.size = length;
        event->body.type = stringType;
        std::memcpy(event + 1, name, length);
        nameOut->atom.size = needed;
        std::memcpy(sentName, name, sizeof sentName);
        sentProgram = program;
        framesSinceName = 0;
    }

    // Types every port the host changed since it was last read.
    void typeChangedPorts()
    {
        const bool stereo = variant.layout.audioOutputs == 2;
        for (int i = 0; i < kParameterPorts; ++i) {
            const float* port = parameters[i];
            if (stereo && lv2port::kParameters[i].surroundOnly)
                continue;
            if (port != nullptr && !samePortValue(*port, seen[i])) {
                seen[i] = *port;
                effect.typePortValue(i, *port);
            }
        }
    }

    // Selects the program the host's port asks for when the port changed: exactly, as the
    // effect's own program selection does, without allocating (the effect's selection holds
    // only its engine lock).
    void selectChangedProgram()
    {
        if (programIn == nullptr || samePortValue(*programIn, seenProgram))
            return;
        const bool baseline = std::isnan(seenProgram);
        seenProgram = *programIn;
        if (baseline || !std::isfinite(*programIn))
            return;
        const float slot = std::clamp(std::round(*programIn), 0.0f, float(lv2port::kProgramPortMaximum));
        effect.dispatch(opSelectProgram, 0, static_cast<OrvWord>(slot));
    }

    // Peaks are gathered in spans of the hold time; the held peak is the highest of this span
    // and the one before, so each block's peak stands for at least the hold time, and an
    // editor that reads the port a few times a second misses none.
    void holdPeak(uint32_t channel, float peak, uint32_t frames)
    {
        if (!(peak >= 0.0f))
            peak = 0.0f;
        spanPeak[channel] = std::max(spanPeak[channel], peak);
        if (heldPeaks[channel] != nullptr)
            *heldPeaks[channel] = std::max(spanPeak[channel], previousSpanPeak[channel]);
        spanFrames[channel] += std::min(frames, holdFrames);
        if (spanFrames[channel] >= holdFrames) {
            previousSpanPeak[channel] = spanPeak[channel];
            spanPeak[channel] = 0.0f;
            spanFrames[channel] = 0;
        }
    }

    void takeEffectValues()
    {
        for (int i = 0; i < kParameterPorts; ++i)
            seen[i] = effect.portValueOf(i);
    }
};

const lv2port::Variant& variantOf(const LV2_Descriptor* descriptor);

// The rates the effect creates its engine at; outside them it passes its input through unchanged,
// which the host is told through its log when it offers one.
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;

void logUnusableRate(const LV2_Feature* const* features, double rate)
{
    if (rate >= kLowestRate && rate <= kHighestRate)
        return;
    LV2_Log_Log* log = nullptr;
    LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0)
            log = static_cast<LV2_Log_Log*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>(features[i]->data);
    }
    if (log == nullptr || map == nullptr)
        return;
    log->printf(log->handle, map->map(map->handle, LV2_LOG__Error),
                "Sonavilla: %.0f Hz is outside the 8000 to 768000 Hz it works at; it passes its input through "
                "unchanged\n",
                rate);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features)
{
    // No exception may reach the host: running out of memory here is an instance not made.
    Instance* self = nullptr;
    try {
        self = new Instance(variantOf(descriptor), rate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!self->effect.valid()) {
        delete self;
        return nullptr;
    }
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            self->map = static_cast<LV2_URID_Map*>(features[i]->data);
    }
    if (self->map != nullptr) {
        self->chunkKey = self->map->map(self->map->handle, lv2port::kChunkKey);
        self->programChunkKey = self->map->map(self->map->handle, lv2port::kProgramChunkKey);
        self->stringType = self->map->map(self->map->handle, LV2_ATOM__String);
        self->sequenceType = self->map->map(self->map->handle, LV2_ATOM__Sequence);
    }
    // Said here, once: run() makes no calls to the host.
    logUnusableRate(features, rate);
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    auto* self = static_cast<Instance*>(handle);
    const lv2port::Layout& layout = self->variant.layout;
    if (port < layout.audioOutput(0)) {
        self->audioIn[port] = static_cast<const float*>(data);
    } else if (port < layout.parameter(0)) {
        self->audioOut[port - layout.audioOutput(0)] = static_cast<float*>(data);
    } else if (port < layout.freeWheeling()) {
        self->parameters[port - layout.parameter(0)] = static_cast<const float*>(data);
    } else if (port == layout.freeWheeling()) {
        self->freeWheeling = static_cast<const float*>(data);
    } else if (port < layout.programInput()) {
        self->meters[port - layout.meter(0)] = static_cast<float*>(data);
    } else if (port == layout.programInput()) {
        self->programIn = static_cast<const float*>(data);
    } else if (port == layout.programOutput()) {
        self->programOut = static_cast<float*>(data);
    } else if (port < layout.programName()) {
        self->heldPeaks[port - layout.heldPeak(0)] = static_cast<float*>(data);
    } else if (port == layout.programName()) {
        self->nameOut = static_cast<LV2_Atom_Sequence*>(data);
    }
}

void activate(LV2_Handle handle)
{
    // Values a host set up before activation reach the effect first, so that activation starts
    // the smoothed gains and ramps at them rather than gliding there from the defaults.
    auto* self = static_cast<Instance*>(handle);
    // The first activation types every port; a program the host asked for comes after them.
    self->typeChangedPorts();
    self->selectChangedProgram();
    self->effect.activate();
}

void run(LV2_Handle handle, uint32_t frames)
{
    auto* self = static_cast<Instance*>(handle);
    // The program first: the parameter ports an editor writes with it then type the values the
    // program already holds.
    self->selectChangedProgram();
    self->typeChangedPorts();
    // The process level is asked when a run starts, so a change of it starts a new run, after
    // the values of this block, as a host would start an export after setting them up.
    const bool offline = self->freeWheeling != nullptr && *self->freeWheeling > 0.0f;
    if (self->effect.processing() && offline != self->offline)
        self->effect.stopProcessing();
    if (!self->effect.processing()) {
        self->effect.startProcessing(offline);
        self->offline = offline;
    }

    const uint32_t outputs = self->variant.layout.audioOutputs;
    bool connected = self->audioIn[0] != nullptr && self->audioIn[1] != nullptr;
    for (uint32_t c = 0; c < outputs; ++c)
        connected = connected && self->audioOut[c] != nullptr;
    if (connected)
        self->effect.process(self->audioIn, self->audioOut, frames);

    float left = 0.0f;
    float right = 0.0f;
    self->effect.readPeaks(left, right);
    if (self->meters[0] != nullptr)
        *self->meters[0] = left;
    if (self->meters[1] != nullptr)
        *self->meters[1] = right;
    // From the block itself, every output: the effect's meters read the front pair only.
    for (uint32_t c = 0; c < outputs; ++c) {
        float peak = 0.0f;
        for (uint32_t i = 0; connected && i < frames; ++i)
            peak = std::max(peak, std::fabs(self->audioOut[c][i]));
        self->holdPeak(c, peak, frames);
    }
    if (self->programOut != nullptr)
        *self->programOut = static_cast<float>(self->effect.dispatch(opCurrentProgram));
    self->writeProgramName(frames);
}

void deactivate(LV2_Handle handle)
{
    static_cast<Instance*>(handle)->effect.deactivate();
}

void cleanup(LV2_Handle handle)
{
    delete static_cast<Instance*>(handle);
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                           const LV2_Feature* const*)
{
    auto* self = static_cast<Instance*>(handle);
    if (self->map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    // The whole bank: a project keeps every edited program and which one is current.
    std::vector<char> chunk;
    try {
        chunk = self->effect.saveChunk(false);
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    if (chunk.empty())
        return LV2_STATE_ERR_UNKNOWN;
    return store(state, self->chunkKey, chunk.data(), chunk.size(), self->stringType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                              const LV2_Feature* const*)
{
    auto* self = static_cast<Instance*>(handle);
    if (self->map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    // A project's state holds the bank; a preset's holds its program, for the current one.
    bool onlyProgram = false;
    std::size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(state, self->chunkKey, &size, &type, &flags);
    if (data == nullptr) {
        data = retrieve(state, self->programChunkKey, &size, &type, &flags);
        onlyProgram = true;
    }
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != self->stringType)
        return LV2_STATE_ERR_BAD_TYPE;
    try {
        self->effect.loadChunk(static_cast<const char*>(data), static_cast<uint32_t>(size), onlyProgram);
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The host sets the ports it saved after this; those that stand for the restored values
    // then change nothing.
    self->takeEffectValues();
    self->seenProgram = NAN;
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {lv2port::kStereo.uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
    {lv2port::kSurround.uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
};

const lv2port::Variant& variantOf(const LV2_Descriptor* descriptor)
{
    return descriptor == &kDescriptors[1] ? lv2port::kSurround : lv2port::kStereo;
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
