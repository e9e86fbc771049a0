// The host client that orvhost and the tests share, against built libraries: natively through
// dlopen, and the DLLs through LoadLibrary under Wine.

#include "effect/ParameterTable.h"
#include "tests/host/plugin/MinimalEffectNotices.h"
#include "tests/support/BuiltProductTest.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"
#include "tools/hostclient/HostedEffect.h"
#include "tools/hostclient/PluginModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#if defined(_WIN32)
// Checks the client code that loads a plug-in library, creates an effect in it and exchanges
// values, texts and chunks with that effect. The first tests cover libraries that yield no effect,
// then count the notices a small plug-in sends to a recording host to see when an effect is
// closed. The fixture tests run against the product's own library and check that saved state,
// typed values and speaker layouts arrive as sent.
const char* const kNoPluginLibrary = "kernel32.dll"; // a library, but no `main`
#else
const char* const kNoPluginLibrary = "libm.so.6";
#endif

TEST(HostClient, LibrariesThatAreNoPluginsSayWhy)
{
    // The two cases fail at different stages: the first library cannot be opened at all, the
    // second opens but has no entry point.
    const struct {
        std::string path;
        bool loaded;
        std::string message;
    } cases[] = {
        {"no-such-library-here.so", false, "cannot open plug-in library no-such-library-here.so"},
        {kNoPluginLibrary, true, std::string(kNoPluginLibrary) + " is not a plug-in: it exports no main"},
    };
    for (const auto& c : cases) {
        const PluginModule module(c.path);
        EXPECT_EQ(module.loaded(), c.loaded) << c.path;
        EXPECT_EQ(module.entry(), nullptr) << c.path;
        EXPECT_EQ(module.create(RecordingHost::callback()), nullptr) << c.path;
        // A search with rfind limited to position 0 tests for a prefix, so the message may go on
        // with further detail.
        EXPECT_EQ(module.error().rfind(c.message, 0), 0u) << module.error();
        // Without an entry point there is no effect, and nothing to close.
        const HostedEffect none(module, RecordingHost::callback());
        EXPECT_FALSE(none);
        EXPECT_EQ(none.record(), nullptr);
    }
}

// The minimal plug-in tells the host when an effect is created and when it is destroyed.
TEST(HostClient, AnEffectIsClosedOnceWhenItGoesAndNotAtAllWhenAbandoned)
{
    const PluginLibrary library(PluginLibrary::builtPath("minimal_plugin"));
    ASSERT_NE(library.entry(), nullptr) << library.error();
    RecordingHost host;
    {
        const HostedEffect effect(library, RecordingHost::callback());
        ASSERT_TRUE(effect);
        EXPECT_EQ(host.requestsWithCode(kCreatedNotice).size(), 1u);
        EXPECT_TRUE(host.requestsWithCode(kDestroyedNotice).empty());
    }
    // Leaving the inner scope destroyed the effect, which must have closed it exactly once.
    EXPECT_EQ(host.requestsWithCode(kDestroyedNotice).size(), 1u);

    EffectRecord* kept = nullptr;
    {
        HostedEffect effect(library, RecordingHost::callback());
        // The record is fetched before abandoning, since the wrapper no longer stands for an
        // effect afterwards.
        kept = effect.record();
        effect.abandon();
        EXPECT_FALSE(effect);
    }
    // The count is still the one from the first effect: the abandoned wrapper's destructor closed
    // nothing.
    EXPECT_EQ(host.requestsWithCode(kDestroyedNotice).size(), 1u);
    // After abandoning, closing falls to the test, and the second notice shows that the record was
    // still alive.
    dispatchTo(kept, opClose);
    EXPECT_EQ(host.requestsWithCode(kDestroyedNotice).size(), 2u);
}

class HostClientOnTheProduct : public BuiltProductTest {};

TEST_F(HostClientOnTheProduct, ChunksComeWholeAndGoBackExactly)
{
    const HostedEffect source(library, RecordingHost::callback());
    ASSERT_TRUE(source);
    // Set before saving, so that the comparison at the end of each pass covers a value chosen
    // here.
    source.typeText(kMix, "35");
    for (bool bank : {false, true}) {
        const std::vector<char> bytes = source.saveChunk(bank);
        // Fatal, because reading the last byte of an empty vector is undefined.
        ASSERT_FALSE(bytes.empty()) << bank;
        // The chunk is text with its terminating zero, which savedText leaves off.
        EXPECT_EQ(bytes.back(), '\0') << bank;
        const std::string text = source.savedText(bank);
        EXPECT_EQ(text, std::string(bytes.begin(), bytes.end() - 1)) << bank;

        // A new target for each pass, so nothing loaded from the first chunk can help the second
        // to match.
        const HostedEffect target(library, RecordingHost::callback());
        // Puts back the terminating zero, which a std::string counts in its length: a text of 3
        // characters goes out as 4 bytes.
        EXPECT_EQ(target.loadChunk(text + '\0', bank), 1) << bank;
        EXPECT_EQ(target.savedText(bank), text) << bank;
        EXPECT_EQ(target.parameterValue(kMix), source.parameterValue(kMix)) << bank;
    }
}

TEST_F(HostClientOnTheProduct, TypedTextsAndSpeakerLayoutsReachTheEffect)
{
    const HostedEffect effect(library, RecordingHost::callback());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect.typeText(kMix, "100"), 1);
    // Text is typed on the parameter's display scale while the value runs to 1, so "100" becomes
    // 1.0.
    EXPECT_EQ(effect.parameterValue(kMix), 1.0f);
    EXPECT_EQ(effect.textFrom(opParameterTitle, kMix), "Mix");
    effect.setParameterValue(kMix, 0.0f);
    EXPECT_EQ(effect.parameterValue(kMix), 0.0f);

    const struct {
        int32_t arrangement;
        int32_t outputs;
    } layouts[] = {{kArrangementQuad, 4}, {1, 2}, {kArrangementQuad, 4}};
    // The same effect goes from four outputs to two and back to four, so a layout that could only
    // shrink would fail on the third row.
    for (const auto& layout : layouts) {
        effect.setSpeakers(layout.arrangement);
        EXPECT_EQ(effect.settledOutputs(), layout.outputs) << layout.arrangement;
    }
}

} // namespace
