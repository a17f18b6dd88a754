/*
 * Tests that a Context becomes current when constructed and hands back to the one before it when
 * destroyed, and that it keeps its own user defaults and audio input. They also check that
 * defaults and the vendor identifier are stored under the library folder and outlive the object,
 * and that ending a context writes its defaults to disk. Each test gives its contexts a fresh
 * temporary folder as the library folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/audio/MemoryAudioSource.h"
#include "platform/context/Context.h"
#include "tests/support/TemporaryFolder.h"

using namespace platform;

namespace {

// An input that yields no samples, built on an empty in-memory source, so a context can be made
// without a real capture device.
std::shared_ptr<AudioInputBackend> silence() {
    return std::make_shared<ClockedAudioBackend>(
        std::make_shared<MemoryAudioSource>(std::vector<int16_t>{}));
}

TEST(ContextTest, ContextsNestAndTheEarlierOneReturnsWhenALaterOneGoes) {
    bwtest::TemporaryFolder outerFolder("bw-context");
    bwtest::TemporaryFolder innerFolder("bw-context");
    Context* before = &Context::current();
    {
        auto outerInput = silence();
        Context outer({outerFolder.path(), outerInput});
        EXPECT_EQ(&Context::current(), &outer);
        {
            // The inner context gets its own folder, so a value set in its defaults must not show
            // up in the outer context's defaults afterwards.
            Context inner({innerFolder.path(), silence()});
            EXPECT_EQ(&Context::current(), &inner);
            Context::current().standardUserDefaults().set("noiseLevel", "0.7");
        }
        EXPECT_EQ(&Context::current(), &outer);
        // The outer input is restored as the same shared object, not merely an equal one.
        EXPECT_EQ(Context::current().audioInput(), outerInput);
        EXPECT_FALSE(outer.standardUserDefaults().contains("noiseLevel"));
    }
    EXPECT_EQ(&Context::current(), before);
}

TEST(ContextTest, DefaultsAndVendorIdentifierLiveInTheLibraryFolder) {
    bwtest::TemporaryFolder folder("bw-context");
    std::optional<std::string> identifier;
    {
        Context context({folder.path(), silence()});
        context.standardUserDefaults().setInteger("powerMethod", 2);
        identifier = context.identifierForVendor();
        ASSERT_TRUE(identifier);
        // Only the length is checked, 36 characters, not the contents.
        EXPECT_EQ(identifier->size(), 36u);
    }
    // A second context on the same folder must read back both the integer and the identifier the
    // first one stored.
    Context again({folder.path(), silence()});
    EXPECT_EQ(again.standardUserDefaults().integer("powerMethod"), 2);
    EXPECT_EQ(again.identifierForVendor(), identifier);
    EXPECT_EQ(again.standardUserDefaults().path(),
              (folder.path() / "Preferences" / "standard.json").string());
}

TEST(ContextTest, AContextThatEndsHasWrittenItsDefaults) {
    bwtest::TemporaryFolder folder("bw-context");
    std::string path = (folder.path() / "Preferences" / "standard.json").string();
    // Another object on the same file keeps the store open past the context.
    UserDefaults sharing(path);
    {
        Context context({folder.path(), silence()});
        context.standardUserDefaults().setInteger("powerMethod", 2);
        context.standardUserDefaults().set("AppSetting", "{}");
    }
    std::ifstream in(path);
    // With exceptions off, a missing or malformed file parses to a discarded value, so the test
    // fails on the comparison instead of throwing.
    auto written = nlohmann::json::parse(in, nullptr, false);
    // The integer must be stored as a JSON number and "{}" as a string, with no other keys.
    EXPECT_EQ(written, (nlohmann::json{{"powerMethod", 2}, {"AppSetting", "{}"}}));
}

TEST(ContextTest, TheAudioInputCanBeChosenForLaterSessions) {
    bwtest::TemporaryFolder folder("bw-context");
    // An empty backend means none is configured.
    Context context({folder.path(), {}});
    // None configured: a capture device, never nothing.
    EXPECT_TRUE(context.audioInput());
    auto chosen = silence();
    context.setAudioInput(chosen);
    EXPECT_EQ(context.audioInput(), chosen);
}

}  // namespace
