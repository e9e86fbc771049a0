#pragma once
// The plug-in's entry point and the factory each plug-in library supplies.

#include "host/EffectRecord.h"

class EffectBase;

// Creates the library's effect for a host; null when it cannot be created.
EffectBase* createPluginEffect(HostCallback host);

// Exported as `main`: asks the host for its version and creates one independent effect.
extern "C" EffectRecord* ORV_CALLBACK pluginMain(HostCallback host);
