/*
 * Answers the Java calls of remote config, analytics and crash reporting inside the simulated
 * runtime. Process-wide settings, copied under a mutex when a call needs them, choose how remote
 * config behaves. There a caller sets a listener, initializes, then fetches; the fetch reads a
 * JSON table on the background thread, stores it and tells the listener, after which the entries
 * can be listed. Analytics appends each event as one JSON line to a file, together with the
 * consent and user id set so far. Crash reporting checks its arguments and keeps nothing.
 */
#include <velmora/platform/android_sim/simulated_firebase_classes.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <velmora/platform/android_sim/simulated_class_catalogue.h>
#include <velmora/platform/android_sim/simulated_platform_classes.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/http_client_factory.h>

namespace velmora::platform::android_sim {

using android::JavaObject;
using android::JavaValue;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// This mutex guards the object behind Settings(). Both are function-local statics, built on first
// use, so they do not depend on the initialization order of other files.
std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}
SimulatedRemoteConfigSettings& Settings() {
    static SimulatedRemoteConfigSettings settings;
    return settings;
}

// --- remote config ---------------------------------------------------------

std::optional<Entries> ParseTable(const std::string& text, std::string& error) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    // The ordered type keeps the keys in the order of the text, which is also the order of the
    // list handed to Java.
    auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the remote table is not a JSON object";
        return std::nullopt;
    }
    Entries entries;
    // Strings are stored bare and other values as JSON text: {"a":"x","b":3,"c":[1,2]} gives a =
    // x, b = 3 and c = [1,2].
    for (const auto& [key, value] : json.items())
        entries.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    return entries;
}

// Reads the table from the source; runs on the runtime's background thread.
std::optional<Entries> ReadTable(const std::string& source, std::string& error) {
    // Having no source counts as a successful fetch of an empty table, not as a failure.
    if (source.empty()) return Entries{};
    // With a start position of 0, rfind can match only at the front, so this is a case-sensitive
    // prefix test.
    if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
        auto task = http::HttpClientFactory::Shared()->Send(
            http::HttpClientFactory::MakeGet(http::RequestKind::Api, source));
        // Blocks until the request has finished, which is why this must stay off the main thread.
        task.Wait();
        const http::HttpResponse response = task.TakeResult();
        if (!response.IsSuccess()) {
            error = "GET " + source + " answered " + std::to_string(response.statusCode) +
                    (response.errorMessage.empty() ? "" : " (" + response.errorMessage + ")");
            return std::nullopt;
        }
        return ParseTable(response.body, error);
    }
    std::string path = source.rfind("file://", 0) == 0 ? source.substr(7) : source;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return ParseTable(std::string(std::istreambuf_iterator<char>(in), {}), error);
}

// One key and value pair as a Java object. The getters own copies of both strings, so an entry
// does not depend on the list it came from.
class SimulatedConfigEntry final : public SimulatedJavaObject {
public:
    SimulatedConfigEntry(std::string key, std::string value) : SimulatedJavaObject(kSimulatedRemoteConfigEntryClass) {
        DefineField("key", [key = std::move(key)] { return JavaValue(key); });
        DefineField("value", [value = std::move(value)] { return JavaValue(value); });
    }
};

// A fixed copy of the table in the shape of a Java list. Because the entries are const, reads need
// no lock, and a later fetch does not change a list already handed out.
class SimulatedEntryList final : public SimulatedJavaObject {
public:
    explicit SimulatedEntryList(Entries entries)
        : SimulatedJavaObject("java.util.ArrayList"), entries_(std::move(entries)) {
        DefineMethod("size", "()I", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            // The cast matters: the signature promises a Java int, and a result of another width
            // would not fit it.
            return JavaValue(static_cast<std::int32_t>(entries_.size()));
        });
        DefineMethod("get", "(I)Ljava/lang/Object;", [this](SimulatedCall& call) {
            call.ExpectArgs(1);
            const std::int32_t i = call.Arg<std::int32_t>(0);
            // With 3 entries, indexes 0 to 2 pass, while 3 raises "Index 3 out of bounds for
            // length 3".
            if (i < 0 || static_cast<std::size_t>(i) >= entries_.size())
                call.Throw(
                    "java.lang.IndexOutOfBoundsException",
                    "Index " + std::to_string(i) + " out of bounds for length " + std::to_string(entries_.size()));
            return call.Wrap(std::make_shared<SimulatedConfigEntry>(entries_[i].first, entries_[i].second));
        });
    }

private:
    const Entries entries_;
};

// Holds the listener, the initialize flag and the last fetched table, all guarded by m_ because
// calls and background work both touch them. Pending callbacks capture this object and the runtime
// without owning them, so both must outlive those callbacks.
class SimulatedRemoteConfig final : public SimulatedJavaObject {
public:
    explicit SimulatedRemoteConfig(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaObject(kSimulatedRemoteConfigClass) {
        DefineMethod("setListener", "(Lcom/velmora/firebase/remoteconfig/FirebaseRemoteConfigListener;)V",
                     [this](SimulatedCall& call) {
                         call.ExpectArgs(1);
                         std::lock_guard lock(m_);
                         // The listener is used after this call has returned, hence the retained
                         // argument. Setting another listener replaces the first.
                         listener_ = call.RetainArg(0);
                         return JavaValue();
                     });
        DefineMethod("initialize", "(J)V", [this](SimulatedCall& call) {
            call.ExpectArgs(1);
            // Only the type of the argument matters here: an int is refused where a long is due,
            // and the number itself is not used.
            if (!call.Args()[0].Is<std::int64_t>()) call.SignatureMismatch();
            const auto settings = SimulatedFirebaseSettings();
            {
                std::lock_guard lock(m_);
                // The flag is set at once, not when InitializeSucceeded is delivered, so a fetch
                // made between the two is accepted.
                initializeCalled_ = true;
            }
            Delivery d = Delivery::AfterFrames(settings.initializeFrames);
            d.thread = settings.callbackThread;
            call.Later(d, [this] { Notify("InitializeSucceeded"); });
            return JavaValue();
        });
        DefineMethod("fetch", "()V", [this, &runtime](SimulatedCall& call) {
            call.ExpectArgs(0);
            // The settings and the flag are fixed at the moment of the call. Changing the
            // settings, or initializing, after this point does not alter a fetch already under
            // way.
            const auto settings = SimulatedFirebaseSettings();
            bool initialized;
            {
                std::lock_guard lock(m_);
                initialized = initializeCalled_;
            }
            // Slow mode differs from normal only in this wait: with slowSeconds at 5 the table is
            // read 5 seconds later, and the fetch can still succeed or fail by its source.
            Delivery d = settings.mode == SimulatedRemoteConfigSettings::Mode::Slow
                             ? Delivery::AfterSeconds(settings.slowSeconds)
                             : Delivery::Soon();
            d.thread = Delivery::Thread::Background;
            call.Later(d, [this, &runtime, settings, initialized] {
                std::string error;
                std::optional<Entries> table;
                // The order of the tests counts: a fetch without initialize fails in every mode,
                // even in Empty, which otherwise succeeds with no entries.
                if (!initialized)
                    error = "fetch before initialize";
                else if (settings.mode == SimulatedRemoteConfigSettings::Mode::Fail)
                    error = "failure mode";
                else if (settings.mode == SimulatedRemoteConfigSettings::Mode::Empty)
                    table = Entries{};
                else
                    table = ReadTable(settings.source, error);
                // A failed fetch leaves the previous entries in place; a successful one replaces
                // them all, even with an empty table. The size is logged before the move empties
                // the table.
                if (table) {
                    runtime.Log("Simulated remote config: fetched " + std::to_string(table->size()) + " entries" +
                                (settings.source.empty() ? "" : " from " + settings.source));
                    std::lock_guard lock(m_);
                    entries_ = std::move(*table);
                } else {
                    runtime.Log("Simulated remote config: fetch failed: " + error);
                }
                // Moving the entries out leaves the optional engaged, so it still tells success
                // from failure. The lock ended with the block above, which Notify needs because it
                // takes m_ itself, and the entries are stored before the listener hears of them.
                const char* callback = table ? "FetchSucceeded" : "FetchFailed";
                // This code already runs on the background thread, so a listener wanted there is
                // called directly; otherwise the call goes back through the runtime. The captured
                // pointer refers to a string literal and stays valid.
                if (settings.callbackThread == Delivery::Thread::Background)
                    Notify(callback);
                else
                    runtime.Deliver(Delivery::Soon(), [this, callback] { Notify(callback); });
            });
            return JavaValue();
        });
        DefineMethod("getConfigEntries", "()Ljava/util/List;", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            // The list copies the entries while the lock is held, so a fetch finishing at the same
            // time cannot change them halfway.
            std::lock_guard lock(m_);
            return call.Wrap(std::make_shared<SimulatedEntryList>(entries_));
        });
    }

private:
    // Copies the listener under the lock and calls it after releasing it, since a listener may
    // call getConfigEntries or setListener, which lock m_ again. Without a listener the
    // notification is dropped.
    void Notify(const char* method) {
        JavaObject listener;
        {
            std::lock_guard lock(m_);
            listener = listener_;
        }
        if (listener) listener.Call(method);
    }

    std::mutex m_;
    JavaObject listener_;
    bool initializeCalled_ = false;
    Entries entries_;
};

// --- analytics --------------------------------------------------------------

nlohmann::json ToJson(const JavaValue& value) {
    // Plain values and string lists keep their JSON type and an empty value becomes null. Anything
    // else is written as its type name in angle brackets, so an object in a bundle still leaves a
    // trace in the event line.
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                               std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                               std::is_same_v<T, float> || std::is_same_v<T, double> ||
                               std::is_same_v<T, std::vector<std::string>>)
                return v;
            else
                return "<" + JavaValue(v).TypeName() + ">";
        },
        value.Variant());
}

// Answers the request for the app instance id through a listener. Its mutex guards only the
// listener, which is copied out before the call for the same reason as in remote config.
class SimulatedAnalyticsInstance final : public SimulatedJavaObject {
public:
    SimulatedAnalyticsInstance() : SimulatedJavaObject(kSimulatedAnalyticsClass) {
        DefineMethod("setListener", "(Lcom/quillon/sdk/firebase/core/AppInstanceIdListener;)V",
                     [this](SimulatedCall& call) {
                         call.ExpectArgs(1);
                         std::lock_guard lock(m_);
                         listener_ = call.RetainArg(0);
                         return JavaValue();
                     });
        DefineMethod("getAppInstanceId", "()V", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            const auto settings = SimulatedFirebaseSettings();
            // The id is taken now but the listener only at delivery, so a listener set in between
            // still gets the answer. The configured callback thread is not consulted: this reply
            // comes on the background thread.
            call.Later(Delivery::Soon().OnBackgroundThread(), [this, id = settings.appInstanceId] {
                JavaObject listener;
                {
                    std::lock_guard lock(m_);
                    listener = listener_;
                }
                if (listener) listener.Call("AppInstanceIdReceived", id);
            });
            return JavaValue();
        });
    }

private:
    std::mutex m_;
    JavaObject listener_;
};

// The static side of analytics. Consent and user id stay as last set and are stamped on each later
// event; the single instance is made with the class, so a listener set through one handle serves
// them all.
class SimulatedAnalyticsClass final : public SimulatedJavaClass {
public:
    explicit SimulatedAnalyticsClass(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaClass(kSimulatedAnalyticsClass), instance_(std::make_shared<SimulatedAnalyticsInstance>()) {
        DefineStaticMethod("getInstance", "()Lcom/quillon/sdk/firebase/core/Analytics;", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            return call.Wrap(instance_);
        });
        // Defined without a signature because the bundle is optional; the argument count is
        // checked by hand instead.
        DefineStaticMethod("logEvent", [this, &runtime](SimulatedCall& call) {
            if (call.ArgCount() != 1 && call.ArgCount() != 2) call.SignatureMismatch();
            // Insertion order is kept, so a line reads like
            // {"t":12.5,"name":"start","params":{"level":3},"consent":true,"userId":null}.
            nlohmann::ordered_json line;
            engine::Engine* engine = runtime.GetEngine();
            line["t"] = engine ? engine->Time().realTimeSinceStartUp : 0.0;
            line["name"] = call.Arg<std::string>(0);
            nlohmann::ordered_json params = nlohmann::ordered_json::object();
            if (call.ArgCount() == 2) {
                auto bundle = call.ObjectArg<SimulatedBundle>(1);
                // A null bundle leaves params as an empty object, the same as leaving the argument
                // out.
                if (bundle)
                    for (const auto& [key, value] : bundle->Entries()) params[key] = ToJson(value);
            }
            line["params"] = std::move(params);
            // Held to the end of the handler, so consent and user id belong to the same moment and
            // lines from two threads do not mix in the file.
            std::lock_guard lock(m_);
            // Null means setConsent has not been called yet, which keeps "not asked" apart from a
            // refusal.
            line["consent"] = consent_ ? nlohmann::ordered_json(*consent_) : nlohmann::ordered_json(nullptr);
            line["userId"] = userId_ ? nlohmann::ordered_json(*userId_) : nlohmann::ordered_json(nullptr);
            // The path comes from the engine, so without one the event is checked and built but
            // not written.
            if (engine) {
                const auto path = AnalyticsEventsLogPath(engine->App().persistentDataPath);
                // Opened for each event and closed at the end of this block, which flushes the
                // line before the call returns. Binary mode keeps the line end a single byte on
                // each platform.
                std::ofstream out(path, std::ios::app | std::ios::binary);
                out << line.dump() << "\n";
            }
            return JavaValue();
        });
        DefineStaticMethod("setConsent", "(Z)V", [this](SimulatedCall& call) {
            call.ExpectArgs(1);
            std::lock_guard lock(m_);
            consent_ = call.Arg<bool>(0);
            return JavaValue();
        });
        DefineStaticMethod("setUserId", "(Ljava/lang/String;)V", [this](SimulatedCall& call) {
            call.ExpectArgs(1);
            std::lock_guard lock(m_);
            userId_ = call.Arg<std::string>(0);
            return JavaValue();
        });
        DefineStaticMethod("setUserProperty", "(Ljava/lang/String;Ljava/lang/String;)V", [](SimulatedCall& call) {
            call.ExpectArgs(2);
            // The arguments are read only to check their types; user properties are not stored and
            // do not appear in the event lines.
            call.Arg<std::string>(0);
            call.Arg<std::optional<std::string>>(1);
            return JavaValue();
        });
    }

private:
    std::shared_ptr<SimulatedAnalyticsInstance> instance_;
    std::mutex m_;
    std::optional<bool> consent_;
    std::optional<std::string> userId_;
};

// --- crash reports ----------------------------------------------------------

std::shared_ptr<SimulatedJavaClass> MakeCrashlyticsClass() {
    auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedCrashlyticsClass);
    // Takes several value types, so it has no fixed signature. String, int, float and bool pass; a
    // long or a double is a signature mismatch.
    cls->DefineStaticMethod("setCustomKey", [](SimulatedCall& call) {
        call.ExpectArgs(2);
        call.Arg<std::string>(0);
        const JavaValue& v = call.Args()[1];
        if (!(v.Is<std::string>() || v.Is<std::int32_t>() || v.Is<float>() || v.Is<bool>())) call.SignatureMismatch();
        return JavaValue();
    });
    // These three share one handler because each takes a single string and answers nothing.
    for (const char* method : {"logMessage", "setUserId", "logException"})
        cls->DefineStaticMethod(method, "(Ljava/lang/String;)V", [](SimulatedCall& call) {
            call.ExpectArgs(1);
            call.Arg<std::optional<std::string>>(0);
            return JavaValue();
        });
    cls->DefineStaticMethod("setCrashlyticsCollectionEnabled", "(Z)V", [](SimulatedCall& call) {
        call.ExpectArgs(1);
        call.Arg<bool>(0);
        return JavaValue();
    });
    return cls;
}

}  // namespace

// Replaces all settings together; calls that have already taken their copy are not affected.
void SetSimulatedFirebaseSettings(const SimulatedRemoteConfigSettings& settings) {
    std::lock_guard lock(SettingsMutex());
    Settings() = settings;
}

// Returns a copy, so the caller works with one consistent set and holds no lock while using it.
SimulatedRemoteConfigSettings SimulatedFirebaseSettings() {
    std::lock_guard lock(SettingsMutex());
    return Settings();
}

// Matching is exact and case-sensitive: "slow" is accepted, "Slow" is not. On false, mode keeps
// its former value.
bool ParseRemoteConfigMode(const std::string& text, SimulatedRemoteConfigSettings::Mode& mode) {
    using Mode = SimulatedRemoteConfigSettings::Mode;
    if (text == "normal")
        mode = Mode::Normal;
    else if (text == "fail")
        mode = Mode::Fail;
    else if (text == "empty")
        mode = Mode::Empty;
    else if (text == "slow")
        mode = Mode::Slow;
    else
        return false;
    return true;
}

// Only joins the folder and the file name; it creates neither.
std::filesystem::path AnalyticsEventsLogPath(const std::string& persistentDataPath) {
    return std::filesystem::path(persistentDataPath) / kAnalyticsEventsLogName;
}

// Call this before creating the runtime that needs these classes, since a runtime takes the
// catalogue's entries when it is constructed.
void RegisterSimulatedFirebaseClasses() {
    RegisterSimulatedClass(kSimulatedRemoteConfigClass, [](SimulatedAndroidRuntime& runtime) {
        auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedRemoteConfigClass);
        // Made once per factory run and shared by the getInstance handler, which keeps it alive.
        // Repeated getInstance calls therefore reach the same listener and entries, while another
        // runtime gets its own.
        auto instance = std::make_shared<SimulatedRemoteConfig>(runtime);
        cls->DefineStaticMethod("getInstance", "()Lcom/velmora/firebase/remoteconfig/FirebaseRemoteConfigWrapper;",
                                [instance](SimulatedCall& call) {
                                    call.ExpectArgs(0);
                                    return call.Wrap(instance);
                                });
        return cls;
    });
    RegisterSimulatedClass(kSimulatedAnalyticsClass, [](SimulatedAndroidRuntime& runtime) {
        return std::make_shared<SimulatedAnalyticsClass>(runtime);
    });
    RegisterSimulatedClass(kSimulatedCrashlyticsClass, [](SimulatedAndroidRuntime&) { return MakeCrashlyticsClass(); });
}

}  // namespace velmora::platform::android_sim
