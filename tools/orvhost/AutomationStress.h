#pragma once
// The validator's automation stress mode: per factory program, steady noise while every
// parameter jumps and sweeps and Time drops and is held, checked for finite output, bursts,
// clicks and a tail that never stops.

#include "host/EffectRecord.h"
#include "tools/hostclient/PluginModule.h"

#include <cstdint>

using StressEntryPoint = PluginMain;

struct StressOptions {
    // The full pass: every parameter of every program at 44.1, 96 and 192 kHz, Time drops held
    // for 60 s. The short pass takes one parameter per program in turn (all of them over the
    // bank), one rate per program, renders half as long and a 2 s hold.
    bool full = false;
    bool verbose = false;
};

// Runs the pass, prints its figures to stdout and answers true when every check held.
bool runAutomationStress(StressEntryPoint entry, HostCallback host, const StressOptions& options);
