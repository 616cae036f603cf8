/*
 * Runs an engine whose time moves only through Step. A step advances the clocks, starts new
 * behaviours, catches up on physics steps, advances bundle loads, then runs frame callbacks and
 * routine phases in a fixed order. Callbacks go through CallOnBehaviours, which walks a cached
 * list that is rebuilt once the scene version has changed. Destruction runs its callbacks at once
 * but only marks the objects; Flush frees them when no frame or callback pass is under way.
 * Run-on-load hooks must be registered before Start, which the first Step calls if the host has
 * not.
 */
#include <velmora/platform/engine/engine.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <velmora/platform/engine/preferences.h>
#include <velmora/platform/engine/resources.h>
#include <velmora/platform/engine/routine_scheduler.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/relaxed_atomic.h>

namespace velmora::platform::engine {

namespace fs = std::filesystem;

namespace {
std::atomic<Engine*> g_instance{nullptr};
std::atomic<int> g_engineCounter{0};

fs::path DefaultDataDirectory() {
    // The process id separates engines of different processes and the counter those of one
    // process: the first two end in -0 and -1.
    return fs::temp_directory_path() /
           ("velmora-engine-" + std::to_string(::getpid()) + "-" + std::to_string(g_engineCounter.fetch_add(1)));
}
}  // namespace

Engine::Engine(EngineOptions options) : options_(std::move(options)), screen_(options_.screen), app_(options_.app) {
    if (options_.dataDirectory.empty()) options_.dataDirectory = DefaultDataDirectory();
    const fs::path& d = options_.dataDirectory;
    // Paths set by the host win; only empty ones are derived from the data directory.
    if (app_.dataPath.empty()) app_.dataPath = (d / "data").string();
    if (app_.persistentDataPath.empty()) app_.persistentDataPath = (d / "persistent").string();
    if (app_.temporaryCachePath.empty()) app_.temporaryCachePath = (d / "cache").string();
    if (app_.streamingAssetsPath.empty()) {
        // On Android this is a URL into the package rather than a directory, and on no platform is
        // it among the directories created below.
        app_.streamingAssetsPath = app_.platform == RuntimePlatform::Android
                                       ? "jar:file://" + (d / "app" / "base.apk").string() + "!/assets"
                                       : (d / "data" / "StreamingAssets").string();
    }
    std::error_code ec;
    // With an error code, a directory that cannot be created does not throw out of the
    // constructor.
    for (const auto& p : {app_.dataPath, app_.persistentDataPath, app_.temporaryCachePath})
        fs::create_directories(p, ec);
    clock_.fixedDeltaTime = options_.fixedDeltaTime;
    console_.SetEcho(options_.echoConsole);
    // The console keeps this pointer and reads it from any writing thread, which is why Step
    // changes the count atomically.
    console_.SetFrameSource(&clock_.frameCount);
    routines_ = std::make_unique<RoutineScheduler>(clock_, console_);
    bundles_ = std::make_unique<AssetBundleLoader>(*this);
    previous_ = g_instance.exchange(this);
    prefs_ = std::make_unique<Preferences>(fs::path(app_.persistentDataPath) / "preferences.db");
    resources_ = std::make_unique<Resources>(options_.resourceRoot);
}

Engine::~Engine() {
    routines_->StopAll();
    // Outside a frame each destruction flushes and erases from objects_, so the loop needs its own
    // list. The copy's shared pointers also keep the objects alive until the destructor's body
    // ends. Only roots are destroyed here, as their children go with them.
    auto all = objects_;
    for (auto& o : all)
        if (!o->IsDestroyed() && !o->GetTransform().Parent()) DestroyWithChildren(o.get());
    objects_.clear();
    SceneChanged();
    routines_.reset();
    bundles_.reset();
    Engine* self = this;
    // Restores the replaced engine only if this one is still current; a newer engine keeps its
    // place.
    g_instance.compare_exchange_strong(self, previous_);
}

Engine* Engine::Instance() { return g_instance.load(std::memory_order_acquire); }

Preferences& Engine::Prefs() { return *prefs_; }
Resources& Engine::GetResources() { return *resources_; }

void Engine::RegisterRunOnLoad(RunOnLoadPhase phase, std::string name, std::function<void()> hook) {
    hooks_.push_back({phase, std::move(name), std::move(hook)});
}

void Engine::Start() {
    if (started_) return;
    // Set before the hooks run, so a hook that calls Start or Step does not run them again.
    started_ = true;
    main_thread::SetCurrentAsMain();
    // A stable sort keeps registration order within a phase. The main thread is set first, so a
    // hook's SendMessage is delivered directly instead of being queued.
    std::stable_sort(hooks_.begin(), hooks_.end(), [](const Hook& a, const Hook& b) { return a.phase < b.phase; });
    for (auto& h : hooks_) {
        try {
            h.fn();
        } catch (...) {
            // A failing hook is logged and the remaining ones still run.
            console_.WriteException(std::current_exception());
        }
    }
}

void Engine::CollectLive(std::vector<Behaviour*>& out) const {
    out.clear();
    for (auto& o : objects_) {
        if (!o->ActiveInHierarchy()) continue;
        for (auto& c : o->components_)
            if (c->behaviour_) out.push_back(c->behaviour_);
    }
}

template <class F>
void Engine::CallOnBehaviours(const F& fn, bool requireStarted) {
    // The calls go to the behaviours of the objects active when they begin,
    // in object order. That list (live_) is kept until the scene changes; the
    // outermost call walks it in place (nothing rebuilds it while a call
    // runs), a nested one takes a copy. The behaviours stay alive while the
    // calls run: what a call destroys is only marked, and freed (Flush) once
    // the outermost call is over, at the end of the frame when inside one.
    const bool outermost = callDepth_ == 0;
    // Only the outermost call may rebuild live_, because an outer loop may be walking it.
    // liveStarted_ describes the old list, so it is reset too.
    if (outermost && liveVersion_ != sceneVersion_) {
        CollectLive(live_);
        liveVersion_ = sceneVersion_;
        liveStarted_ = false;
    }
    std::vector<Behaviour*> nested;
    if (!outermost) {
        if (liveVersion_ == sceneVersion_)
            nested = live_;
        else
            CollectLive(nested);
    }
    const std::vector<Behaviour*>& list = outermost ? live_ : nested;
    ++callDepth_;
    struct Leave {
        Engine& engine;
        ~Leave() {
            // Runs when the pass ends. Inside a frame Step does the flush, and during a
            // destruction the objects being taken down must not be freed yet.
            if (--engine.callDepth_ == 0 && !engine.inFrame_ && engine.destroyDepth_ == 0) engine.Flush();
        }
    } leave{*this};
    // Until a call changes the scene, every listed object is still active.
    const std::uint64_t version = sceneVersion_;
    for (Behaviour* b : list) {
        // requireStarted holds back update callbacks from a behaviour whose Start has not run. One
        // created in the middle of a frame therefore waits for RunStarts in the next Step.
        if (b->IsDestroyed() || !b->enabled_ || (requireStarted && !b->started_)) continue;
        // The hierarchy walk is needed only if an earlier callback changed the scene, for instance
        // by deactivating a later object in the list.
        if (sceneVersion_ != version && !b->GetSceneObject().ActiveInHierarchy()) continue;
        try {
            fn(*b);
        } catch (...) {
            // An exception costs only this behaviour's call; the rest of the list still gets
            // theirs.
            console_.WriteException(std::current_exception(), b);
        }
    }
}

void Engine::RunStarts() {
    // Once every listed behaviour has started, only a change of the scene
    // brings one that has not.
    if (liveStarted_ && liveVersion_ == sceneVersion_) return;
    CallOnBehaviours(
        [](Behaviour& b) {
            if (b.started_) return;
            // Marked before the call, so a Start that throws is logged once and not repeated every
            // frame.
            b.started_ = true;
            b.Start();
        },
        false);
    // The flag stays false while a listed behaviour is disabled and unstarted, so it is tried
    // again each frame and starts once enabled. It also stays false if a Start changed the scene,
    // since live_ is then out of date.
    liveStarted_ = liveVersion_ == sceneVersion_ &&
                   std::all_of(live_.begin(), live_.end(), [](const Behaviour* b) { return b->started_; });
}

void Engine::Step(float dt) {
    if (!started_) Start();
    if (dt < 0) dt = 0;
    // From here until the end of the step, destroyed objects are only marked.
    inFrame_ = true;
    // Console lines written on other threads read the count (Console::Write).
    RelaxedFetchAdd(clock_.frameCount, std::int64_t{1});
    clock_.unscaledDeltaTime = dt;
    clock_.unscaledTime += dt;
    clock_.realTimeSinceStartUp += dt;
    // Only game time is capped and scaled. With a timeScale of 1 and a maximum of 0.3333333, a dt
    // of 1 adds 1 to the real clocks but 0.3333333 to time.
    const float scaled = std::min(dt, clock_.maximumDeltaTime) * clock_.timeScale;
    clock_.deltaTime = scaled;
    clock_.time += scaled;
    input_.BeginFrame();

    RunStarts();

    // Physics steps catch up with game time.
    while (clock_.fixedDeltaTime > 0 && clock_.fixedTime + clock_.fixedDeltaTime <= clock_.time + 1e-9) {
        // Time left over carries into later frames: with a fixed step of 0.02 and time at 0.05,
        // two steps run and fixedTime stops near 0.04. The small tolerance keeps rounding from
        // delaying a step that is due.
        clock_.fixedTime += clock_.fixedDeltaTime;
        clock_.inFixedTimeStep = true;
        clock_.deltaTime = clock_.fixedDeltaTime;
        CallOnBehaviours([](Behaviour& b) { b.FixedUpdate(); }, true);
        routines_->RunPhase(RoutinePhase::Fixed);
        clock_.inFixedTimeStep = false;
        // Restored after each physics step, so the frame callbacks see the frame's own duration.
        clock_.deltaTime = scaled;
    }

    bundles_->Advance();
    CallOnBehaviours([](Behaviour& b) { b.OnFrame(); }, true);
    routines_->RunPhase(RoutinePhase::Normal);
    routines_->RunTimers();
    CallOnBehaviours([](Behaviour& b) { b.OnLateFrame(); }, true);
    routines_->RunPhase(RoutinePhase::EndOfFrame);
    inFrame_ = false;
    Flush();
}

void Engine::RunFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i) Step(dt);
}

void Engine::RunFor(double seconds, float dt) {
    // A step of zero or less would never move the clock towards the end.
    if (dt <= 0) return;
    // Measured in real time, so timeScale and the delta cap do not change the frame count. The
    // last frame may overshoot: 1 second at a dt of 0.3 takes four frames.
    const double end = clock_.realTimeSinceStartUp + seconds - 1e-9;
    while (clock_.realTimeSinceStartUp < end) Step(dt);
}

bool Engine::RunUntil(const std::function<bool()>& done, double maxSeconds, float dt) {
    const double end = clock_.realTimeSinceStartUp + maxSeconds;
    // Tested before the first step, so a condition that already holds runs no frame.
    if (done()) return true;
    while (clock_.realTimeSinceStartUp < end) {
        Step(dt);
        if (done()) return true;
    }
    return false;
}

SceneObject* Engine::CreateSceneObject(std::string name) {
    auto o = std::make_shared<SceneObject>(*this, std::move(name));
    // Stored before the event, so a listener can already look the object up. The engine owns it,
    // and the returned pointer is valid until Flush frees it.
    objects_.push_back(o);
    SceneChanged();
    ObjectCreated.Raise(*o);
    return o.get();
}

void Engine::DestroyWithChildren(SceneObject* object) {
    if (!object || object->destroyed_) return;
    const bool wasActive = object->ActiveInHierarchy();
    // Both lists are copied: each child erases itself from the parent's children_ while it is
    // destroyed, and callbacks may change the components.
    auto children = object->transform_.Children();
    auto comps = object->components_;
    for (auto& c : comps) {
        if (c->destroyed_) continue;
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            // A behaviour hears OnDisabled, loses its routines, then hears OnDestroyed. OnDisabled
            // is skipped if it was already disabled or inactive, and OnDestroyed if it never
            // awoke.
            if (wasActive && b->enabled_) b->OnDisabled();
            routines_->StopOwner(*b);
        }
        if (c->awoken_) c->OnDestroyed();
        c->destroyed_ = true;
    }
    object->destroyed_ = true;
    SceneChanged();
    // A child's flush would free this object too (it is marked already).
    ++destroyDepth_;
    for (Transform* child : children) DestroyWithChildren(&child->GetSceneObject());
    --destroyDepth_;
    if (Transform* p = object->transform_.parent_) {
        std::erase(p->children_, &object->transform_);
        object->transform_.parent_ = nullptr;
    }
    // Raised while the object is still allocated, and after its children's own events, so
    // listeners hear of children before their parent.
    ObjectDestroyed.Raise(*object);
    pendingDestroy_.push_back(object);
    if (!inFrame_ && destroyDepth_ == 0 && callDepth_ == 0) Flush();
}

// Both forms take the same path: callbacks run inside the call, and only the freeing may wait.
void Engine::Destroy(SceneObject* object) { DestroyWithChildren(object); }
void Engine::DestroyNow(SceneObject* object) { DestroyWithChildren(object); }

void Engine::Destroy(Component* component) {
    if (!component || component->destroyed_) return;
    SceneObject& g = *component->gameObject_;
    if (auto* b = dynamic_cast<Behaviour*>(component)) {
        if (b->enabled_ && g.ActiveInHierarchy()) b->OnDisabled();
        routines_->StopOwner(*b);
    }
    if (component->awoken_) component->OnDestroyed();
    component->destroyed_ = true;
    // Tells Flush to sweep the component lists; until then the component stays in place and
    // CallOnBehaviours skips it as destroyed.
    componentsDestroyed_ = true;
    if (!inFrame_ && callDepth_ == 0) Flush();
}

void Engine::Flush() {
    if (!pendingDestroy_.empty() || componentsDestroyed_) SceneChanged();  // the live list points at them
    if (!pendingDestroy_.empty()) {
        pendingDestroy_.clear();
        // The sweep goes by the destroyed mark; pendingDestroy_ only tells that there is something
        // to sweep.
        std::erase_if(objects_, [](const auto& o) { return o->destroyed_; });
    }
    if (componentsDestroyed_) {
        componentsDestroyed_ = false;
        for (auto& o : objects_) std::erase_if(o->components_, [](const auto& c) { return c->destroyed_; });
    }
}

void Engine::KeepAcrossScenes(SceneObject* object) {
    if (!object) return;
    if (object->transform_.Parent()) {
        console_.Write(LogType::Warning,
                       "KeepAcrossScenes only works for root scene objects or components on root scene objects.");
        return;
    }
    object->persistent_ = true;
}

void Engine::LoadScene(std::string name) {
    // Set first, so callbacks of the objects being destroyed already see the new name.
    sceneName_ = std::move(name);
    // RootObjects returns a separate list, so erasing from objects_ does not disturb the loop.
    // Children of a kept root stay with it.
    for (SceneObject* root : RootObjects())
        if (!root->persistent_) DestroyWithChildren(root);
}

SceneObject* Engine::Find(std::string_view name) const {
    // Objects are appended on creation and erased in place, so among equal names the oldest active
    // one wins.
    for (auto& o : objects_)
        if (!o->destroyed_ && o->Name() == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> Engine::RootObjects() const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (!o->destroyed_ && !o->transform_.Parent()) out.push_back(o.get());
    return out;
}

void Engine::SendMessage(const std::string& objectName, const std::string& method, const std::string& argument) {
    // Captures copies of the strings because a posted call runs after SendMessage has returned.
    // The target is looked up on delivery, so it may be created or renamed in between.
    auto deliver = [this, objectName, method, argument] {
        SceneObject* target = Find(objectName);
        if (!target) {
            console_.Write(LogType::Warning, "SendMessage: no active object named '" + objectName + "' for " + method);
            return;
        }
        if (!target->SendMessage(method, argument))
            console_.Write(LogType::Warning, "SendMessage " + method + " has no receiver on '" + objectName + "'");
    };
    if (main_thread::IsMainThread())
        deliver();
    else
        main_thread::Queue().Post(std::move(deliver));
}

void Engine::SetPaused(bool paused) {
    // Reaches enabled behaviours that have not started yet, unlike the frame callbacks.
    CallOnBehaviours([paused](Behaviour& b) { b.OnPause(paused); }, false);
}
void Engine::SetFocus(bool focused) {
    CallOnBehaviours([focused](Behaviour& b) { b.OnFocus(focused); }, false);
}
void Engine::Quit() {
    if (quitting_) return;
    // Set before the callbacks, so an OnQuit that calls Quit again returns at once.
    quitting_ = true;
    CallOnBehaviours([](Behaviour& b) { b.OnQuit(); }, false);
}

Task<> Engine::Delay(double gameSeconds) { return routines_->Delay(false, gameSeconds); }
Task<> Engine::DelayRealtime(double seconds) { return routines_->Delay(true, seconds); }

RoutineHandle Engine::StartRoutine(Behaviour& owner, Routine routine) {
    // Only the object's activity counts: a disabled behaviour on an active object may still start
    // a routine. A refused start returns handle 0.
    if (owner.IsDestroyed() || !owner.GetSceneObject().ActiveInHierarchy()) {
        console_.Write(LogType::Error, "Coroutine couldn't be started because the game object '" +
                                           owner.GetSceneObject().Name() + "' is inactive!");
        return 0;
    }
    return routines_->Start(owner, owner.WeakSelf(), std::move(routine));
}

void Engine::StopRoutine(RoutineHandle handle) { routines_->Stop(handle); }
void Engine::StopRoutinesOf(const Behaviour& owner) { routines_->StopOwner(owner); }
bool Engine::IsRoutineRunning(RoutineHandle handle) const { return routines_->IsRunning(handle); }
std::size_t Engine::RunningRoutineCount() const { return routines_->Count(); }

void Engine::OpenURL(const std::string& url) {
    // Opens nothing itself: the URL is recorded, logged and passed to listeners.
    openedUrls_.push_back(url);
    console_.Write(LogType::Log, "Application.OpenURL: " + url);
    UrlOpened.Raise(url);
}

}  // namespace velmora::platform::engine
