#pragma once
// Opens a built plug-in library the way a host does (LoadLibrary on Windows, dlopen natively),
// finds its exported `main` and calls it.

#include "host/EffectRecord.h"

#include <string>

using PluginMain = EffectRecord*(ORV_CALLBACK*)(HostCallback);

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return handle != nullptr; }
    PluginMain entry() const { return mainFunction; }
    const std::string& error() const { return failure; }

    EffectRecord* create(HostCallback host) const { return mainFunction ? mainFunction(host) : nullptr; }

    // Path of a plug-in library built by this tree, by its target's base name ("sonavilla").
    static std::string builtPath(const std::string& baseName);

private:
    void* handle = nullptr;
    PluginMain mainFunction = nullptr;
    std::string failure;
};

// Calls the record's dispatcher.
inline OrvWord dispatchTo(EffectRecord* record, std::int32_t opcode, std::int32_t index = 0, OrvWord value = 0,
                          void* pointer = nullptr, float opt = 0.0f)
{
    return record->dispatchFn(record, opcode, index, value, pointer, opt);
}
