/*
 * Keeps the language, the loaded tables and the list of localized texts in one process-wide state
 * that the static calls work on. Awake registers the component and runs the start sequence: choose
 * a language, load the tables, select that language's column, collect the texts. ChangeLanguage
 * later saves the choice, reselects the column and refreshes the collected texts, with a font swap
 * when the two languages use different font sets. The component itself mainly supplies the fonts
 * and materials.
 */
#include <velmora/localization/localization_system.h>
#include <velmora/localization/localization_system_testing.h>

#include <memory>

#include <velmora/localization/text_localizer_ui.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::localization {

using platform::engine::Engine;
using platform::engine::Text;

namespace {

// Lives outside the component, so look-ups and the chosen language go on working after the scene
// object is gone.
struct State {
    LocalizationSystem* instance = nullptr;
    Language language = Language::English;
    // The loaded tables; the current selection keeps the tables it was taken
    // from, so reloading the file leaves it answering until a new selection.
    std::shared_ptr<const LocalizationTables> localizations = std::make_shared<LocalizationTables>();
    // Owns the tables that currentLocalization points into; the two must be replaced together or
    // the raw pointer dangles.
    std::shared_ptr<const LocalizationTables> selectedFrom;
    const LocalizationTable* currentLocalization = nullptr;
    std::vector<std::string> languages;
    std::vector<TextField> textFields;
    std::vector<TsvIssue> issues;
    bool loaded = false;
    bool isInit = false;
};

State& S() {
    static State state;
    return state;
}

// The game's own console log: plain lines on the engine console.
void GameLog(const std::string& message) { platform::engine::debug::Log(message); }

// The cast to T is unchecked, so each reference must be read as the type it was stored from.
template <class T>
T* Alive(const std::weak_ptr<platform::engine::Component>& ref) {
    auto c = ref.lock();
    if (!c || c->IsDestroyed()) return nullptr;
    return static_cast<T*>(c.get());
}

}  // namespace

Text* TextField::TextMesh() const { return Alive<Text>(textMesh); }
TextLocalizerUI* TextField::TextLocalization() const { return Alive<TextLocalizerUI>(textLocalization); }

// The new object is returned through the shared state, not from AddComponent, so this relies on
// Awake having registered it by then.
LocalizationSystem* LocalizationSystem::Instance() {
    if (S().instance) return S().instance;
    Engine* engine = Engine::Instance();
    if (!engine) return nullptr;
    auto* object = engine->CreateSceneObject(std::string(kObjectName));
    object->AddComponent<LocalizationSystem>();
    return S().instance;
}

bool LocalizationSystem::HasInstance() { return S().instance != nullptr; }
bool LocalizationSystem::IsInit() { return S().isInit; }

void LocalizationSystem::Awake() {
    // A second component only warns and returns; it neither replaces the first nor reloads
    // anything.
    if (S().instance && S().instance != this) {
        platform::engine::debug::LogWarning("There is already an instance of Localization System.", this);
        return;
    }
    GetEngine().KeepAcrossScenes(&GetSceneObject());
    // Registered before the font change below, which takes its fonts and material pairs from the
    // instance.
    S().instance = this;
    Initialize();
    // Only the second font set needs applying at start; for the other languages the texts keep
    // what the scene gave them.
    if (UsesAsianRussianFont(S().language)) ChangeLocalizedFont(true);
}

void LocalizationSystem::OnDestroyed() {
    // Only the registered object clears the pointer, so destroying a duplicate leaves the first in
    // place.
    if (S().instance == this) S().instance = nullptr;
}

// The order matters: the language must be known before its column is selected, and the tables must
// be loaded before that too. A saved name that matches no language gives English.
void LocalizationSystem::Initialize() {
    Engine* engine = Engine::Instance();
    if (engine && engine->Prefs().HasKey(kOverrideKey))
        SetLanguage(engine->Prefs().GetString(kOverrideKey, "English"));
    else
        SetSystemLanguage();
    RefreshLocalizationFile();
    RefreshLocalizationDictionary();
    CollectAllTextFields();
    S().isInit = true;
}

// Changes the language value alone; look-ups stay on the old column until
// RefreshLocalizationDictionary runs.
void LocalizationSystem::SetLanguage(std::string_view languageToSet) {
    S().language = FindLanguage(languageToSet).value_or(Language::English);
}

void LocalizationSystem::SetSystemLanguage() {
    Engine* engine = Engine::Instance();
    S().language = engine ? LanguageFromSystemLanguage(engine->App().systemLanguage) : Language::English;
}

void LocalizationSystem::RefreshLocalizationFile() {
    auto& s = S();
    s.languages = LanguageNames();
    TSVLoader loader;
    loader.LoadTSV();
    // Builds a new object and leaves the old one untouched, since the current selection may still
    // share it.
    s.localizations = std::make_shared<const LocalizationTables>(loader.GetDictionaryValues());
    s.issues = loader.Issues();
    s.loaded = true;
    for (const auto& issue : s.issues) platform::engine::debug::LogWarning("Localization table: " + issue.message);
}

// Moves the selection to the newest tables and the current language. With no such column the
// pointer becomes null and look-ups fail until the next selection.
void LocalizationSystem::RefreshLocalizationDictionary() {
    auto& s = S();
    const std::string_view name = LanguageName(s.language);
    s.selectedFrom = s.localizations;
    s.currentLocalization = s.selectedFrom->Find(name);
    if (!s.currentLocalization) GameLog("Language not supported: " + std::string(name));
}

std::string LocalizationSystem::GetLocalizedValue(std::string_view key) {
    const auto& s = S();
    if (s.currentLocalization)
        if (const std::string* text = s.currentLocalization->Find(key)) return *text;
    platform::engine::debug::LogError("Localization key not found: " + std::string(key) + " for language " +
                                      std::string(LanguageName(s.language)) + "!");
    return {};
}

std::vector<std::string> LocalizationSystem::GetLocalizedValueForAllLangs(std::string_view key) {
    // Lets this work before any component has started. A load is tried once, as the flag is set
    // even when the table has issues.
    if (!S().loaded) RefreshLocalizationFile();
    std::vector<std::string> out;
    for (const auto& [name, table] : S().localizations->Columns()) {
        const std::string* text = table.Find(key);
        // A missing key still takes a place, so the result has one entry per column, in column
        // order.
        out.push_back(text ? *text : std::string(kNotFound));
    }
    return out;
}

std::vector<std::string> LocalizationSystem::GetLanguages() { return LanguageNames(); }
Language LocalizationSystem::GetCurrentLanguage() { return S().language; }

void LocalizationSystem::ChangeLanguage(Language languageToSet) {
    auto& s = S();
    // Picking the language already in use ends here, before the preference is written.
    if (languageToSet == s.language) return;
    // Kept because SetLanguage overwrites it and the font decision needs both sides.
    const Language previous = s.language;
    // Going through the name settles values outside the list: they are saved and set as English.
    const std::string name(LanguageName(languageToSet));
    if (Engine* engine = Engine::Instance()) engine->Prefs().SetString(kOverrideKey, name);
    SetLanguage(name);
    RefreshLocalizationDictionary();
    // The font paths refresh the texts as well, so each case ends with new wording.
    switch (FontChangeIndex(previous, s.language)) {
        case 1: ChangeLocalizedFont(false); break;
        case 2: ChangeLocalizedFont(true); break;
        default: ChangeLocalizedText(); break;
    }
}

// German to Korean gives 2, Korean to German 1, and Russian to Japanese 0 because both use the
// same set.
int LocalizationSystem::FontChangeIndex(Language previousLang, Language newLang) {
    const bool from = UsesAsianRussianFont(previousLang), to = UsesAsianRussianFont(newLang);
    if (from == to) return 0;
    return to ? 2 : 1;
}

// Rebuilds the list from scratch. The spacing read here is what ChangeLocalizedFont(false) puts
// back, so it has to be read before a switch to the other set has zeroed it; Awake keeps that
// order.
void LocalizationSystem::CollectAllTextFields() {
    auto& s = S();
    s.textFields.clear();
    Engine* engine = Engine::Instance();
    if (!engine) {
        GameLog("No text localization script in project.");
        return;
    }
    for (auto* root : engine->RootObjects())
        for (auto* localizer : root->GetComponentsInChildren<TextLocalizerUI>(true)) {
            TextField field;
            field.textLocalization = localizer->WeakSelf();
            if (Text* text = localizer->GetSceneObject().GetComponent<Text>()) {
                field.textMesh = text->WeakSelf();
                field.charSpacing = text->CharacterSpacing();
                field.lineSpacing = text->LineSpacing();
            }
            s.textFields.push_back(std::move(field));
        }
}

void LocalizationSystem::ChangeLocalizedFont(bool toAsianRussian) {
    auto& s = S();
    LocalizationSystem* live = s.instance;
    // A refresh may create texts; walk a copy.
    const std::vector<TextField> fields = s.textFields;
    for (const auto& field : fields) {
        // Resolved for each field in turn, so a text destroyed since it was collected is skipped.
        Text* text = field.TextMesh();
        if (!text) continue;
        const FontMaterialPair* pair = nullptr;
        // The pair is found by the material's name before SetFont and applied after it, so the
        // outcome does not depend on what SetFont does to the material.
        if (live && text->SharedMaterial()) {
            const std::string& current = text->SharedMaterial()->Name();
            // Either side may match, so a text already on the wanted set finds its pair too and
            // keeps that material. The first match wins, and a text without one keeps its material
            // setting untouched here.
            for (const auto& p : live->fontMaterialPairs)
                if ((p.latin && p.latin->Name() == current) ||
                    (p.assianRussian && p.assianRussian->Name() == current)) {
                    pair = &p;
                    break;
                }
        }
        if (live) text->SetFont(toAsianRussian ? live->assianRussianFont : live->latinFont);
        if (toAsianRussian) {
            text->SetCharacterSpacing(0);
            text->SetLineSpacing(0);
        } else {
            text->SetCharacterSpacing(field.charSpacing);
            text->SetLineSpacing(field.lineSpacing);
        }
        if (pair) text->SetSharedMaterial(toAsianRussian ? pair->assianRussian : pair->latin);
        // Comes last, when font, spacing and material are already in place.
        if (auto* localizer = field.TextLocalization()) localizer->Refresh();
    }
}

void LocalizationSystem::ChangeLocalizedText() {
    // A copy, for the same reason as in ChangeLocalizedFont.
    const std::vector<TextField> fields = S().textFields;
    for (const auto& field : fields)
        if (auto* localizer = field.TextLocalization()) localizer->Refresh();
}

void LocalizationSystem::SetCultureInfo(std::string_view) {}

const LocalizationTables& LocalizationSystem::Localizations() { return *S().localizations; }
const std::vector<TextField>& LocalizationSystem::TextFields() { return S().textFields; }
const std::vector<TsvIssue>& LocalizationSystem::TableIssues() { return S().issues; }

// Forgets the instance without destroying it, so the next Instance() call creates another object
// if an engine is running.
void ResetLocalizationSystemForTests() { S() = State{}; }

}  // namespace velmora::localization
