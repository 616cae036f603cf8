/*
 * Tests the components that put localized text on screen: the text localizer, the language menu
 * and the state machine action that drives a localizer. Most tests create the system, build
 * objects, set their fields and then run a frame, because the components do their starting work in
 * that frame. Results are read from the text component, the current language or the console, where
 * errors carry the object's path.
 */
#include <gtest/gtest.h>

#include <velmora/localization/language_change_ui.h>
#include <velmora/localization/set_localized_text_action.h>
#include "localization_fixture.h"
#include <velmora/platform/engine/toggle.h>
#include <velmora/platform/engine/toggle_group.h>
#include <velmora/platform/vendor/state_machine.h>

namespace velmora::localization::testing {
namespace {

using platform::engine::Toggle;
using platform::engine::ToggleGroup;
namespace vendor = platform::vendor;

// The parameters are set before the first frame, so "Score: {0}" shows that the starting text
// ignores them. Refresh applies them, giving "Score: 42", and SetLocalizedText changes key and
// parameters and shows the result at once, without another frame.
TEST_F(LocalizationTest, LocalizerShowsRawPlaceholdersUntilRefreshed) {
    LocalizationSystem::Instance();
    auto* text = AddText("Score", "score");
    auto* localizer = text->GetSceneObject().GetComponent<TextLocalizerUI>();
    localizer->parameters = {"42"};
    engine.Frames(1);
    EXPECT_EQ(text->GetText(), "Score: {0}");
    localizer->Refresh();
    EXPECT_EQ(text->GetText(), "Score: 42");
    localizer->SetLocalizedText("score", std::vector<std::string>{"7"});
    EXPECT_EQ(text->GetText(), "Score: 7");
    localizer->SetLocalizedText("play", std::nullopt);
    EXPECT_EQ(text->GetText(), "Play");
}

TEST_F(LocalizationTest, LocalizerThatStartsDisabledLeavesItsText) {
    LocalizationSystem::Instance();
    auto* text = AddText("Title", "play");
    text->SetText("raw");
    // Has to be set before the first frame, in which the localizer would otherwise replace "raw"
    // with "Play".
    text->GetSceneObject().GetComponent<TextLocalizerUI>()->initiallyDisabled = true;
    engine.Frames(1);
    EXPECT_EQ(text->GetText(), "raw");
}

TEST_F(LocalizationTest, PlaceholdersWithoutArgumentsShowTheRawText) {
    LocalizationSystem::Instance();
    auto* text = AddText("Score", "score");
    auto* localizer = text->GetSceneObject().GetComponent<TextLocalizerUI>();
    // An empty list still asks for formatting, and {0} then has no value. The raw text is shown
    // and the failure is reported with the key and the path.
    localizer->SetLocalizedText("score", std::vector<std::string>{});
    EXPECT_EQ(text->GetText(), "Score: {0}");
    EXPECT_TRUE(ConsoleHas("Cannot format the text of localization key score in /Score"));
}

// The path runs from the root object down, with a slash before each name. PrintPath already works
// before the first frame, while the empty key is only reported once the frame has run.
TEST_F(LocalizationTest, EmptyKeyIsReportedWithThePath) {
    auto* canvas = E().CreateSceneObject("Canvas");
    auto* menu = E().CreateSceneObject("Menu");
    menu->GetTransform().SetParent(&canvas->GetTransform());
    auto* text = AddText("Title", "", menu);
    EXPECT_EQ(text->GetSceneObject().GetComponent<TextLocalizerUI>()->PrintPath(), "/Canvas/Menu/Title");
    engine.Frames(1);
    EXPECT_TRUE(ConsoleHas("Empty localization key in game object /Canvas/Menu/Title!"));
}

// Builds a language menu with toggles for English, French and Korean, at indexes 0, 1 and 2. The
// pointers are not owned: the engine holds the objects, so the fixture must not be used after they
// are destroyed.
struct MenuFixture {
    explicit MenuFixture(platform::engine::Engine& e) {
        auto* object = e.CreateSceneObject("Languages");
        // The object stays inactive until the group and all toggles are connected, so the menu
        // finds them when it is activated.
        object->SetActive(false);
        group = object->AddComponent<ToggleGroup>();
        // Lets the group have no toggle on, the state in which the menu test expects English.
        group->SetAllowSwitchOff(true);
        menu = object->AddComponent<LanguageChangeUI>();
        menu->toggleGroup = group;
        for (Language l : {Language::English, Language::French, Language::Korean}) {
            auto* t = e.CreateSceneObject(std::string(LanguageName(l)))->AddComponent<Toggle>();
            t->SetGroup(group);
            menu->toggles.push_back({t, l});
        }
        object->SetActive(true);
    }
    Toggle* ToggleOf(std::size_t i) const { return menu->toggles[i].toggle; }
    ToggleGroup* group;
    LanguageChangeUI* menu;
};

TEST_F(LocalizationTest, LanguageMenuShowsAndChangesTheLanguage) {
    E().App().systemLanguage = "French";
    LocalizationSystem::Instance();
    MenuFixture m(E());
    // Activating the menu has already turned on the toggle of the current language, French,
    // without a frame being run.
    EXPECT_FALSE(m.ToggleOf(0)->IsOn());
    EXPECT_TRUE(m.ToggleOf(1)->IsOn());

    // The group turns the French toggle off when the Korean one goes on. ChangeLanguage then reads
    // which toggle is on and applies its language.
    m.ToggleOf(2)->SetIsOn(true);
    EXPECT_FALSE(m.ToggleOf(1)->IsOn());
    m.menu->ChangeLanguage();
    EXPECT_EQ(LocalizationSystem::GetCurrentLanguage(), Language::Korean);

    m.group->SetAllTogglesOff();
    m.menu->ChangeLanguage();  // nothing on: English
    EXPECT_EQ(LocalizationSystem::GetCurrentLanguage(), Language::English);
}

struct ActionCase {
    const char* name;
    vendor::AnyVariable p1, p2, p3;
    const char* expected;
};

class LocalizedTextAction : public LocalizationTest, public ::testing::WithParamInterface<ActionCase> {};

// The template has three placeholders, so formatting succeeds only when all three parameters are
// passed. With fewer, the raw template stays, which is how the cases show that passing stopped
// early.
TEST_P(LocalizedTextAction, PassesParametersUpToTheFirstAbsentOne) {
    const auto& c = GetParam();
    engine.WriteResource("localization.tsv", "k\tEnglish\nmsg\t[{0}|{1}|{2}]\nplain\tPlain\n");
    LocalizationSystem::Instance();
    auto* text = AddText("Label", "plain");
    auto* fsm = text->GetSceneObject().AddComponent<vendor::StateMachine>();
    // The fields are filled in after the action is added but before the first frame, in which the
    // state machine runs it.
    auto& action = fsm->AddState("Show").AddAction<SetLocalizedTextAction>();
    action.textString = std::string("msg");
    action.parameter1 = c.p1;
    action.parameter2 = c.p2;
    action.parameter3 = c.p3;
    engine.Frames(1);
    EXPECT_EQ(text->GetText(), c.expected);
    // Without everyFrame the action is finished after it has run once.
    EXPECT_TRUE(action.Finished());
}

// A parameter counts as absent when it is unset, is an empty string or holds the text "None". In
// the last case 1.5 is passed, the empty second one ends the list and the 9 is never used, so one
// value meets three placeholders and the template stays raw.
INSTANTIATE_TEST_SUITE_P(Cases, LocalizedTextAction,
                         ::testing::Values(ActionCase{"NoParametersFormatsNothing", {}, {}, {}, "[{0}|{1}|{2}]"},
                                           ActionCase{"FirstAbsentSecondSetPassesNone",
                                                      vendor::StringVariable::None(),
                                                      vendor::IntVariable(5),
                                                      {},
                                                      "[{0}|{1}|{2}]"},
                                           ActionCase{"NoneTextIsAbsent",
                                                      vendor::StringVariable(std::string("None")),
                                                      vendor::IntVariable(5),
                                                      {},
                                                      "[{0}|{1}|{2}]"},
                                           ActionCase{"AllThree", vendor::StringVariable(std::string("a")),
                                                      vendor::IntVariable(5), vendor::BoolVariable(true), "[a|5|True]"},
                                           ActionCase{"ThirdIgnoredAfterAbsentSecond", vendor::FloatVariable(1.5f),
                                                      vendor::StringVariable(std::string()), vendor::IntVariable(9),
                                                      "[{0}|{1}|{2}]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalizationTest, ActionEveryFrameFollowsAVariable) {
    LocalizationSystem::Instance();
    auto* text = AddText("Score", "score");
    auto* fsm = text->GetSceneObject().AddComponent<vendor::StateMachine>();
    auto points = fsm->Variables().Get<vendor::IntVariable>("points");
    auto& action = fsm->AddState("Show").AddAction<SetLocalizedTextAction>();
    action.textString = std::string("score");
    // The action shares the variable's value instead of keeping a copy, so both later SetValue
    // calls reach it: 1 gives "Score: 1" and 2 gives "Score: 2" one frame later.
    action.parameter1 = points;
    action.everyFrame = true;
    points.SetValue(1);
    engine.Frames(1);
    EXPECT_EQ(text->GetText(), "Score: 1");
    points.SetValue(2);
    engine.Frames(1);
    EXPECT_EQ(text->GetText(), "Score: 2");
    // An action that repeats every frame does not finish by itself.
    EXPECT_FALSE(action.Finished());
}

// The object has a state machine but no localizer, so the action has nothing to write to and
// reports the object's path instead.
TEST_F(LocalizationTest, ActionWithoutLocalizerReportsThePath) {
    auto* object = E().CreateSceneObject("Plain");
    auto* fsm = object->AddComponent<vendor::StateMachine>();
    fsm->AddState("Show").AddAction<SetLocalizedTextAction>().textString = std::string("play");
    engine.Frames(1);
    EXPECT_TRUE(ConsoleHas("Missing text localization script TextLocalizerUI in /Plain!"));
}

}  // namespace
}  // namespace velmora::localization::testing
