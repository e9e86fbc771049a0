/*
 * Asks the dynamic loader which loaded object contains an address, giving null when none does.
 */
#include "platform/NativeModule.h"

#include <dlfcn.h>

void* nativeModuleOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}
