/*
 * Gives each localization test its own headless engine, a small translation table written as a
 * resource, and helpers to search the console and build localized texts. Tests can change
 * preferences, the device language or the table first, because the fixture never creates the
 * localization system itself.
 */
#pragma once
// A headless engine with a translation table and a clean localization state.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"
#include <velmora/localization/localization_system.h>
#include <velmora/localization/localization_system_testing.h>
#include <velmora/localization/text_localizer_ui.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/text.h>

namespace velmora::localization::testing {

// The "only_key" row has no cells, so its key exists but its text is empty in every language.
inline constexpr const char* kTable =
    "key\tEnglish\tFrench\tTurkish\tKorean\tJapanese\n"
    "play\tPlay\tJouer\tOyna\t플레이\tプレイ\n"
    "score\tScore: {0}\tScore : {0}\tSkor: {0}\t점수: {0}\tスコア: {0}\n"
    "only_key\n";

class LocalizationTest : public ::testing::Test {
protected:
    // The system is reached through static calls, so its state is reset before and after each
    // test. TearDown runs while the engine member is still alive.
    void SetUp() override {
        ResetLocalizationSystemForTests();
        engine.WriteResource("localization.tsv", kTable);
    }
    void TearDown() override { ResetLocalizationSystemForTests(); }

    platform::engine_headless::HeadlessEngine& E() { return engine.Engine(); }
    bool ConsoleHas(const std::string& text) { return !E().GetConsole().Find(text).empty(); }

    // A text object with a localizer for the key.
    platform::engine::Text* AddText(const std::string& name, const std::string& key,
                                    platform::engine::SceneObject* parent = nullptr) {
        auto* object = E().CreateSceneObject(name);
        if (parent) object->GetTransform().SetParent(&parent->GetTransform());
        auto* text = object->AddComponent<platform::engine::Text>();
        auto* localizer = object->AddComponent<TextLocalizerUI>();
        localizer->key = key;
        return text;
    }

    velmora::testing::EngineHarness engine;
};

}  // namespace velmora::localization::testing
