// The entry point and the record, across the real library boundary.

#include "host/EffectRecord.h"
#include "tests/host/plugin/MinimalEffectNotices.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Loads the built plug-in library for each test, asks its entry point for an effect and checks the
// record that comes back. The effect reports its own birth and end to the host callback, and the
// recording host keeps those requests, so live() can tell how many effects exist. A test that gets
// a record sends opClose last, because that call destroys the effect behind it.
class PluginEntryTest : public ::testing::Test {
protected:
    PluginLibrary library{PluginLibrary::builtPath("minimal_plugin")};
    RecordingHost host;

    // A fatal failure here keeps the test body from running, so no test calls into a library that
    // did not load.
    void SetUp() override { ASSERT_NE(library.entry(), nullptr) << library.error(); }

    // Notices created minus notices destroyed. The result is unsigned, so a destroy without a
    // create would show as a huge number, not as -1.
    size_t live() const
    {
        return host.requestsWithCode(kCreatedNotice).size() - host.requestsWithCode(kDestroyedNotice).size();
    }
};

TEST_F(PluginEntryTest, HostVersionZeroGetsNoEffect)
{
    // Must be set before create(), which asks for the version while it runs.
    host.answer(hostVersion, 0);
    EXPECT_EQ(library.create(RecordingHost::callback()), nullptr);
    // One request in all means no created notice either: the entry point gave up before it
    // constructed an effect.
    ASSERT_EQ(host.requests().size(), 1u);
    const HostRequestLog& asked = host.requests()[0];
    EXPECT_EQ(asked.record, nullptr);
    EXPECT_EQ(asked.code, hostVersion);
    EXPECT_EQ(asked.index, 0);
    EXPECT_EQ(asked.value, 0);
    EXPECT_EQ(asked.pointer, nullptr);
    EXPECT_EQ(asked.opt, 0.0f);
    EXPECT_EQ(live(), 0u);
}

TEST_F(PluginEntryTest, NullHostGetsNoEffect)
{
    EXPECT_EQ(library.create(nullptr), nullptr);
}

TEST_F(PluginEntryTest, RecordCarriesTheBaseDefaults)
{
    EffectRecord* record = library.create(RecordingHost::callback());
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    // "OrvP" lies in memory as 'P', 'v', 'r', 'O'.
    EXPECT_EQ(std::memcmp(bytes, "PvrO", 4), 0);
    EXPECT_EQ(record->magicTag, fourCharCode("OrvP"));
    // 4 programs and 3 parameters are the numbers MinimalEffect hands to its base constructor.
    EXPECT_EQ(record->programCount, 4);
    EXPECT_EQ(record->parameterCount, 3);
    EXPECT_EQ(record->inputCount, 1);
    EXPECT_EQ(record->outputCount, 2);
    EXPECT_EQ(record->flagBits, 0);
    EXPECT_EQ(record->delayFrames, 0);
    EXPECT_EQ(record->ratioField, 1.0f);
    EXPECT_NE(record->effectObject, nullptr);
    EXPECT_EQ(record->hostUserData, nullptr);
    EXPECT_EQ(std::memcmp(bytes + offsetof(EffectRecord, effectId), "fEoN", 4), 0);
    EXPECT_EQ(record->effectVersion, 1);
    for (unsigned char b : record->futureBytes)
        EXPECT_EQ(b, 0);
    EXPECT_NE(record->dispatchFn, nullptr);
    EXPECT_NE(record->accumulateFn, nullptr);
    EXPECT_NE(record->overwriteFn, nullptr);
    EXPECT_NE(record->setValueFn, nullptr);
    EXPECT_NE(record->getValueFn, nullptr);
    EXPECT_EQ(dispatchTo(record, opClose), 1);
}

TEST_F(PluginEntryTest, CloseAnswersOneAndDestroysTheEffect)
{
    EffectRecord* record = library.create(RecordingHost::callback());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(live(), 1u);
    EXPECT_EQ(dispatchTo(record, opClose), 1);
    EXPECT_EQ(live(), 0u);
}

TEST_F(PluginEntryTest, TwoCallsGiveIndependentRecords)
{
    EffectRecord* first = library.create(RecordingHost::callback());
    EffectRecord* second = library.create(RecordingHost::callback());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->effectObject, second->effectObject);
    // Program 3 is the last of the four; the second effect must stay at 0.
    dispatchTo(first, opSelectProgram, 0, 3);
    EXPECT_EQ(dispatchTo(first, opCurrentProgram), 3);
    EXPECT_EQ(dispatchTo(second, opCurrentProgram), 0);
    EXPECT_EQ(dispatchTo(first, opClose), 1);
    EXPECT_EQ(dispatchTo(second, opCurrentProgram), 0);
    EXPECT_EQ(dispatchTo(second, opClose), 1);
    EXPECT_EQ(live(), 0u);
}

} // namespace
