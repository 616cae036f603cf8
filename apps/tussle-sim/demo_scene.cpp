#include "demo_scene.h"

#include <cmath>

#include "localization/localization_system.h"

namespace tussle_sim {

using namespace velmora;
using namespace velmora::platform::engine;

namespace {

class DemoPlayer : public Behaviour {
public:
    explicit DemoPlayer(Timeline& timeline) : timeline_(timeline) {}

protected:
    void Start() override {
        const auto config = GetEngine().GetResources().LoadText("Core/config");
        Note("scene", config ? "loaded Core/config (" + std::to_string(config->size()) + " bytes)"
                             : "no Core/config resource");
        ShowMenuTitle("device language " + GetEngine().App().systemLanguage);
        StartRoutine(Rounds());
    }
    void Update() override {
        // A scripted language change from the settings menu.
        if (!languageChanged_ && GetEngine().Time().time >= 4.0) {
            languageChanged_ = true;
            localization::LocalizationSystem::ChangeLanguage(localization::Language::Turkish);
            ShowMenuTitle("after a language change");
        }
        const Input& in = GetEngine().GetInput();
        if (in.GetMouseButtonDown(0)) {
            ++taps_;
            GetTransform().Translate({0, 1, 0});
            Note("input", "tap " + std::to_string(taps_) + " at " + GetTransform().Position().ToString());
        }
    }

private:
    Routine Rounds() {
        for (int round = 1;; ++round) {
            Note("game", "round " + std::to_string(round) + " started");
            co_await WaitForSeconds(5.0);
        }
    }
    void ShowMenuTitle(const std::string& why) {
        using localization::LocalizationSystem;
        Note("text", "menu_title = \"" + LocalizationSystem::GetLocalizedValue("menu_title") + "\" (" +
                         std::string(localization::LanguageName(LocalizationSystem::GetCurrentLanguage())) + ", " + why +
                         ")");
    }
    void Note(const char* source, std::string text) { timeline_.Add(GetEngine().Time().time, source, std::move(text)); }

    Timeline& timeline_;
    int taps_ = 0;
    bool languageChanged_ = false;
};

}  // namespace

void BuildDemoScene(Engine& engine, Timeline& timeline) {
    GameObject* camera = engine.CreateGameObject("Main Camera");
    camera->GetTransform().SetPosition({0, 1, -10});
    localization::LocalizationSystem::Instance();  // loads the "localization" table
    GameObject* player = engine.CreateGameObject("Player");
    player->AddComponent<DemoPlayer>(timeline);
}

void ScriptInput(Engine& engine, double time, double frameSeconds) {
    // A tap lasts three frames, every 1.5 s from the second second on.
    const double cycle = std::fmod(time, 1.5);
    const bool pressed = time >= 2.0 && cycle < 3 * frameSeconds;
    engine.GetInput().SetPointer(pressed, {540, 960});
}

}  // namespace tussle_sim
