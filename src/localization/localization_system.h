#pragma once
// The game's localization: one process-wide state behind static calls, and
// the scene component that starts it. The language is the player's saved
// choice ("LanguageOverridenByUser" in the preference store), else the
// device language. The table is the text resource "localization" (see
// TSVLoader for its format and how a broken table is settled).
//
// Look-ups: a missing key, and any key while the current language has no
// column, log "Localization key not found: ..." and give the empty text.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/localization/language.h>
#include <velmora/localization/localization_table.h>
#include <velmora/localization/text_field.h>
#include <velmora/localization/tsv_loader.h>
#include <velmora/platform/engine/font.h>
#include <velmora/platform/engine/scene_object.h>

namespace velmora::localization {

class LocalizationSystem : public platform::engine::Behaviour {
public:
    static constexpr std::string_view kOverrideKey = "LanguageOverridenByUser";
    static constexpr std::string_view kObjectName = "Localization System";
    static constexpr std::string_view kNotFound = "NOT FOUND";

    // Scene settings.
    std::shared_ptr<platform::engine::Font> latinFont;
    std::shared_ptr<platform::engine::Font> assianRussianFont;
    std::vector<FontMaterialPair> fontMaterialPairs;
    Language editorLanguage = Language::English;

    // The live object; creates a persistent "Localization System" when there
    // is none. Null only without a running engine.
    static LocalizationSystem* Instance();
    static bool HasInstance();
    static bool IsInit();

    static std::string GetLocalizedValue(std::string_view key);
    static std::vector<std::string> GetLocalizedValueForAllLangs(std::string_view key);
    static std::vector<std::string> GetLanguages();
    static Language GetCurrentLanguage();
    static void ChangeLanguage(Language languageToSet);
    static void SetLanguage(std::string_view languageToSet);
    static void SetSystemLanguage();
    static void RefreshLocalizationFile();
    static void RefreshLocalizationDictionary();
    static void CollectAllTextFields();
    // The fonts come from the live instance; without one only spacing,
    // materials and texts change.
    static void ChangeLocalizedFont(bool toAsianRussian);
    static void ChangeLocalizedText();
    // 0 no font change, 1 to the Latin set, 2 to the Asian/Russian set.
    static int FontChangeIndex(Language previousLang, Language newLang);
    static void SetCultureInfo(std::string_view cultureCode);

    static const LocalizationTables& Localizations();
    static const std::vector<TextField>& TextFields();
    // What the last load found wrong with the table.
    static const std::vector<TsvIssue>& TableIssues();

protected:
    void Awake() override;
    void OnDestroyed() override;

private:
    static void Initialize();
};

}  // namespace velmora::localization
