#pragma once
// What the SDK needs from an engine: scene objects and their behaviours, the
// clocks, the console, preferences, resources, asset bundles, routines,
// textures and fonts, input, the screen and the application's life. An
// implementation (the headless engine of platform/engine_headless, chosen by
// CMake) runs the frames and drives the life cycle of the components; SDK
// code takes an Engine& and never names the implementation. Everything runs
// on the engine's main thread; Instance(), the console and the decoders may
// be used from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/engine/app_info.h>
#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/clock.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/input.h>
#include <velmora/platform/engine/preferences.h>
#include <velmora/platform/engine/random.h>
#include <velmora/platform/engine/resources.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/engine/screen.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>

namespace velmora::platform::engine {

class Font;
class FontFace;
struct DecodedImage;

// Run-on-load phases, earliest first. Hooks of one phase run in registration order.
enum class RunOnLoadPhase { ProcessStart, AfterCodeLoaded, BeforeFirstScene, AfterFirstScene };

class Engine {
public:
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process (the last one constructed and not yet destroyed).
    static Engine* Instance();

    // Start-up: the hooks run once, when the engine starts, phase by phase.
    virtual void RegisterRunOnLoad(RunOnLoadPhase phase, std::string name, std::function<void()> hook) = 0;
    virtual bool IsStarted() const = 0;

    const Clock& Time() const { return clock_; }

    // Scene objects.
    virtual SceneObject* CreateSceneObject(std::string name) = 0;
    // Destroys at the end of the frame (at once outside a frame). Children go too.
    virtual void Destroy(SceneObject* object) = 0;
    virtual void Destroy(Component* component) = 0;
    virtual void DestroyNow(SceneObject* object) = 0;
    // Keeps the object (a root) when a scene is unloaded.
    virtual void KeepAcrossScenes(SceneObject* object) = 0;
    // Destroys every root object not kept across scenes.
    virtual void LoadScene(std::string name) = 0;
    virtual const std::string& ActiveSceneName() const = 0;
    // First active object with that name.
    virtual SceneObject* Find(std::string_view name) const = 0;
    virtual std::vector<SceneObject*> RootObjects() const = 0;

    // The native-to-script channel: finds the active object by name and calls
    // its handler on the main thread (posted when called from another thread).
    virtual void SendMessage(const std::string& objectName, const std::string& method, const std::string& argument) = 0;

    virtual bool IsQuitting() const = 0;

    // Delays on the engine clocks, for asynchronous work.
    virtual Task<> Delay(double gameSeconds) = 0;
    virtual Task<> DelayRealtime(double seconds) = 0;

    // Routines (see Behaviour::StartRoutine).
    virtual bool IsRoutineRunning(RoutineHandle handle) const = 0;
    virtual std::size_t RunningRoutineCount() const = 0;

    // The open-URL operation; UrlOpened hears every URL.
    virtual void OpenURL(const std::string& url) = 0;
    Event<const std::string&> UrlOpened;

    Console& GetConsole() { return console_; }
    virtual Preferences& Prefs() = 0;
    virtual Resources& GetResources() = 0;
    // Asset bundles: loads (advanced once per frame) and the loaded bundles.
    virtual AssetBundleLoader& Bundles() = 0;
    Screen& GetScreen() { return screen_; }
    Input& GetInput() { return input_; }
    AppInfo& App() { return app_; }
    Random& GetRandom() { return random_; }

    // Texture and font data (Texture::LoadImage, Font); any thread. A PNG or
    // JPEG image into RGBA8 rows, bottom row first; false when it cannot be
    // decoded.
    virtual bool DecodeImage(std::span<const std::uint8_t> bytes, DecodedImage& image) const = 0;
    // A font's character map; null when the data is no usable font.
    virtual std::unique_ptr<FontFace> ReadFont(std::vector<std::uint8_t> data) const = 0;
    // The built-in font resource by its name ("Arial.ttf"), one object per name.
    virtual std::shared_ptr<Font> BuiltinFont(const std::string& name) = 0;

    // Notifications for the host (the simulator's timeline).
    Event<SceneObject&> ObjectCreated;
    Event<SceneObject&> ObjectDestroyed;

protected:
    Engine() = default;
    // Makes this the engine of the process (Instance()); ReleaseCurrent
    // gives the place back to the engine it replaced. The destructor
    // releases it too.
    void MakeCurrent();
    void ReleaseCurrent();

    // Routines of behaviours (Behaviour::StartRoutine, StopRoutine, StopAllRoutines).
    virtual RoutineHandle StartRoutine(Behaviour& owner, Routine routine) = 0;
    virtual void StopRoutine(RoutineHandle handle) = 0;
    virtual void StopRoutinesOf(const Behaviour& owner) = 0;

    // For implementations: the life-cycle state of scene objects and
    // components, which games cannot touch, and their life-cycle callbacks.
    static Behaviour* BehaviourOf(const Component& c) { return c.behaviour_; }
    static bool HasStarted(const Behaviour& b) { return b.started_; }
    static void RunStart(Behaviour& b) {
        b.started_ = true;
        b.Start();
    }
    static void RunOnPhysicsStep(Behaviour& b) { b.OnPhysicsStep(); }
    static void RunOnFrame(Behaviour& b) { b.OnFrame(); }
    static void RunOnLateFrame(Behaviour& b) { b.OnLateFrame(); }
    static void RunOnPause(Behaviour& b, bool paused) { b.OnPause(paused); }
    static void RunOnFocus(Behaviour& b, bool focused) { b.OnFocus(focused); }
    static void RunOnQuit(Behaviour& b) { b.OnQuit(); }
    static void RunOnDisabled(Behaviour& b) { b.OnDisabled(); }
    static bool IsAwoken(const Component& c) { return c.awoken_; }
    static void RunOnDestroyed(Component& c) { c.OnDestroyed(); }
    static void MarkDestroyed(Object& o) { o.destroyed_ = true; }
    // Takes the object off its parent's children (keeping nothing of its place).
    static void Unparent(SceneObject& o);
    static bool IsKeptAcrossScenes(const SceneObject& o) { return o.persistent_; }
    static void MarkKeptAcrossScenes(SceneObject& o) { o.persistent_ = true; }
    static void EraseDestroyedComponents(SceneObject& o);
    // Counts the changes of which objects are active and which components
    // they hold (an object created, destroyed, activated or given another
    // parent, a component attached), so an implementation can keep its list
    // of behaviours between frames; implementations count their own
    // creations and destructions.
    std::uint64_t SceneVersion() const { return sceneVersion_; }
    void SceneChanged() { ++sceneVersion_; }

    Clock clock_;
    Console console_;
    Screen screen_;
    Input input_;
    AppInfo app_;
    Random random_;

private:
    friend class Behaviour;
    friend class SceneObject;
    friend class Transform;
    Engine* previous_ = nullptr;
    std::uint64_t sceneVersion_ = 0;
    bool current_ = false;
};

}  // namespace velmora::platform::engine
