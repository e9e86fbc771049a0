#pragma once
// A built plug-in library opened the way a host opens it, through the host client, and where
// this tree puts the libraries it builds.

#include "host/EffectRecord.h"
#include "tools/hostclient/PluginModule.h"

#include <string>

class PluginLibrary : public PluginModule {
public:
    using PluginModule::PluginModule;

    // Path of a plug-in library built by this tree, by its target's base name ("sonavilla").
    static std::string builtPath(const std::string& baseName);
};

// Calls the record's dispatcher.
inline OrvWord dispatchTo(EffectRecord* record, int32_t opcode, int32_t index = 0, OrvWord value = 0,
                          void* pointer = nullptr, float opt = 0.0f)
{
    return record->dispatchFn(record, opcode, index, value, pointer, opt);
}
