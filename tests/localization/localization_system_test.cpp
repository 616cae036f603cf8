/*
 * Tests the localization system from choosing a language to rewriting the texts in a scene. The
 * first call to Instance creates the system, so a test prepares the saved override, device
 * language and table before it. Later steps look up keys, reload the table or change the language,
 * then check the returned text, the console and the text components. Parameterized suites cover
 * language choice, table reloads and font switches.
 */
#include <gtest/gtest.h>

#include <velmora/localization/localization_system.h>
#include "localization_fixture.h"

namespace velmora::localization::testing {
namespace {

using platform::engine::Font;
using platform::engine::Material;

struct LanguageCase {
    const char* name;
    const char* savedOverride;  // null: none saved
    const char* device;
    Language expected;
};

class LanguageChoice : public LocalizationTest, public ::testing::WithParamInterface<LanguageCase> {};

// The override and device language are set before the first Instance call, because the language is
// chosen when the system is created.
TEST_P(LanguageChoice, OverrideElseDeviceLanguage) {
    const auto& c = GetParam();
    if (c.savedOverride) E().Prefs().SetString(LocalizationSystem::kOverrideKey, c.savedOverride);
    E().App().systemLanguage = c.device;
    ASSERT_NE(LocalizationSystem::Instance(), nullptr);
    EXPECT_EQ(LocalizationSystem::GetCurrentLanguage(), c.expected);
    EXPECT_TRUE(LocalizationSystem::IsInit());
}

// A saved override wins even when it names no language: "Klingon" on a French device gives
// English, not French. The match is exact, so "german" is unknown too. Device names need not equal
// the enum names: "Portuguese" selects BrazilianP and "Chinese (Traditional)" selects ChineseS.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(LanguageCase{"GermanOverrideBeatsFrenchDevice", "German", "French", Language::German},
                      LanguageCase{"UnknownOverrideIsEnglish", "Klingon", "French", Language::English},
                      LanguageCase{"OverrideIsCaseSensitive", "german", "French", Language::English},
                      LanguageCase{"PortugueseDevice", nullptr, "Portuguese", Language::BrazilianP},
                      LanguageCase{"TraditionalChineseDevice", nullptr, "Chinese (Traditional)", Language::ChineseS},
                      LanguageCase{"TurkishDevice", nullptr, "Turkish", Language::Turkish},
                      LanguageCase{"UnlistedDeviceIsEnglish", nullptr, "Dutch", Language::English}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalizationTest, InstanceIsPersistentAndSingle) {
    auto* first = LocalizationSystem::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSceneObject().Name(), "Localization System");
    EXPECT_EQ(LocalizationSystem::Instance(), first);

    // A second component is reported in the console but does not replace the first, which also
    // survives loading another scene.
    E().CreateSceneObject("Second")->AddComponent<LocalizationSystem>();
    EXPECT_TRUE(ConsoleHas("There is already an instance of Localization System."));
    EXPECT_EQ(LocalizationSystem::Instance(), first);
    E().LoadScene("Next");
    EXPECT_EQ(LocalizationSystem::Instance(), first);
}

TEST_F(LocalizationTest, LookUpsAndMissingKeys) {
    E().App().systemLanguage = "French";
    LocalizationSystem::Instance();
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("play"), "Jouer");
    // A key with an empty cell answers "" silently, while an unknown key answers "" and is
    // reported. The check that nothing was reported has to come before the "nope" look-up, whose
    // message contains the same words.
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("only_key"), "");
    EXPECT_FALSE(ConsoleHas("Localization key not found"));
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("nope"), "");
    EXPECT_TRUE(ConsoleHas("Localization key not found: nope for language French!"));
}

// German is a known language with no column in the table. The system is still created, reports the
// language once it is selected, and then treats even an existing key such as "play" as not found.
TEST_F(LocalizationTest, LanguageWithoutColumnAnswersEmpty) {
    E().App().systemLanguage = "German";
    LocalizationSystem::Instance();
    EXPECT_TRUE(ConsoleHas("Language not supported: German"));
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("play"), "");
    EXPECT_TRUE(ConsoleHas("Localization key not found: play for language German!"));
}

struct ReloadCase {
    const char* name;
    const char* newTable;  // written before the reload
    const char* before;    // "play" in French after the reload alone
    const char* after;     // ... and once the dictionary is selected again
};

class TableReload : public LocalizationTest, public ::testing::WithParamInterface<ReloadCase> {};

// Reloading the file on its own keeps the current selection answering; the
// new table answers once the dictionary is selected again.
TEST_P(TableReload, OldSelectionAnswersUntilANewOneIsSelected) {
    const auto& c = GetParam();
    E().App().systemLanguage = "French";
    LocalizationSystem::Instance();
    engine.WriteResource("localization.tsv", c.newTable);
    LocalizationSystem::RefreshLocalizationFile();
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("play"), c.before);
    LocalizationSystem::RefreshLocalizationDictionary();
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("play"), c.after);
}

// Every case answers "Jouer" right after the file reload, even when the new table is empty.
// Selecting the dictionary again then gives "Jouez" for the changed row, and "" when the French
// column or the whole table is gone.
INSTANTIATE_TEST_SUITE_P(Cases, TableReload,
                         ::testing::Values(ReloadCase{"SameTable", kTable, "Jouer", "Jouer"},
                                           ReloadCase{"ChangedText", "key\tFrench\nplay\tJouez\n", "Jouer", "Jouez"},
                                           ReloadCase{"LanguageGone", "key\tEnglish\nplay\tPlay\n", "Jouer", ""},
                                           ReloadCase{"EmptyFile", "", "Jouer", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalizationTest, AllLanguagesInColumnOrder) {
    // The "play" row has two cells for three columns, so its German entry comes back as "". An
    // unknown key gives "NOT FOUND" once for each column instead.
    engine.WriteResource("localization.tsv", "k\tFrench\tEnglish\tGerman\nplay\tJouer\tPlay\nbye\t\tBye\tTschüss\n");
    // Loads the table on first use, without an instance.
    EXPECT_EQ(LocalizationSystem::GetLocalizedValueForAllLangs("play"),
              (std::vector<std::string>{"Jouer", "Play", ""}));
    EXPECT_EQ(LocalizationSystem::GetLocalizedValueForAllLangs("x"),
              (std::vector<std::string>{"NOT FOUND", "NOT FOUND", "NOT FOUND"}));
    // This list holds the languages the system knows, not the table's columns: 11 entries although
    // this table has three.
    EXPECT_EQ(LocalizationSystem::GetLanguages().size(), 11u);
    EXPECT_EQ(LocalizationSystem::GetLanguages()[7], "ChineseS");
}

// With no override or device language set, the system starts in English, so the first change has
// nothing to do and must not save an override that would later beat the device language. A real
// change saves the language name, the same form that is read back at creation.
TEST_F(LocalizationTest, ChangingToCurrentLanguageStoresNothing) {
    LocalizationSystem::Instance();
    LocalizationSystem::ChangeLanguage(Language::English);
    EXPECT_FALSE(E().Prefs().HasKey(LocalizationSystem::kOverrideKey));
    LocalizationSystem::ChangeLanguage(Language::French);
    EXPECT_EQ(E().Prefs().GetString(LocalizationSystem::kOverrideKey), "French");
}

// The result depends on the font groups of the two languages: 0 when both use the same font, 1
// when going back to the Latin font and 2 when going to the Asian and Russian one.
TEST_F(LocalizationTest, FontChangeIndex) {
    EXPECT_EQ(LocalizationSystem::FontChangeIndex(Language::English, Language::Turkish), 0);
    EXPECT_EQ(LocalizationSystem::FontChangeIndex(Language::Korean, Language::Japanese), 0);
    EXPECT_EQ(LocalizationSystem::FontChangeIndex(Language::Russian, Language::BrazilianP), 1);
    EXPECT_EQ(LocalizationSystem::FontChangeIndex(Language::Spanish, Language::ChineseS), 2);
}

// The fields after the two languages are the values expected on both texts once the change is
// done.
struct FontCase {
    const char* name;
    Language from;
    Language to;
    bool asianFont;
    float charSpacing, lineSpacing;
    const char* material;
    const char* text;
};

class FontSwitch : public LocalizationTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontSwitch, FontsMaterialsSpacingAndTexts) {
    const auto& c = GetParam();
    E().Prefs().SetString(LocalizationSystem::kOverrideKey, LanguageName(c.from));
    auto latin = std::make_shared<Font>("Latin"), asian = std::make_shared<Font>("Asian");
    auto latinMat = Material::Create("Latin Outline"), asianMat = Material::Create("Asian Outline");

    auto* text = AddText("Play", "play");
    auto* inactive = AddText("Hidden", "play");
    // Both texts start with the Latin look even when the starting language is Korean or Japanese.
    // Activating the system has to switch them first, which is why KoreanToJapanese expects the
    // Asian font although the change itself swaps nothing.
    for (auto* t : {text, inactive}) {
        t->SetFont(latin);
        t->SetSharedMaterial(latinMat);
        t->SetCharacterSpacing(3);
        t->SetLineSpacing(1.5f);
    }
    inactive->GetSceneObject().SetActive(false);

    // The holder stays inactive while the fonts and material pairs are assigned, so the system
    // starts with them already in place.
    auto* holder = E().CreateSceneObject("Localization");
    holder->SetActive(false);
    auto* system = holder->AddComponent<LocalizationSystem>();
    system->latinFont = latin;
    system->assianRussianFont = asian;
    // The unrelated pair comes first, so the test fails if the first pair is used without
    // comparing it with the text's material.
    system->fontMaterialPairs = {{"other", Material::Create("x"), Material::Create("y")},
                                 {"outline", latinMat, asianMat}};
    holder->SetActive(true);
    ASSERT_EQ(LocalizationSystem::TextFields().size(), 2u);  // inactive texts too

    LocalizationSystem::ChangeLanguage(c.to);
    for (auto* t : {text, inactive}) {
        EXPECT_EQ(t->GetFont(), c.asianFont ? asian : latin);
        EXPECT_FLOAT_EQ(t->CharacterSpacing(), c.charSpacing);
        EXPECT_FLOAT_EQ(t->LineSpacing(), c.lineSpacing);
        ASSERT_TRUE(t->SharedMaterial());
        EXPECT_EQ(t->SharedMaterial()->Name(), c.material);
        EXPECT_EQ(t->GetText(), c.text);
    }
}

// Going to the Asian font sets both spacings to 0, and going back restores the 3 and 1.5 each text
// had at the start, so the original values have to be remembered across the switch.
INSTANTIATE_TEST_SUITE_P(Cases, FontSwitch,
                         ::testing::Values(FontCase{"EnglishToTurkishRewritesOnly", Language::English,
                                                    Language::Turkish, false, 3, 1.5f, "Latin Outline", "Oyna"},
                                           FontCase{"EnglishToKoreanSwapsFont", Language::English, Language::Korean,
                                                    true, 0, 0, "Asian Outline", "플레이"},
                                           FontCase{"KoreanToJapaneseRewritesOnly", Language::Korean,
                                                    Language::Japanese, true, 0, 0, "Asian Outline", "プレイ"},
                                           FontCase{"JapaneseToFrenchRestoresSpacing", Language::Japanese,
                                                    Language::French, false, 3, 1.5f, "Latin Outline", "Jouer"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalizationTest, DestroyedTextsAreSkipped) {
    auto* kept = AddText("Kept", "play");
    auto* gone = AddText("Gone", "play");
    LocalizationSystem::Instance();
    // The text is destroyed after the system was created, and the two changes then cross the font
    // groups in both directions, English to Korean to French. Neither may touch the destroyed
    // text.
    E().DestroyNow(&gone->GetSceneObject());
    LocalizationSystem::ChangeLanguage(Language::Korean);
    LocalizationSystem::ChangeLanguage(Language::French);
    EXPECT_EQ(kept->GetText(), "Jouer");
}

TEST_F(LocalizationTest, BrokenTableStillLoadsAndIsReported) {
    engine.WriteResource("localization.tsv", "k\tEnglish\tElvish\nplay\tPlay\tx\textra\nplay\tAgain\n\n\n");
    LocalizationSystem::Instance();
    EXPECT_EQ(LocalizationSystem::GetLocalizedValue("play"), "Play");
    EXPECT_EQ(LocalizationSystem::TableIssues().size(), 4u);
    EXPECT_TRUE(ConsoleHas("Localization table: line 3: the key \"play\" is repeated"));
}

}  // namespace
}  // namespace velmora::localization::testing
