#pragma once
// The headless engine. Deterministic: time advances only when the host steps
// a frame. One frame (Step) runs, in order: pending Start calls, physics steps
// (FixedUpdate and their waits), per-frame calls (OnFrame), routines, timers,
// late per-frame calls (OnLateFrame), end-of-frame waits, then deferred
// destruction. Everything runs on the thread that steps the engine (the main
// thread); Instance() and the console may be used from any thread.
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/engine/app_info.h>
#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/clock.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/engine/input.h>
#include <velmora/platform/engine/preferences.h>
#include <velmora/platform/engine/random.h>
#include <velmora/platform/engine/resources.h>
#include <velmora/platform/engine/screen.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>

namespace velmora::platform::engine {

class RoutineScheduler;

// Run-on-load phases, earliest first. Hooks of one phase run in registration order.
enum class RunOnLoadPhase { ProcessStart, AfterCodeLoaded, BeforeFirstScene, AfterFirstScene };

struct EngineOptions {
    std::filesystem::path resourceRoot;   // text resources ("Core/config" -> Core/config.json)
    std::filesystem::path dataDirectory;  // holds persistent/, cache/, data/ and StreamingAssets/
    AppInfo app;                          // its paths are filled from dataDirectory when empty
    Screen screen;
    float fixedDeltaTime = 0.02f;
    bool echoConsole = false;
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process (the last one constructed and not yet destroyed).
    static Engine* Instance();

    // Start-up.
    void RegisterRunOnLoad(RunOnLoadPhase phase, std::string name, std::function<void()> hook);
    // Runs the run-on-load hooks once, on the calling thread, which becomes
    // the engine's main thread. Step() starts the engine when needed.
    void Start();
    bool IsStarted() const { return started_; }

    // Frames.
    void Step(float realDeltaSeconds = 1.f / 60.f);
    void RunFrames(int frames, float realDeltaSeconds = 1.f / 60.f);
    void RunFor(double seconds, float realDeltaSeconds = 1.f / 60.f);
    // Steps until the predicate holds (checked after each frame) or the time is up.
    bool RunUntil(const std::function<bool()>& done, double maxSeconds, float realDeltaSeconds = 1.f / 60.f);

    const Clock& Time() const { return clock_; }
    void SetTimeScale(float scale) { clock_.timeScale = scale < 0 ? 0 : scale; }
    void SetFixedDeltaTime(float dt) { clock_.fixedDeltaTime = dt; }

    // Scene objects.
    SceneObject* CreateSceneObject(std::string name);
    // Destroys at the end of the frame (at once outside a frame). Children go too.
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    void DestroyNow(SceneObject* object);
    // Keeps the object (a root) when a scene is unloaded.
    void KeepAcrossScenes(SceneObject* object);
    // Destroys every root object not kept across scenes.
    void LoadScene(std::string name);
    const std::string& ActiveSceneName() const { return sceneName_; }
    // First active object with that name.
    SceneObject* Find(std::string_view name) const;
    std::vector<SceneObject*> RootObjects() const;
    std::size_t ObjectCount() const { return objects_.size(); }

    // The native-to-script channel: finds the active object by name and calls
    // its handler on the main thread (posted when called from another thread).
    void SendMessage(const std::string& objectName, const std::string& method, const std::string& argument);

    // Application life.
    void SetPaused(bool paused);
    void SetFocus(bool focused);
    void Quit();
    bool IsQuitting() const { return quitting_; }

    // Delays on the engine clocks, for asynchronous work.
    Task<> Delay(double gameSeconds);
    Task<> DelayRealtime(double seconds);

    // Routines (see Behaviour::StartRoutine).
    bool IsRoutineRunning(RoutineHandle handle) const;
    std::size_t RunningRoutineCount() const;

    // The open-URL operation; every URL is kept in order.
    void OpenURL(const std::string& url);
    const std::vector<std::string>& OpenedUrls() const { return openedUrls_; }
    Event<const std::string&> UrlOpened;

    Console& GetConsole() { return console_; }
    Preferences& Prefs();
    Resources& GetResources();
    // Asset bundles: loads (advanced once per frame, before the per-frame
    // calls) and the list of loaded bundles.
    AssetBundleLoader& Bundles() { return *bundles_; }
    Screen& GetScreen() { return screen_; }
    Input& GetInput() { return input_; }
    AppInfo& App() { return app_; }
    Random& GetRandom() { return random_; }

    // Notifications for the host (the simulator's timeline).
    Event<SceneObject&> ObjectCreated;
    Event<SceneObject&> ObjectDestroyed;

private:
    friend class Behaviour;
    friend class SceneObject;
    friend class Transform;
    RoutineHandle StartRoutine(Behaviour& owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopRoutinesOf(const Behaviour& owner);
    void DestroyWithChildren(SceneObject* object);
    template <class F>
    void CallOnBehaviours(const F& fn, bool requireStarted);
    // Which objects are active and which components they hold changed.
    void SceneChanged() { ++sceneVersion_; }
    void CollectLive(std::vector<Behaviour*>& out) const;
    void RunStarts();
    void Flush();

    EngineOptions options_;
    Clock clock_;
    Console console_;
    Screen screen_;
    Input input_;
    AppInfo app_;
    Random random_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<RoutineScheduler> routines_;
    std::unique_ptr<AssetBundleLoader> bundles_;

    struct Hook {
        RunOnLoadPhase phase;
        std::string name;
        std::function<void()> fn;
    };
    std::vector<Hook> hooks_;
    bool started_ = false;
    bool inFrame_ = false;
    int destroyDepth_ = 0;  // nested DestroyWithChildren calls (children); only the outermost flushes
    bool quitting_ = false;
    std::string sceneName_ = "Main";
    std::vector<std::shared_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> pendingDestroy_;
    bool componentsDestroyed_ = false;
    // The behaviours of the active objects in call order, as they were at
    // liveVersion_; the first call after a change rebuilds it.
    std::vector<Behaviour*> live_;
    std::uint64_t sceneVersion_ = 0;
    std::uint64_t liveVersion_ = ~std::uint64_t{0};
    bool liveStarted_ = false;  // every behaviour of live_ has started
    int callDepth_ = 0;         // CallOnBehaviours running; destroyed objects are freed only after it
    std::vector<std::string> openedUrls_;
    Engine* previous_ = nullptr;
};

}  // namespace velmora::platform::engine
