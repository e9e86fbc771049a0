#pragma once
// The native build's stand-in for the module instance handle: the base address of the shared
// object that contains a given address.

void* nativeModuleOf(const void* address);
