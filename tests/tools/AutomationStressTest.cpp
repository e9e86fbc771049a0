// The automation stress pass (every factory program: jumps, sweeps and held Time drops of the
// parameters under steady noise) through the product library, as a host loads it.

#include "tests/support/PluginLibrary.h"
#include "tools/orvhost/AutomationStress.h"

#include <gtest/gtest.h>

namespace {

// A host that says which interface version it speaks and runs in real time.
OrvWord ORV_CALLBACK plainHost(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    switch (opcode) {
    case hostVersion:
        return 2400;
    case hostProcessLevel:
        return 1;
    default:
        return 0;
    }
}

TEST(AutomationStress, EveryFactoryProgramStaysFiniteBoundedAndClickFreeAndFallsSilent)
{
    const PluginLibrary library(PluginLibrary::builtPath("sonavilla"));
    ASSERT_TRUE(library.loaded()) << library.error();
    EXPECT_TRUE(runAutomationStress(library.entry(), &plainHost, StressOptions{}));
}

} // namespace
