/*
 * Drives the registry's life cycle behind the static Core functions, with one process-wide
 * CoreState holding the initializer, hooks, flags and events. Initialize announces itself, loads
 * the configuration, then hands over to the CoreInitializer and reports the outcome by event and
 * callback. Deinitialize and ShutDown share Teardown, which announces first, informs the "States"
 * hook and then takes the services down. Nothing here takes a lock.
 */
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>

#include <utility>
#include <vector>

#include <velmora/config/config.h>
#include <velmora/config/config_tools.h>
#include <velmora/logging/log.h>
#include <velmora/registry/engine_host_service.h>

namespace velmora::registry {

namespace {

struct CoreState {
    std::unique_ptr<CoreInitializer> initializer;
    Core::ConfigProvider configProvider;
    std::function<void()> configHashMismatch;
    // Set by ShutDown and put back to false only by ResetCoreForTests, whereas isDeinitializing
    // ends with the teardown.
    bool isShuttingDown = false;
    bool isDeinitializing = false;
    // While WillDeinitialize is being raised: a Deinitialize or ShutDown
    // called from a subscriber joins this teardown instead of starting one
    // inside it, and its callback runs when the teardown ends.
    bool announcingTeardown = false;
    std::vector<std::function<void()>> joinedCallbacks;
    Event<> willInitialize;
    Event<> initializationSucceeded;
    Event<> initializationFailed;
    Event<> willDeinitialize;
    Event<> deinitialized;
};

CoreState& State() {
    static CoreState state;
    return state;
}

// Example: if a WillDeinitialize subscriber calls ShutDown(b) during Deinitialize(a),
// isShuttingDown is set, b is queued and the inner call returns; once the teardown ends, a runs
// first and then b.
void Teardown(std::function<void()> callback, bool shutDown) {
    auto& s = State();
    if (s.announcingTeardown) {
        if (shutDown) s.isShuttingDown = true;
        if (callback) s.joinedCallbacks.push_back(std::move(callback));
        return;
    }
    CoreInitializer& init = Core::Initializer();
    // Tested before a flag changes or an event is raised, so subscribers hear nothing of a refused
    // teardown; the callback does not run then.
    if (!init.CanDeinitialize()) {
        init.Deinitialize(nullptr);  // logs why it refuses
        return;
    }
    if (shutDown) s.isShuttingDown = true;
    s.announcingTeardown = true;
    // A throwing subscriber must not leave announcingTeardown set, or later teardowns would only
    // queue their callbacks and return. The joined callbacks are discarded and the exception
    // passes on.
    try {
        s.willDeinitialize.Raise();
    } catch (...) {
        s.announcingTeardown = false;
        s.joinedCallbacks.clear();
        throw;
    }
    s.announcingTeardown = false;
    // Emptying the shared list here keeps these callbacks out of the next teardown.
    std::vector<std::function<void()>> callbacks = std::exchange(s.joinedCallbacks, {});
    if (callback) callbacks.insert(callbacks.begin(), std::move(callback));
    s.isDeinitializing = true;
    if (auto states = Core::Property<ICoreStatesHook>("States")) states->OnCoreDeinitializing();
    init.Deinitialize([callbacks = std::move(callbacks)] {
        auto& st = State();
        // Cleared first, so subscribers and callbacks already see IsDeinitializing as false.
        st.isDeinitializing = false;
        st.deinitialized.Raise();
        for (const auto& cb : callbacks) cb();
    });
}

}  // namespace

CoreInitializer& Core::Initializer() {
    auto& s = State();
    // Created on demand, so the accessors work before Initialize and again after
    // ResetCoreForTests.
    if (!s.initializer) s.initializer = std::make_unique<CoreInitializer>(TypeName);
    return *s.initializer;
}

void Core::SetConfigProvider(ConfigProvider provider) { State().configProvider = std::move(provider); }

void Core::LoadConfig() {
    auto& s = State();
    // A provider replaces the default loading entirely.
    if (s.configProvider)
        Initializer().SetConfig(s.configProvider());
    else
        Initializer().SetConfig(config::ConfigTools::LoadConfig());
}

std::shared_ptr<config::Config> Core::Config() { return Initializer().Config(); }

void Core::SetConfigHashMismatchHandler(std::function<void()> handler) {
    State().configHashMismatch = std::move(handler);
}

void Core::Initialize(std::function<void(bool)> callback) {
    CoreInitializer& init = Initializer();
    // A repeated call raises no event and does not run its callback.
    if (init.IsInitialized() || init.IsInitializing()) return;
    // Raised before LoadConfig, so a subscriber can still install a configuration provider.
    State().willInitialize.Raise();
    try {
        LoadConfig();
    } catch (const std::exception& e) {
        logging::Log::Error(std::string("Core initialization stopped: the configuration cannot be loaded: ") +
                            e.what());
        // The initializer was not started, so the failure is reported from here in the same order
        // as below: event, then callback.
        State().initializationFailed.Raise();
        if (callback) callback(false);
        return;
    }
    init.Initialize([callback = std::move(callback)](bool success) {
        auto& s = State();
        if (success) {
            if (auto states = Property<ICoreStatesHook>("States")) states->OnCoreInitialized();
            // A changed configuration file only triggers the handler; initialization still counts
            // as succeeded.
            if (!config::ConfigTools::IsConfigFileUnchanged() && s.configHashMismatch) s.configHashMismatch();
            s.initializationSucceeded.Raise();
        } else {
            s.initializationFailed.Raise();
        }
        if (callback) callback(success);
    });
}

void Core::Deinitialize(std::function<void()> callback) { Teardown(std::move(callback), false); }
void Core::ShutDown(std::function<void()> callback) { Teardown(std::move(callback), true); }

bool Core::IsInitialized() { return Initializer().IsInitialized(); }
bool Core::IsInitializing() { return Initializer().IsInitializing(); }
bool Core::IsDeinitializing() { return State().isDeinitializing; }
bool Core::IsShuttingDown() { return State().isShuttingDown; }

Event<>& Core::WillInitialize() { return State().willInitialize; }
Event<>& Core::InitializationSucceeded() { return State().initializationSucceeded; }
Event<>& Core::InitializationFailed() { return State().initializationFailed; }
Event<>& Core::WillDeinitialize() { return State().willDeinitialize; }
Event<>& Core::Deinitialized() { return State().deinitialized; }

std::shared_ptr<ICoreService> Core::Property(std::string_view name) { return Initializer().Property(name); }
std::shared_ptr<IEngineHostService> Core::EngineHost() { return Property<IEngineHostService>("EngineHost"); }
std::shared_ptr<IRemoteConfigHandler> Core::RemoteConfigHandler() { return Initializer().RemoteConfigHandler(); }

// Drops the initializer without calling its Deinitialize and clears the subscribers, so handlers
// from one test do not run in the next.
void ResetCoreForTests() {
    auto& s = State();
    s.initializer.reset();
    s.configProvider = nullptr;
    s.configHashMismatch = nullptr;
    config::ConfigTools::ResetConfigCache();
    s.isShuttingDown = false;
    s.isDeinitializing = false;
    s.announcingTeardown = false;
    s.joinedCallbacks.clear();
    s.willInitialize.Clear();
    s.initializationSucceeded.Clear();
    s.initializationFailed.Clear();
    s.willDeinitialize.Clear();
    s.deinitialized.Clear();
}

}  // namespace velmora::registry
