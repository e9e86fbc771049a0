/*
 * Opens a plug-in library in the constructor, looks up its exported main and closes the library
 * again in the destructor; a failure is not thrown but left as text in failure, with mainFunction
 * null.
 */
#include "tools/hostclient/PluginModule.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

PluginModule::PluginModule(const std::string& path)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    handle = module;
    if (!module) {
        failure = "cannot open plug-in library " + path + ": error " + std::to_string(GetLastError());
        return;
    }
    mainFunction = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        failure = "cannot open plug-in library " + path + ": " + (why ? why : "unknown error");
        return;
    }
    mainFunction = reinterpret_cast<PluginMain>(dlsym(handle, "main"));
#endif
    if (!mainFunction)
        failure = path + " is not a plug-in: it exports no main";
}

PluginModule::~PluginModule()
{
    // A library that exports no main is still open at this point, so the test is on handle and not
    // on mainFunction.
    if (!handle)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}
