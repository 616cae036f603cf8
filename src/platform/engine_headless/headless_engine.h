#pragma once
// The headless engine. Deterministic: time advances only when the host steps
// a frame. One frame (Step) runs, in order: pending Start calls, physics steps
// (OnPhysicsStep and their waits), per-frame calls (OnFrame), routines, timers,
// late per-frame calls (OnLateFrame), end-of-frame waits, then deferred
// destruction. Everything runs on the thread that steps the engine (the main
// thread); Instance() and the console may be used from any thread.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine_headless/file_resources.h>
#include <velmora/platform/engine_headless/sqlite_preferences.h>
#include <velmora/platform/engine_headless/zip_asset_bundle_loader.h>

namespace velmora::platform::engine_headless {

class RoutineScheduler;

struct EngineOptions {
    std::filesystem::path resourceRoot;   // text resources ("Core/config" -> Core/config.json)
    std::filesystem::path dataDirectory;  // holds persistent/, cache/, data/ and StreamingAssets/
    engine::AppInfo app;                  // its paths are filled from dataDirectory when empty
    engine::Screen screen;
    float fixedDeltaTime = 0.02f;
    bool echoConsole = false;
};

class HeadlessEngine final : public engine::Engine {
public:
    explicit HeadlessEngine(EngineOptions options);
    ~HeadlessEngine() override;

    // Start-up.
    void RegisterRunOnLoad(engine::RunOnLoadPhase phase, std::string name, std::function<void()> hook) override;
    // Runs the run-on-load hooks once, on the calling thread, which becomes
    // the engine's main thread. Step() starts the engine when needed.
    void Start();
    bool IsStarted() const override { return started_; }

    // Frames.
    void Step(float realDeltaSeconds = 1.f / 60.f);
    void RunFrames(int frames, float realDeltaSeconds = 1.f / 60.f);
    void RunFor(double seconds, float realDeltaSeconds = 1.f / 60.f);
    // Steps until the predicate holds (checked after each frame) or the time is up.
    bool RunUntil(const std::function<bool()>& done, double maxSeconds, float realDeltaSeconds = 1.f / 60.f);

    void SetTimeScale(float scale) { clock_.timeScale = scale < 0 ? 0 : scale; }
    void SetFixedDeltaTime(float dt) { clock_.fixedDeltaTime = dt; }

    // Scene objects.
    engine::SceneObject* CreateSceneObject(std::string name) override;
    void Destroy(engine::SceneObject* object) override;
    void Destroy(engine::Component* component) override;
    void DestroyNow(engine::SceneObject* object) override;
    void KeepAcrossScenes(engine::SceneObject* object) override;
    void LoadScene(std::string name) override;
    const std::string& ActiveSceneName() const override { return sceneName_; }
    engine::SceneObject* Find(std::string_view name) const override;
    std::vector<engine::SceneObject*> RootObjects() const override;
    std::size_t ObjectCount() const { return objects_.size(); }

    void SendMessage(const std::string& objectName, const std::string& method, const std::string& argument) override;

    // Application life.
    void SetPaused(bool paused);
    void SetFocus(bool focused);
    void Quit();
    bool IsQuitting() const override { return quitting_; }

    Task<> Delay(double gameSeconds) override;
    Task<> DelayRealtime(double seconds) override;

    bool IsRoutineRunning(engine::RoutineHandle handle) const override;
    std::size_t RunningRoutineCount() const override;

    // Every URL is kept in order.
    void OpenURL(const std::string& url) override;
    const std::vector<std::string>& OpenedUrls() const { return openedUrls_; }

    SqlitePreferences& Prefs() override;
    FileResources& GetResources() override;
    ZipAssetBundleLoader& Bundles() override { return *bundles_; }

    bool DecodeImage(std::span<const std::uint8_t> bytes, engine::DecodedImage& image) const override;
    std::unique_ptr<engine::FontFace> ReadFont(std::vector<std::uint8_t> data) const override;
    std::shared_ptr<engine::Font> BuiltinFont(const std::string& name) override;

private:
    engine::RoutineHandle StartRoutine(engine::Behaviour& owner, Routine routine) override;
    void StopRoutine(engine::RoutineHandle handle) override;
    void StopRoutinesOf(const engine::Behaviour& owner) override;
    void DestroyWithChildren(engine::SceneObject* object);
    template <class F>
    void CallOnBehaviours(const F& fn, bool requireStarted);
    void CollectLive(std::vector<engine::Behaviour*>& out) const;
    void RunStarts();
    void Flush();

    EngineOptions options_;
    std::unique_ptr<SqlitePreferences> prefs_;
    std::unique_ptr<FileResources> resources_;
    std::unique_ptr<RoutineScheduler> routines_;
    std::unique_ptr<ZipAssetBundleLoader> bundles_;

    struct Hook {
        engine::RunOnLoadPhase phase;
        std::string name;
        std::function<void()> fn;
    };
    std::vector<Hook> hooks_;
    bool started_ = false;
    bool inFrame_ = false;
    int destroyDepth_ = 0;  // nested DestroyWithChildren calls (children); only the outermost flushes
    bool quitting_ = false;
    std::string sceneName_ = "Main";
    std::vector<std::shared_ptr<engine::SceneObject>> objects_;
    std::vector<engine::SceneObject*> pendingDestroy_;
    bool componentsDestroyed_ = false;
    // The behaviours of the active objects in call order, as they were at
    // scene version liveVersion_; the first call after a change rebuilds it.
    std::vector<engine::Behaviour*> live_;
    std::uint64_t liveVersion_ = ~std::uint64_t{0};
    bool liveStarted_ = false;  // every behaviour of live_ has started
    int callDepth_ = 0;         // CallOnBehaviours running; destroyed objects are freed only after it
    std::vector<std::string> openedUrls_;
};

}  // namespace velmora::platform::engine_headless
