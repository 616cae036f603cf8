/*
 * Supplies the types that configuration tests deserialize into and the set-up around them. Each
 * type lists its registered name and JSON fields in Describe, and its member initializers are the
 * values a test sees when a key is absent. In the fixture, Boot writes a document and passes
 * control to Restart, which replaces the engine. Helpers that go through Engine() need one of
 * those two calls first.
 */
#pragma once
// Node types and a fixture for the configuration tests: a headless engine on
// a data directory that survives restarts of the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/config/config.h>
#include <velmora/config/config_node.h>
#include <velmora/config/config_tools.h>
#include <velmora/config/config_tools_testing.h>
#include "temp_dir.h"

namespace velmora::testing {

struct PromoSettings {
    int timeout = 5;
    std::string url = "https://promo.invalid";
    static void Describe(serialization::JsonTypeDescriptor<PromoSettings>& d) {
        d.Name("Velmora.Tests.PromoSettings, Tests");
        d.Field("timeout", &PromoSettings::timeout);
        d.Field("url", &PromoSettings::url);
    }
};

class CrossPromoNode : public config::ConfigNode {
public:
    std::string Key() const override { return "CrossPromo"; }
    // Counting the calls lets a test check how often the hook ran and that it ran before the event
    // handlers.
    void OnContentExternallyUpdated() override { ++contentUpdates; }

    int x = 0;
    std::string name = "house";
    PromoSettings settings;
    std::vector<int> weights;
    int contentUpdates = 0;

    static void Describe(serialization::JsonTypeDescriptor<CrossPromoNode>& d) {
        d.Name("Velmora.Tests.CrossPromoNode, Tests").Base<config::ConfigNode>();
        d.Field("x", &CrossPromoNode::x);
        d.Field("name", &CrossPromoNode::name);
        d.Field("settings", &CrossPromoNode::settings);
        d.Field("weights", &CrossPromoNode::weights);
        // The counter is test bookkeeping and not part of the document, so it is declared as
        // skipped.
        d.Skip(&CrossPromoNode::contentUpdates);
    }
};

class FrozenNode : public config::ConfigNode {
public:
    std::string Key() const override { return "frozen"; }
    // Opting out means a patch changes the tree but leaves an object that is already held as it
    // was.
    bool WantsExternalUpdates() const override { return false; }
    int x = 0;
    static void Describe(serialization::JsonTypeDescriptor<FrozenNode>& d) {
        d.Name("Velmora.Tests.FrozenNode, Tests").Base<config::ConfigNode>();
        d.Field("x", &FrozenNode::x);
    }
};

// There is no Key override here: lookups without an argument use the registered type name as the
// key.
class PlainNode : public config::JsonConfigNode {
public:
    int level = 3;
    static void Describe(serialization::JsonTypeDescriptor<PlainNode>& d) {
        d.Name("Velmora.Tests.PlainNode, Tests").Base<config::JsonConfigNode>();
        d.Field("level", &PlainNode::level);
    }
};

class ConfigFixture : public ::testing::Test {
public:
    // The configuration state is static and outlives a test, so it is cleared both before and
    // after each one.
    void SetUp() override { config::ResetConfigToolsForTests(); }
    void TearDown() override {
        engine_.reset();
        config::ResetConfigToolsForTests();
    }

    // Ships `document` as "Core/config.json" and (re)starts the engine on the
    // same data directory.
    void Boot(std::string_view document) {
        dir_.Write("resources/Core/config.json", document);
        Restart();
    }
    void Restart() {
        // Destroying the old engine first keeps two of them from sharing the data directory.
        // Assignment alone would construct the new one before releasing the old.
        engine_.reset();
        // Without this, a configuration loaded before the restart could be returned in place of
        // the new document.
        config::ConfigTools::ResetConfigCache();
        platform::engine_headless::EngineOptions o;
        o.resourceRoot = dir_ / "resources";
        o.dataDirectory = dir_ / "device";
        engine_ = std::make_unique<EngineHarness>(std::move(o));
    }
    platform::engine_headless::HeadlessEngine& Engine() { return engine_->Engine(); }
    std::filesystem::path Persistent() { return Engine().App().persistentDataPath; }
    bool Stored(const char* file) { return std::filesystem::exists(Persistent() / file); }
    // A missing file reads as an empty string, just like an empty one; Stored tells them apart.
    std::string ReadStored(const char* file) {
        std::ifstream in(Persistent() / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteStored(const std::string& file, std::string_view text) {
        std::filesystem::create_directories(Persistent());
        // An existing file is overwritten. The temporary stream closes at the end of the
        // statement, so the text is on disk when the function returns.
        std::ofstream(Persistent() / file, std::ios::binary) << text;
    }
    std::size_t ConsoleCount(std::string_view text) { return Engine().GetConsole().Find(text).size(); }

    // Declared before engine_, so it is destroyed after it and the directory outlasts the engine
    // using it.
    TempDir dir_{"velmora-config"};
    std::unique_ptr<EngineHarness> engine_;
};

}  // namespace velmora::testing
