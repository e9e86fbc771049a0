/*
 * Compares the values of each pair of factory programs once and expects them to be equal exactly
 * when both programs are named "Default Program", so an accidental copy of a row fails, and so
 * does a default row that drifts.
 */
#include "effect/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

bool sameValues(const ProgramRecord& a, const ProgramRecord& b)
{
    return std::equal(std::begin(a.programValues), std::end(a.programValues), std::begin(b.programValues));
}

} // namespace

TEST(FactoryProgramRows, NoTwoProgramsShareTheirValuesButTheDefaultRows)
{
    for (int i = 0; i < kProgramCount; ++i) {
        for (int j = i + 1; j < kProgramCount; ++j) {
            // Slots 0 and 61 must match; slots 0 and 1 must differ.
            const bool bothDefault = std::strcmp(kFactoryPrograms[i].programName, "Default Program") == 0 &&
                                     std::strcmp(kFactoryPrograms[j].programName, "Default Program") == 0;
            EXPECT_EQ(sameValues(kFactoryPrograms[i], kFactoryPrograms[j]), bothDefault)
                << kFactoryPrograms[i].programName << " (" << i << ") and " << kFactoryPrograms[j].programName << " ("
                << j << ")";
        }
    }
}
