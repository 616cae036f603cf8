/*
 * Imitates three Java ad classes that report events to a listener, with a seeded random player
 * deciding on clicks and skips. Show() checks the files, draws the decisions and passes each event
 * to Send(), which queues it on the runtime. Settings, random generator, listeners and the current
 * banner sit in one process-wide PluginState behind a single mutex. That mutex is not recursive,
 * so it is released before Player() or a listener is called.
 */
#include <velmora/platform/android_sim/simulated_web_view_plugin.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include <velmora/platform/android_sim/simulated_class_catalogue.h>

namespace velmora::platform::android_sim {

using android::JavaObject;
using android::JavaValue;

namespace {

struct PluginState {
    std::mutex m;
    WebViewPlayerSettings settings;
    // Initialised from settings.seed, so it has to be declared after settings.
    std::mt19937 random{settings.seed};
    // Listener per class, for the runtime that set it.
    std::map<std::string, JavaObject> listeners;
    std::string shownBanner;  // shown and not yet unloaded
};

PluginState& State() {
    // Built on first use, so it does not depend on the initialisation order of statics in other
    // source files.
    static PluginState state;
    return state;
}

// The file path inside {"$asset_path_0$": "..."}; "" when there is none.
std::string ContentPath(const std::string& displayContent) {
    // A plain text search, not a JSON parse: key, colon and opening quote must follow each other
    // without spaces.
    const std::string key = "\"$asset_path_0$\":\"";
    auto at = displayContent.find(key);
    if (at == std::string::npos) return {};
    std::string path;
    for (auto i = at + key.size(); i < displayContent.size() && displayContent[i] != '"'; ++i) {
        // Drops the backslash and takes the next character as it is, so "ads\/a.html" gives
        // "ads/a.html" and an escaped quote does not end the path.
        if (displayContent[i] == '\\' && i + 1 < displayContent.size()) ++i;
        path += displayContent[i];
    }
    return path;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, so a path that cannot be examined
    // counts as missing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The listener is looked up when the event is delivered: the full-screen
// classes are shown before their listener is set.
void Send(SimulatedAndroidRuntime& runtime, const std::string& cls, const std::string& adId, const std::string& event,
          const std::string& data, const Delivery& delivery) {
    runtime.Deliver(delivery, [cls, adId, event, data] {
        JavaObject listener;
        {
            std::lock_guard lock(State().m);
            auto it = State().listeners.find(cls);
            if (it == State().listeners.end()) return;
            // Copied out so that the Java call runs without the lock; a listener may itself show
            // an ad or set a listener, which locks again. Without a listener the event is dropped.
            listener = it->second;
        }
        if (listener) listener.Call<void>("OnAdEventReceived", adId, event, data);
    });
}

Delivery After(double seconds, Delivery::Thread thread) {
    Delivery d = Delivery::AfterSeconds(seconds);
    d.thread = thread;
    return d;
}

// Show: "shown", then what the simulated player does.
JavaValue Show(SimulatedCall& call, const std::string& cls) {
    call.ExpectArgs(3);
    const auto id = call.Arg<std::string>(0);
    const bool shown = Exists(call.Arg<std::string>(1)) && Exists(ContentPath(call.Arg<std::string>(2)));
    auto& runtime = call.Runtime();
    WebViewPlayerSettings player;
    bool click = false, skip = false;
    std::string previousBanner;
    {
        std::lock_guard lock(State().m);
        player = State().settings;
        std::uniform_real_distribution<double> chance(0, 1);
        // Both numbers are drawn on every show, whatever the class, so each show advances the
        // sequence equally and a seed gives repeatable decisions. A rate of 0 switches the
        // decision off.
        click = chance(State().random) < player.clickRate;
        skip = chance(State().random) < player.skipRate;
        if (cls == "WebViewBanner") {
            previousBanner = State().shownBanner;
            State().shownBanner = id;
        }
    }
    // Showing the same id again is not an override. The event is queued ahead of the new banner's
    // "shown".
    if (!previousBanner.empty() && previousBanner != id)
        Send(runtime, cls, previousBanner, "override", "", After(0, player.thread));
    if (player.reportShown) Send(runtime, cls, id, "shown", shown ? "true" : "false", After(0, player.thread));
    if (!shown || !player.autoplay) return {};
    if (cls == "WebViewInterstitial") {
        // With the default 3 seconds a click comes at 1.5 s and "hidden" at 3 s.
        if (click) Send(runtime, cls, id, "click", "", After(player.interstitialSeconds / 2, player.thread));
        Send(runtime, cls, id, "hidden", "", After(player.interstitialSeconds, player.thread));
    } else if (cls == "WebViewRewarded") {
        // With the default 5 seconds a skipped ad closes after about 1.67 s with "false", and a
        // click would come at about 0.83 s. Watched to the end, it closes at 5 s with "true", and
        // a click would come at 2.5 s.
        const double watched = skip ? player.rewardedSeconds / 3 : player.rewardedSeconds;
        if (click) Send(runtime, cls, id, "click", "", After(watched / 2, player.thread));
        Send(runtime, cls, id, "OnAdHidden", skip ? "false" : "true", After(watched, player.thread));
    } else if (click) {
        // A banner has no end of its own, so the click has a fixed delay and no closing event
        // follows; those come from HideBanner and UnloadBanner.
        Send(runtime, cls, id, "click", "", After(2, player.thread));
    }
    return {};
}

constexpr const char* kShowSignature = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

// A name other than the banner's or the interstitial's gets the rewarded method.
std::shared_ptr<SimulatedJavaClass> MakeClass(const std::string& simpleName) {
    auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedWebViewPackage + simpleName);
    cls->DefineStaticMethod("SetAdEventListener", "(Lcom/quillon/crosspromotion/WebViewAdEventListener;)V",
                            [simpleName](SimulatedCall& call) {
                                call.ExpectArgs(1);
                                auto listener = call.RetainArg(0);
                                std::lock_guard lock(State().m);
                                State().listeners[simpleName] = listener;
                                return JavaValue();
                            });
    if (simpleName == "WebViewBanner") {
        cls->DefineStaticMethod("ShowBanner", kShowSignature,
                                [](SimulatedCall& call) { return Show(call, "WebViewBanner"); });
        cls->DefineStaticMethod("HideBanner", "()V", [](SimulatedCall& call) {
            call.ExpectArgs(0);
            std::string id;
            {
                std::lock_guard lock(State().m);
                // The id is read but kept, so a hidden banner can still be unloaded or overridden.
                id = State().shownBanner;
            }
            if (!id.empty())
                Send(call.Runtime(), "WebViewBanner", id, "hidden", "",
                     After(0, SimulatedWebViewPlugin::Player().thread));
            return JavaValue();
        });
        cls->DefineStaticMethod("UnloadBanner", "()V", [](SimulatedCall& call) {
            call.ExpectArgs(0);
            std::string id;
            {
                std::lock_guard lock(State().m);
                // Taking the id out makes a second unload send nothing, and spares the next banner
                // an "override" for this one.
                id = std::exchange(State().shownBanner, std::string());
            }
            if (!id.empty())
                Send(call.Runtime(), "WebViewBanner", id, "unloaded", "",
                     After(0, SimulatedWebViewPlugin::Player().thread));
            return JavaValue();
        });
    } else if (simpleName == "WebViewInterstitial") {
        cls->DefineStaticMethod("ShowInterstitial", kShowSignature,
                                [](SimulatedCall& call) { return Show(call, "WebViewInterstitial"); });
    } else {
        cls->DefineStaticMethod("ShowRewarded", kShowSignature,
                                [](SimulatedCall& call) { return Show(call, "WebViewRewarded"); });
    }
    return cls;
}

}  // namespace

void SimulatedWebViewPlugin::Register() {
    for (const char* name : {"WebViewBanner", "WebViewInterstitial", "WebViewRewarded"}) {
        const std::string simple = name;
        RegisterSimulatedClass(kSimulatedWebViewPackage + simple, [simple](SimulatedAndroidRuntime&) {
            {
                // A new runtime starts without listeners and shown banners.
                std::lock_guard lock(State().m);
                // Runs when the factory is called, not at registration. Settings and the random
                // sequence are left as they are.
                State().listeners.erase(simple);
                if (simple == "WebViewBanner") State().shownBanner.clear();
            }
            return MakeClass(simple);
        });
    }
}

void SimulatedWebViewPlugin::SetPlayer(const WebViewPlayerSettings& settings) {
    std::lock_guard lock(State().m);
    State().settings = settings;
    // Restarts the sequence even if the seed is unchanged, so the same shows afterwards repeat the
    // same decisions.
    State().random.seed(settings.seed);
}

WebViewPlayerSettings SimulatedWebViewPlugin::Player() {
    std::lock_guard lock(State().m);
    return State().settings;
}

// Uses the delivery it is given, not the thread from the settings. True means queued: Send() looks
// the listener up again on delivery.
bool SimulatedWebViewPlugin::Emit(SimulatedAndroidRuntime& runtime, const std::string& simpleClassName,
                                  const std::string& adId, const std::string& eventId, const std::string& data,
                                  const Delivery& delivery) {
    {
        std::lock_guard lock(State().m);
        if (!State().listeners.count(simpleClassName)) return false;
    }
    Send(runtime, simpleClassName, adId, eventId, data, delivery);
    return true;
}

}  // namespace velmora::platform::android_sim
