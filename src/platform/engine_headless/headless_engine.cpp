/*
 * Runs a scene without a display: it owns the scene objects, a simulated clock and the services
 * that behaviours use. Step advances the clock, then runs starts, physics steps, frame callbacks
 * and routine phases in a fixed order. CallOnBehaviours makes the callbacks from a list cached by
 * scene version and reports their exceptions on the console. Destruction has two stages: callbacks
 * and marking happen at once, while Flush frees the memory later, when frames, running calls and
 * nested destruction are over. SendMessage hands its work to the main thread when called from
 * another.
 */
#include <velmora/platform/engine_headless/headless_engine.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <velmora/platform/engine_headless/image_decoder.h>
#include <velmora/platform/engine_headless/routine_scheduler.h>
#include <velmora/platform/engine_headless/truetype_face.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/relaxed_atomic.h>

namespace velmora::platform::engine_headless {

namespace fs = std::filesystem;
using engine::Behaviour;
using engine::Component;
using engine::LogType;
using engine::RoutineHandle;
using engine::RuntimePlatform;
using engine::SceneObject;
using engine::Transform;

namespace {
std::atomic<int> g_engineCounter{0};

// The process id keeps processes apart and the counter keeps engines within one process apart: the
// second default directory made by process 4242 ends in "velmora-engine-4242-1".
fs::path DefaultDataDirectory() {
    return fs::temp_directory_path() /
           ("velmora-engine-" + std::to_string(::getpid()) + "-" + std::to_string(g_engineCounter.fetch_add(1)));
}
}  // namespace

HeadlessEngine::HeadlessEngine(EngineOptions options) : options_(std::move(options)) {
    screen_ = options_.screen;
    app_ = options_.app;
    if (options_.dataDirectory.empty()) options_.dataDirectory = DefaultDataDirectory();
    const fs::path& d = options_.dataDirectory;
    // Only paths the caller left empty are filled in, each from the data directory.
    if (app_.dataPath.empty()) app_.dataPath = (d / "data").string();
    if (app_.persistentDataPath.empty()) app_.persistentDataPath = (d / "persistent").string();
    if (app_.temporaryCachePath.empty()) app_.temporaryCachePath = (d / "cache").string();
    if (app_.streamingAssetsPath.empty()) {
        // On Android this is a URL into the app package, not a folder, so file calls cannot open
        // it as a path.
        app_.streamingAssetsPath = app_.platform == RuntimePlatform::Android
                                       ? "jar:file://" + (d / "app" / "base.apk").string() + "!/assets"
                                       : (d / "data" / "StreamingAssets").string();
    }
    std::error_code ec;
    for (const auto& p : {app_.dataPath, app_.persistentDataPath, app_.temporaryCachePath})
        fs::create_directories(p, ec);
    clock_.fixedDeltaTime = options_.fixedDeltaTime;
    console_.SetEcho(options_.echoConsole);
    console_.SetFrameSource(&clock_.frameCount);
    routines_ = std::make_unique<RoutineScheduler>(clock_, console_);
    bundles_ = std::make_unique<ZipAssetBundleLoader>(console_);
    MakeCurrent();
    // The database lives in the persistent directory, which is why the directories are created
    // earlier.
    prefs_ = std::make_unique<SqlitePreferences>(fs::path(app_.persistentDataPath) / "preferences.db");
    resources_ = std::make_unique<FileResources>(options_.resourceRoot);
}

HeadlessEngine::~HeadlessEngine() {
    // The scheduler is stopped first but released only after the objects, because
    // DestroyWithChildren still calls it for each behaviour.
    routines_->StopAll();
    // The copy shares ownership, so the objects stay alive through the loop even when a Flush
    // erases them from objects_. Only roots are destroyed directly, as children go with their
    // parent.
    auto all = objects_;
    for (auto& o : all)
        if (!o->IsDestroyed() && !o->GetTransform().Parent()) DestroyWithChildren(o.get());
    objects_.clear();
    SceneChanged();
    routines_.reset();
    bundles_.reset();
    ReleaseCurrent();
}

SqlitePreferences& HeadlessEngine::Prefs() { return *prefs_; }
FileResources& HeadlessEngine::GetResources() { return *resources_; }

void HeadlessEngine::RegisterRunOnLoad(engine::RunOnLoadPhase phase, std::string name, std::function<void()> hook) {
    hooks_.push_back({phase, std::move(name), std::move(hook)});
}

void HeadlessEngine::Start() {
    if (started_) return;
    // Set before the hooks run, so a hook that calls Start or Step does not start the engine
    // again.
    started_ = true;
    main_thread::SetCurrentAsMain();
    // The stable sort keeps registration order among hooks of the same phase.
    std::stable_sort(hooks_.begin(), hooks_.end(), [](const Hook& a, const Hook& b) { return a.phase < b.phase; });
    for (auto& h : hooks_) {
        try {
            h.fn();
        } catch (...) {
            // A hook that throws is reported and the later ones still run.
            console_.WriteException(std::current_exception());
        }
    }
}

// Disabled behaviours are listed too. CallOnBehaviours checks Enabled at each one's turn, so a
// behaviour enabled by an earlier call in the same pass is still reached.
void HeadlessEngine::CollectLive(std::vector<Behaviour*>& out) const {
    out.clear();
    for (auto& o : objects_) {
        if (!o->ActiveInHierarchy()) continue;
        for (auto& c : o->Components())
            if (Behaviour* b = BehaviourOf(*c)) out.push_back(b);
    }
}

template <class F>
void HeadlessEngine::CallOnBehaviours(const F& fn, bool requireStarted) {
    // The calls go to the behaviours of the objects active when they begin,
    // in object order. That list (live_) is kept until the scene changes; the
    // outermost call walks it in place (nothing rebuilds it while a call
    // runs), a nested one takes a copy. The behaviours stay alive while the
    // calls run: what a call destroys is only marked, and freed (Flush) once
    // the outermost call is over, at the end of the frame when inside one.
    const bool outermost = callDepth_ == 0;
    if (outermost && liveVersion_ != SceneVersion()) {
        CollectLive(live_);
        liveVersion_ = SceneVersion();
        // The new list may hold behaviours that have not started, so RunStarts has to look again.
        liveStarted_ = false;
    }
    std::vector<Behaviour*> nested;
    if (!outermost) {
        if (liveVersion_ == SceneVersion())
            nested = live_;
        else
            CollectLive(nested);
    }
    const std::vector<Behaviour*>& list = outermost ? live_ : nested;
    ++callDepth_;
    // The destructor lowers the depth however the function is left. It also holds back Flush
    // during nested destruction, where a parent is already marked as destroyed but still in use.
    struct Leave {
        HeadlessEngine& engine;
        ~Leave() {
            if (--engine.callDepth_ == 0 && !engine.inFrame_ && engine.destroyDepth_ == 0) engine.Flush();
        }
    } leave{*this};
    // Until a call changes the scene, every listed object is still active.
    const std::uint64_t version = SceneVersion();
    for (Behaviour* b : list) {
        // Checked again for each behaviour, because an earlier call may have destroyed or disabled
        // it. With requireStarted, an object created during OnFrame gets no OnLateFrame in that
        // frame: its behaviours are in the rebuilt list but start only in the next Step.
        if (b->IsDestroyed() || !b->Enabled() || (requireStarted && !HasStarted(*b))) continue;
        if (SceneVersion() != version && !b->GetSceneObject().ActiveInHierarchy()) continue;
        try {
            fn(*b);
        } catch (...) {
            console_.WriteException(std::current_exception(), b);
        }
    }
}

void HeadlessEngine::RunStarts() {
    // Once every listed behaviour has started, only a change of the scene
    // brings one that has not.
    if (liveStarted_ && liveVersion_ == SceneVersion()) return;
    CallOnBehaviours(
        [](Behaviour& b) {
            if (!HasStarted(b)) RunStart(b);
        },
        false);
    // Set only if the starts left the scene unchanged. The list is checked as well, because
    // disabled behaviours are skipped and stay unstarted; while one remains, RunStarts goes
    // through the list again each frame so that it starts once enabled.
    liveStarted_ = liveVersion_ == SceneVersion() &&
                   std::all_of(live_.begin(), live_.end(), [](const Behaviour* b) { return HasStarted(*b); });
}

// The order of phases is what behaviours rely on: starts come before the first physics step or
// frame callback, and late-frame callbacks follow the frame callbacks, normal routines and timers.
void HeadlessEngine::Step(float dt) {
    if (!started_) Start();
    // Keeps the clocks from running backwards.
    if (dt < 0) dt = 0;
    inFrame_ = true;
    // Console lines written on other threads read the count (Console::Write).
    RelaxedFetchAdd(clock_.frameCount, std::int64_t{1});
    clock_.unscaledDeltaTime = dt;
    clock_.unscaledTime += dt;
    clock_.realTimeSinceStartUp += dt;
    // The cap comes before the scale. With dt 0.5, a maximum of 0.1 and a scale of 2, game time
    // advances by 0.2 while the unscaled clock advances by 0.5.
    const float scaled = std::min(dt, clock_.maximumDeltaTime) * clock_.timeScale;
    clock_.deltaTime = scaled;
    clock_.time += scaled;
    input_.BeginFrame();

    RunStarts();

    // Physics steps catch up with game time.
    while (clock_.fixedDeltaTime > 0 && clock_.fixedTime + clock_.fixedDeltaTime <= clock_.time + 1e-9) {
        // With a step of 0.02, a fixed time of 0 and a game time of 0.05, this runs twice and
        // leaves 0.01 for a later frame. The 1e-9 absorbs rounding, and the test for a positive
        // step prevents an endless loop.
        clock_.fixedTime += clock_.fixedDeltaTime;
        clock_.inFixedTimeStep = true;
        // Physics callbacks and fixed routines see the fixed step as deltaTime; the frame's own
        // value is put back after each step.
        clock_.deltaTime = clock_.fixedDeltaTime;
        CallOnBehaviours([](Behaviour& b) { RunOnPhysicsStep(b); }, true);
        routines_->RunPhase(RoutinePhase::Fixed);
        clock_.inFixedTimeStep = false;
        clock_.deltaTime = scaled;
    }

    bundles_->Advance();
    CallOnBehaviours([](Behaviour& b) { RunOnFrame(b); }, true);
    routines_->RunPhase(RoutinePhase::Normal);
    routines_->RunTimers();
    CallOnBehaviours([](Behaviour& b) { RunOnLateFrame(b); }, true);
    routines_->RunPhase(RoutinePhase::EndOfFrame);
    inFrame_ = false;
    // Objects destroyed during the frame stay allocated until here, so the phases above can hold
    // plain pointers to them.
    Flush();
}

void HeadlessEngine::RunFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i) Step(dt);
}

void HeadlessEngine::RunFor(double seconds, float dt) {
    // A step of zero or less would never bring the clock to the end.
    if (dt <= 0) return;
    // Measured on the simulated real-time clock, not in game time. Taking off 1e-9 avoids an extra
    // frame when the summed steps fall just short of the end.
    const double end = clock_.realTimeSinceStartUp + seconds - 1e-9;
    while (clock_.realTimeSinceStartUp < end) Step(dt);
}

bool HeadlessEngine::RunUntil(const std::function<bool()>& done, double maxSeconds, float dt) {
    const double end = clock_.realTimeSinceStartUp + maxSeconds;
    // Tested before the first step, so a condition that already holds costs no frame.
    if (done()) return true;
    while (clock_.realTimeSinceStartUp < end) {
        Step(dt);
        if (done()) return true;
    }
    return false;
}

SceneObject* HeadlessEngine::CreateSceneObject(std::string name) {
    auto o = std::make_shared<SceneObject>(*this, std::move(name));
    // The engine's list owns the object and callers get a plain pointer, which is good until the
    // Flush that follows its destruction.
    objects_.push_back(o);
    // Comes before the event, so calls made by a handler already see the new object.
    SceneChanged();
    ObjectCreated.Raise(*o);
    return o.get();
}

void HeadlessEngine::DestroyWithChildren(SceneObject* object) {
    if (!object || object->IsDestroyed()) return;
    // Read before the callbacks and marking below, which can change it; it decides whether
    // behaviours get OnDisabled.
    const bool wasActive = object->ActiveInHierarchy();
    // Copies are needed: each child unparents itself while being destroyed, and callbacks may
    // change the components.
    auto children = object->GetTransform().Children();
    auto comps = object->Components();
    for (auto& c : comps) {
        if (c->IsDestroyed()) continue;
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            if (wasActive && b->Enabled()) RunOnDisabled(*b);
            routines_->StopOwner(*b);
        }
        // A component that never awoke gets no OnDestroyed.
        if (IsAwoken(*c)) RunOnDestroyed(*c);
        MarkDestroyed(*c);
    }
    MarkDestroyed(*object);
    SceneChanged();
    // A child's flush would free this object too (it is marked already).
    ++destroyDepth_;
    for (Transform* child : children) DestroyWithChildren(&child->GetSceneObject());
    --destroyDepth_;
    Unparent(*object);
    ObjectDestroyed.Raise(*object);
    // Marks that there is something to free. Flush then picks the objects by their destroyed
    // state, not from this list.
    pendingDestroy_.push_back(object);
    if (!inFrame_ && destroyDepth_ == 0 && callDepth_ == 0) Flush();
}

void HeadlessEngine::Destroy(SceneObject* object) { DestroyWithChildren(object); }
// Same as Destroy: callbacks run at once, and memory is still freed only by Flush.
void HeadlessEngine::DestroyNow(SceneObject* object) { DestroyWithChildren(object); }

void HeadlessEngine::Destroy(Component* component) {
    if (!component || component->IsDestroyed()) return;
    SceneObject& g = component->GetSceneObject();
    if (auto* b = dynamic_cast<Behaviour*>(component)) {
        if (b->Enabled() && g.ActiveInHierarchy()) RunOnDisabled(*b);
        routines_->StopOwner(*b);
    }
    if (IsAwoken(*component)) RunOnDestroyed(*component);
    MarkDestroyed(*component);
    // The scene version stays as it is for now. CallOnBehaviours skips the marked component until
    // Flush changes the version and removes it.
    componentsDestroyed_ = true;
    if (!inFrame_ && callDepth_ == 0) Flush();
}

void HeadlessEngine::Flush() {
    if (!pendingDestroy_.empty() || componentsDestroyed_) SceneChanged();  // the live list points at them
    if (!pendingDestroy_.empty()) {
        pendingDestroy_.clear();
        // Objects go first, so the component sweep below visits only those that remain.
        std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
    }
    if (componentsDestroyed_) {
        componentsDestroyed_ = false;
        for (auto& o : objects_) EraseDestroyedComponents(*o);
    }
}

void HeadlessEngine::KeepAcrossScenes(SceneObject* object) {
    if (!object) return;
    // LoadScene looks only at roots, so the mark would do nothing on a child. Children of a kept
    // root stay with it.
    if (object->GetTransform().Parent()) {
        console_.Write(LogType::Warning,
                       "KeepAcrossScenes only works for root scene objects or components on root scene objects.");
        return;
    }
    MarkKeptAcrossScenes(*object);
}

void HeadlessEngine::LoadScene(std::string name) {
    sceneName_ = std::move(name);
    // Walks the separate list RootObjects returns, since destroying outside a frame erases from
    // objects_.
    for (SceneObject* root : RootObjects())
        if (!IsKeptAcrossScenes(*root)) DestroyWithChildren(root);
}

// Among objects of the same name the one created first wins, and inactive ones are not found.
SceneObject* HeadlessEngine::Find(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->IsDestroyed() && o->Name() == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> HeadlessEngine::RootObjects() const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (!o->IsDestroyed() && !o->GetTransform().Parent()) out.push_back(o.get());
    return out;
}

void HeadlessEngine::SendMessage(const std::string& objectName, const std::string& method,
                                 const std::string& argument) {
    // Captures copies of the strings because it may run after the caller has returned. The target
    // is looked up on delivery, so an object created in the meantime can still receive the
    // message.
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

void HeadlessEngine::SetPaused(bool paused) {
    // False here, as for focus and quit, lets the call reach enabled behaviours that have not
    // started yet.
    CallOnBehaviours([paused](Behaviour& b) { RunOnPause(b, paused); }, false);
}
void HeadlessEngine::SetFocus(bool focused) {
    CallOnBehaviours([focused](Behaviour& b) { RunOnFocus(b, focused); }, false);
}
void HeadlessEngine::Quit() {
    if (quitting_) return;
    // Set before the calls, so a behaviour that calls Quit from its own callback does not begin a
    // second round.
    quitting_ = true;
    CallOnBehaviours([](Behaviour& b) { RunOnQuit(b); }, false);
}

// The flag picks the clock: false waits in game time, true in real time.
Task<> HeadlessEngine::Delay(double gameSeconds) { return routines_->Delay(false, gameSeconds); }
Task<> HeadlessEngine::DelayRealtime(double seconds) { return routines_->Delay(true, seconds); }

RoutineHandle HeadlessEngine::StartRoutine(Behaviour& owner, Routine routine) {
    if (owner.IsDestroyed() || !owner.GetSceneObject().ActiveInHierarchy()) {
        console_.Write(LogType::Error, "Coroutine couldn't be started because the game object '" +
                                           owner.GetSceneObject().Name() + "' is inactive!");
        // Zero stands for no routine.
        return 0;
    }
    return routines_->Start(owner, owner.WeakSelf(), std::move(routine));
}

void HeadlessEngine::StopRoutine(RoutineHandle handle) { routines_->Stop(handle); }
void HeadlessEngine::StopRoutinesOf(const Behaviour& owner) { routines_->StopOwner(owner); }
bool HeadlessEngine::IsRoutineRunning(RoutineHandle handle) const { return routines_->IsRunning(handle); }
std::size_t HeadlessEngine::RunningRoutineCount() const { return routines_->Count(); }

// Opens nothing: the address is recorded, logged and passed to listeners.
void HeadlessEngine::OpenURL(const std::string& url) {
    openedUrls_.push_back(url);
    console_.Write(LogType::Log, "Application.OpenURL: " + url);
    UrlOpened.Raise(url);
}

bool HeadlessEngine::DecodeImage(std::span<const std::uint8_t> bytes, engine::DecodedImage& image) const {
    return DecodePngOrJpeg(bytes, image);
}

std::unique_ptr<engine::FontFace> HeadlessEngine::ReadFont(std::vector<std::uint8_t> data) const {
    return ReadTrueTypeFace(std::move(data));
}

std::shared_ptr<engine::Font> HeadlessEngine::BuiltinFont(const std::string& name) {
    // The namespace is needed, as the bare name would find this method and call it forever.
    return engine_headless::BuiltinFont(name);
}

}  // namespace velmora::platform::engine_headless
