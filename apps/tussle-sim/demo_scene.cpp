/*
 * Builds a scene whose player reacts to taps and swipes while a coroutine plays endless rounds.
 * BuildDemoScene puts a swipe listener and the player on one object; the player's Start subscribes
 * to the swipes and launches the rounds, and OnFrame handles taps and one language change. Events
 * are noted on the timeline, and round starts and ends also go to the analytics service.
 * ScriptInput supplies the pointer position from the given time alone, so it keeps nothing between
 * calls.
 */
#include "demo_scene.h"

#include <cmath>

#include <velmora/game/swipe_listener.h>
#include <velmora/localization/localization_system.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_service.h>

namespace tussle_sim {

using namespace velmora;
using namespace velmora::platform::engine;

namespace {

const char* ControlsName(game::SwipeControlsType type) {
    switch (type) {
        case game::SwipeControlsType::DODGEONLEFT: return "DODGEONLEFT";
        case game::SwipeControlsType::SIMPLIFIED: return "SIMPLIFIED";
        default: return "NORMAL";
    }
}

// Game events of the session, until the SDK facade sends them itself.
void SendGameEvent(const std::string& name, const remote::EventParameters& parameters = {}) {
    // The service is looked up for each event; while none is registered the event is dropped
    // without a note.
    if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) analytics->LogEvent(name, parameters);
}

class DemoPlayer : public Behaviour {
public:
    DemoPlayer(Timeline& timeline, game::SwipeListener& swipes, SceneHooks hooks)
        : timeline_(timeline), swipes_(swipes), hooks_(std::move(hooks)) {}

protected:
    void Start() override {
        swipeSubscription_ = swipes_.OnSwipe += [this](const std::string& name) {
            if (hooks_.swiped) hooks_.swiped();
            // The hook above has already run, so the session hears of every swipe. The tenth note
            // carries the closing remark, and from the eleventh on just the counter moves.
            if (++swipeCount_ <= kShownInputs)
                Note("swipe", name + " (controls " + ControlsName(swipes_.RemoteControlsType()) + ")" +
                                  (swipeCount_ == kShownInputs ? "; further swipes are counted only" : ""));
        };
        const auto config = GetEngine().GetResources().LoadText("Core/config");
        Note("scene",
             config ? "loaded Core/config (" + std::to_string(config->size()) + " bytes)" : "no Core/config resource");
        ShowMenuTitle("device language " + GetEngine().App().systemLanguage);
        StartRoutine(Rounds());
    }
    void OnFrame() override {
        // A scripted language change from the settings menu.
        if (!languageChanged_ && GetEngine().Time().time >= 4.0) {
            // Later frames pass the time test too, so this flag is what limits the change to the
            // first frame at or after 4 s.
            languageChanged_ = true;
            localization::LocalizationSystem::ChangeLanguage(localization::Language::Turkish);
            ShowMenuTitle("after a language change");
        }
        const Input& in = GetEngine().GetInput();
        if (in.GetMouseButtonDown(0)) {
            ++taps_;
            GetTransform().Translate({0, 1, 0});
            if (taps_ <= kShownInputs)
                Note("input", "tap " + std::to_string(taps_) + " at " + GetTransform().Position().ToString() +
                                  (taps_ == kShownInputs ? "; further taps are counted only" : ""));
        }
    }

private:
    // Loops without end; the wait in each pass is what hands control back to the engine.
    Routine Rounds() {
        for (int round = 1;; ++round) {
            Note("game", "round " + std::to_string(round) + " started");
            SendGameEvent("level_start", {{"level", std::int32_t{round}}});
            co_await WaitForSeconds(hooks_.roundSeconds ? hooks_.roundSeconds(round) : 5.0);
            // Odd rounds are won: 1 won, 2 lost, 3 won. The taps sent below are the session's
            // running total, not the round's.
            const bool won = round % 2 != 0;
            SendGameEvent("level_end", {{"level", std::int32_t{round}},
                                        {"result", std::string(won ? "won" : "lost")},
                                        {"taps", std::int32_t{taps_}}});
            // Runs before busy is asked, because the hook may start the very work the next round
            // must wait for. Without a busy hook the next round starts at once.
            if (hooks_.roundEnded) hooks_.roundEnded(round, won);
            if (hooks_.busy) co_await WaitUntil([this] { return !hooks_.busy(); });
        }
    }
    void ShowMenuTitle(const std::string& why) {
        using localization::LocalizationSystem;
        Note("text", "menu_title = \"" + LocalizationSystem::GetLocalizedValue("menu_title") + "\" (" +
                         std::string(localization::LanguageName(LocalizationSystem::GetCurrentLanguage())) + ", " +
                         why + ")");
    }
    void Note(const char* source, std::string text) { timeline_.Add(GetEngine().Time().time, source, std::move(text)); }

    Timeline& timeline_;
    game::SwipeListener& swipes_;
    SceneHooks hooks_;
    velmora::ScopedSubscription swipeSubscription_;
    static constexpr int kShownInputs = 10;
    int taps_ = 0;
    int swipeCount_ = 0;
    bool languageChanged_ = false;
};

}  // namespace

void BuildDemoScene(Engine& engine, Timeline& timeline, SceneHooks hooks) {
    SceneObject* camera = engine.CreateSceneObject("Main Camera");
    camera->GetTransform().SetPosition({0, 1, -10});
    localization::LocalizationSystem::Instance();  // loads the "localization" table
    SceneObject* player = engine.CreateSceneObject("Player");
    // Added before the player, which keeps a reference to it.
    auto* swipes = player->AddComponent<game::SwipeListener>();
    player->AddComponent<DemoPlayer>(timeline, *swipes, std::move(hooks));
}

void ScriptInput(Engine& engine, double time, double frameSeconds) {
    // Every 1.5 s from the second second on, a drag of six frames, 40 pixels
    // a frame, to the right, left, up and down in turn.
    static const Vector2 directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const double cycle = std::fmod(time, 1.5);
    // At 60 frames a second a drag lasts 0.1 s. At 2.0 s the cycle is already at 0.5, so the first
    // press comes at 3.0 s with drag 2 (up), then 4.5 s (down) and 6.0 s (right).
    const bool pressed = time >= 2.0 && cycle < 6 * frameSeconds;
    const int drag = static_cast<int>(std::floor(time / 1.5));
    // The 1e-6 keeps a quotient like 2.9999999 from dropping to 2. Pressed frames 0 to 5 lie 0 to
    // 200 pixels from (540, 960).
    const float step = static_cast<float>(std::floor(cycle / frameSeconds + 1e-6)) * 40.f;
    const Vector2 direction = directions[drag % 4];
    engine.GetInput().SetPointer(pressed, {540 + direction.x * step, 960 + direction.y * step});
}

}  // namespace tussle_sim
