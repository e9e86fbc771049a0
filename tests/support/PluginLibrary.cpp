#include "tests/support/PluginLibrary.h"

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
