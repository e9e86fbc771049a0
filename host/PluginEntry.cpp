#include "host/PluginEntry.h"

#include "host/EffectBase.h"
#include "host/Module.h"

#include <new>

extern "C" EffectRecord* ORV_CALLBACK pluginMain(HostCallback host)
{
    if (!host || host(nullptr, hostVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    EffectBase* effect = createPluginEffect(host);
    return effect ? effect->effectRecord() : nullptr;
}

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    moduleHandle = instance;
    return TRUE;
}
#else
#include "platform/NativeModule.h"

// A C++ function cannot be called `main`, so the symbol is an alias of pluginMain.
asm(".globl main\n.set main, pluginMain");

namespace {
__attribute__((constructor)) void recordModuleHandle()
{
    moduleHandle = nativeModuleOf(reinterpret_cast<const void*>(&pluginMain));
}
} // namespace
#endif
