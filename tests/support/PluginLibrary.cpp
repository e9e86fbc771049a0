/*
 * Loads a plug-in library, looks up its exported main and records failure as text instead of
 * throwing. The destructor unloads the library, so the entry point and the code behind any record
 * it made must not be used afterwards.
 */
#include "tests/support/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

PluginLibrary::PluginLibrary(const std::string& path)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    handle = module;
    if (!module) {
        failure = "LoadLibrary failed for " + path + " (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    mainFunction = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    // RTLD_NOW resolves every function at once, so a missing one fails here and not in a later
    // call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror clears it, so the message is fetched once and kept.
        const char* message = dlerror();
        failure = message ? message : "dlopen failed";
        return;
    }
    mainFunction = reinterpret_cast<PluginMain>(dlsym(handle, "main"));
#endif
    // The library stays open in this case: loaded() is true while entry() is null.
    if (!mainFunction)
        failure = "no exported main in " + path;
}

PluginLibrary::~PluginLibrary()
{
    if (!handle)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

std::string PluginLibrary::builtPath(const std::string& baseName)
{
#if defined(_WIN32)
    // Windows test executables sit next to the libraries; the loader searches there first.
    if (baseName == "sonavilla")
        return "Sonavilla.dll";
    return baseName + ".dll";
#else
    return std::string(SONAVILLA_BUILD_DIR) + "/lib" + baseName + ".so";
#endif
}
