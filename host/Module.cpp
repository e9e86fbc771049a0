/*
 * Defines the module handle, null until the load hook sets it.
 */
#include "host/Module.h"

void* moduleHandle = nullptr;
