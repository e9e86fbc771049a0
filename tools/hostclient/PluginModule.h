#pragma once
// A plug-in library opened the way a host opens one (LoadLibrary on Windows, dlopen natively),
// with its exported `main`, which creates one effect per call.

#include "host/EffectRecord.h"

#include <string>

using PluginMain = EffectRecord*(ORV_CALLBACK*)(HostCallback);

class PluginModule {
public:
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool loaded() const { return handle != nullptr; }
    // Null when the library could not be opened or exports no `main`; error() then says why.
    PluginMain entry() const { return mainFunction; }
    const std::string& error() const { return failure; }

    EffectRecord* create(HostCallback host) const { return mainFunction ? mainFunction(host) : nullptr; }

private:
    void* handle = nullptr;
    PluginMain mainFunction = nullptr;
    std::string failure;
};
