#pragma once
// What tests and benchmarks inspect inside the engine beyond what the effect needs of it.

#include "engine/NetworkController.h"
#include "engine/PreDelayLine.h"
#include "engine/ReverbEngine.h"
#include "engine/SilenceDetector.h"

struct ReverbEngineTestAccess {
    static const FadingNetworkController& networkController(const ReverbEngine& engine) { return *engine.controller; }
    static const SilenceDetector& silenceDetector(const ReverbEngine& engine) { return engine.silence; }
    static float frontDelayMs(const ReverbEngine& engine) { return engine.frontPreDelay->getDelay(); }
    static float rearDelayMs(const ReverbEngine& engine) { return engine.rearPreDelay->getDelay(); }
    static void allowPairedStereo(ReverbEngine& engine, bool allowed) { engine.pairedStereo = allowed; }
};
