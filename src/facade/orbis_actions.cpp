/*
 * Runs the steps of a visual state machine that drive the ads facade: wait for the registry, show
 * an interstitial or rewarded ad, read a remote value, send an analytics event. Work starts in
 * OnEnter, and a step is left either through Finish or by sending the machine a named event. The
 * ad steps subscribe to the static events of Orbis, request the ad and let the first outcome end
 * the wait. They also share InterstitialPacing, which the interstitial step consults and both
 * steps update once an ad is requested. The initialization step has to come before the ad steps,
 * since it starts the singleton.
 */
#include <velmora/facade/orbis_actions.h>

#include <any>
#include <cctype>
#include <charconv>
#include <cmath>

#include <velmora/facade/interstitial_mechanism.h>
#include <velmora/facade/main_thread_entry.h>
#include <velmora/facade/orbis.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/vendor/state_machine.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_service.h>

namespace velmora::facade {

namespace engine = platform::engine;
namespace console = platform::engine::debug;
using vendor::BoolVariable;
using vendor::FloatVariable;
using vendor::IntVariable;
using vendor::StringVariable;

// Turns the enum value into the key looked up in the remote table, so each string must match the
// table's spelling exactly.
const char* AdRemoteKeyName(AdRemoteKey key) {
    switch (key) {
        case AdRemoteKey::VIDEO_WIN_ACTIVE: return "VIDEO_WIN_ACTIVE";
        case AdRemoteKey::VIDEO_SKIP_ACTIVE: return "VIDEO_SKIP_ACTIVE";
        case AdRemoteKey::VIDEO_SKINWIN_ACTIVE: return "VIDEO_SKINWIN_ACTIVE";
        case AdRemoteKey::VIDEO_SKINSTORE_ACTIVE: return "VIDEO_SKINSTORE_ACTIVE";
        case AdRemoteKey::VIDEO_HEALTH_ACTIVE: return "VIDEO_HEALTH_ACTIVE";
        case AdRemoteKey::VIDEO_POWER_ACTIVE: return "VIDEO_POWER_ACTIVE";
        case AdRemoteKey::VIDEO_CHESTKEYS_ACTIVE: return "VIDEO_CHESTKEYS_ACTIVE";
        case AdRemoteKey::VIDEO_SKIPMISSION_ACTIVE: return "VIDEO_SKIPMISSION_ACTIVE";
    }
    // Reached for a value outside the enumerators, for example one cast from an integer; the
    // caller then gets an empty key instead of undefined behaviour.
    return "";
}

namespace {

// Both ad steps resolve the placement here once per entry, so the readiness check and the show
// call use the same name.
std::string PlacementOf(const StringVariable& placement) { return placement.IsNone() ? "DEFAULT" : placement.Value(); }

}  // namespace

// ---- OrbisInitialize ----------------------------------------------------

void OrbisInitialize::OnEnter() {
    entered_ = true;
    // The subscriptions are made once and kept, so entering the state again does not add a second
    // set of handlers.
    if (!subscribed_) {
        subscribed_ = true;
        succeeded_ = registry::Core::InitializationSucceeded().Subscribe([this] { OnSucceeded(); });
        failed_ = registry::Core::InitializationFailed().Subscribe([this] { OnFailed(); });
        deinitialized_ = registry::Core::Deinitialized().Subscribe([] {});
    }
    // The registry may have come up before this state was entered, in which case waiting for the
    // event alone could leave the state stuck.
    if (registry::Core::IsInitialized()) OnSucceeded();
}

// Can be reached both from the event and directly from OnEnter; the guard lets the first call
// through and ignores signals before entry or after the step has finished. StartOrbis goes first
// because exception reporting lasts only as long as the facade lives.
void OrbisInitialize::OnSucceeded() {
    if (!entered_ || Finished()) return;
    Orbis::StartOrbis();
    FirebaseCrashlyticsService = registry::Core::GetService<remote::IFirebaseCrashlyticsService>();
    Orbis::ReportExceptionsToCrashReports();
    Finish();
}

void OrbisInitialize::OnFailed() {
    if (!entered_ || Finished()) return;
    logging::Log::Error("Core initialization failed!");
    Finish();
}

// ---- OrbisShowInterstitial ----------------------------------------------

void OrbisShowInterstitial::OnEnter() {
    const std::string where = PlacementOf(placement);
    // The remote block is tested first, so a blocked interstitial takes the failure path without
    // asking for readiness or logging that the ad is not ready.
    bool ready = !InterstitialPacing::BlockedByRemoteConfig();
    if (ready && !Orbis::IsInterstitialReady(where)) {
        console::Log("Interstitial Ad not ready- Orbis.IsInterstitialReady returned false");
        ready = false;
    }
    if (!ready) {
        if (failedEvent.empty())
            Finish();
        else
            Machine().SendEvent(failedEvent);
        return;
    }
    // Subscribed before the show call so that an outcome raised while ShowInterstitial is still
    // running is not lost.
    close_ = Orbis::InterstitialCloseEvent.Subscribe([this] { Outcome(successEvent); });
    fail_ = Orbis::InterstitialFailEvent.Subscribe([this] { Outcome(failedEvent); });
    console::Log("Interstitial Ad show call");
    Orbis::ShowInterstitial(where);
    InterstitialPacing::MarkWatched();
    // With no event to send there is no outcome to wait for, so the step finishes right after
    // requesting the ad. Dropping the handlers first keeps a later close or failure from reaching
    // a finished step.
    if (successEvent.empty() && failedEvent.empty()) {
        Unsubscribe();
        Finish();
    }
}

void OrbisShowInterstitial::Unsubscribe() {
    close_.Reset();
    fail_.Reset();
}

// Unsubscribes before sending, because the event can move the machine to another state, and so
// that a second outcome of the same ad, such as a close after a failure, sends nothing more.
void OrbisShowInterstitial::Outcome(const std::string& eventName) {
    Unsubscribe();
    if (!eventName.empty()) Machine().SendEvent(eventName);
}

// ---- OrbisShowAd --------------------------------------------------------

void OrbisShowAd::OnEnter() {
    const std::string where = PlacementOf(placement);
    // Only the exact text "FALSE" switches this placement off; a key that is missing or empty
    // leaves it on.
    const bool blocked = RemoteTableValue(AdRemoteKeyName(remoteKeyName)) == "FALSE";
    if (blocked || !Orbis::IsRewardedReady(where, false)) {
        if (failedEvent.empty())
            Finish();
        else
            Machine().SendEvent(failedEvent);
        return;
    }
    success_ = Orbis::VideoSuccessEvent.Subscribe([this] { Outcome(successEvent); });
    fail_ = Orbis::VideoFailEvent.Subscribe([this] { Outcome(failedEvent); });
    cancel_ = Orbis::VideoCancelEvent.Subscribe([this] { Outcome(skippedEvent); });
    Orbis::ShowRewarded(where);
    // Rewarded ads touch the interstitial pacing too, so the time of this video counts there.
    InterstitialPacing::RefreshWatchedTime();
    // All three names must be empty for the step to end at once; a single configured name keeps
    // the subscriptions alive until an outcome arrives.
    if (successEvent.empty() && failedEvent.empty() && skippedEvent.empty()) {
        Unsubscribe();
        Finish();
    }
}

void OrbisShowAd::Unsubscribe() {
    success_.Reset();
    fail_.Reset();
    cancel_.Reset();
}

void OrbisShowAd::Outcome(const std::string& eventName) {
    Unsubscribe();
    if (!eventName.empty()) Machine().SendEvent(eventName);
}

// ---- OrbisGetFromRemote -------------------------------------------------

namespace {

// Copies only when both variables hold type V and otherwise does nothing, which lets
// StoreDefaultAny try the types in turn without knowing which one is held.
template <class V>
void StoreDefault(vendor::AnyVariable& store, const vendor::AnyVariable& fallback) {
    if (auto* target = store.As<V>())
        if (auto* source = fallback.As<V>()) target->SetValue(source->Value());
}

void StoreDefaultAny(vendor::AnyVariable& store, const vendor::AnyVariable& fallback) {
    StoreDefault<StringVariable>(store, fallback);
    StoreDefault<IntVariable>(store, fallback);
    StoreDefault<FloatVariable>(store, fallback);
    StoreDefault<BoolVariable>(store, fallback);
    StoreDefault<vendor::ObjectVariable>(store, fallback);
}

}  // namespace

void OrbisGetFromRemote::OnEnter() {
    // Checked before anything else because the fallback copy silently does nothing when the two
    // types differ.
    if (defaultValue.TypeIndex() != storeVariable.TypeIndex()) {
        console::LogError(
            "Ambiguous types for defaultValue and storeVariable fields. Make sure expected types are same for those "
            "variables.");
        Finish();
        return;
    }
    const bool supported = storeVariable.As<FloatVariable>() || storeVariable.As<IntVariable>() ||
                           storeVariable.As<BoolVariable>() || storeVariable.As<StringVariable>();
    if (!supported) {
        console::LogError("Unsupported variable type, should be Int, Float, Bool or String.");
        // An object variable cannot be filled from remote text, yet it still receives its default
        // here.
        StoreDefaultAny(storeVariable, defaultValue);
        Finish();
        return;
    }
    const std::string key = keyName.IsNone() ? std::string() : keyName.Value();
    // An empty result covers both a missing key and an empty value, so an empty string set
    // remotely cannot override the default.
    const std::string value = RemoteTableValue(key);
    if (value.empty()) {
        console::Log("Remote config value empty for key [" + key + "], using default");
        StoreDefaultAny(storeVariable, defaultValue);
        Finish();
        return;
    }
    if (auto* f = storeVariable.As<FloatVariable>()) {
        auto parsed = ParseRemoteDecimal(value);
        // "nan", "inf" and numbers beyond a float are no value a game can use.
        if (parsed && !std::isfinite(static_cast<float>(*parsed))) parsed.reset();
        if (!parsed) {
            console::LogWarning("Remote config parse to float error for key [" + key + "]:" + "\"" + value +
                                "\" is not a number");
        } else {
            f->SetValue(static_cast<float>(*parsed));
            console::Log("Remote config value [" + f->ToString() + "] for key [" + key +
                         "] successfully retrieved as float");
        }
    } else if (auto* i = storeVariable.As<IntVariable>()) {
        auto parsed = ParseRemoteInt(value);
        if (!parsed) {
            console::LogWarning("Remote config parse to int error for key [" + key + "]:" + "\"" + value +
                                "\" is not an integer");
        } else {
            i->SetValue(*parsed);
            console::Log("Remote config value [" + i->ToString() + "] for key [" + key +
                         "] successfully retrieved as int");
        }
    } else if (auto* b = storeVariable.As<BoolVariable>()) {
        std::string upper = value;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values, which non-ASCII bytes can produce. Upper-casing makes "true", "True" and "TRUE"
        // equal.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != "TRUE" && upper != "FALSE") {
            console::LogWarning("Remote config expected bool value for key [" + key +
                                "] is neither FALSE nor TRUE, using default");
            StoreDefaultAny(storeVariable, defaultValue);
        } else {
            b->SetValue(upper == "TRUE");
            console::Log("Remote config value [" + b->ToString() + "] for key [" + key +
                         "] successfully retrieved as bool");
        }
    } else if (auto* s = storeVariable.As<StringVariable>()) {
        s->SetValue(value);
        console::Log("Remote config value string [" + value + "] for key [" + key + "] successfully retrieved");
    }
    Finish();
}

// ---- OrbisSendEvent -----------------------------------------------------

std::string SoftCurrencyBucket(std::int64_t amount) {
    // Each bound is inclusive and the label names the upper end: 2500 gives "2.5k" and 2501 gives
    // "5k". Zero has its own label, negative amounts fall into "1k", and everything above 50000 is
    // "100k". The tests rely on running in ascending order.
    if (amount == 0) return "0k";
    if (amount < 0 || amount <= 1000) return "1k";
    if (amount <= 2500) return "2.5k";
    if (amount <= 5000) return "5k";
    if (amount <= 7500) return "7.5k";
    if (amount <= 10000) return "10k";
    if (amount <= 20000) return "20k";
    if (amount <= 50000) return "50k";
    return "100k";
}

namespace {

// Integers are widened to 64 bits and floats to double, so a reader of the std::any must cast to
// exactly those types. Types not listed are sent as their text form.
std::any ValueOf(const vendor::AnyVariable& variable) {
    if (auto* s = variable.As<StringVariable>()) return s->Value();
    if (auto* i = variable.As<IntVariable>()) return static_cast<std::int64_t>(i->Value());
    if (auto* f = variable.As<FloatVariable>()) return static_cast<double>(f->Value());
    if (auto* b = variable.As<BoolVariable>()) return b->Value();
    return variable.ToString();
}

}  // namespace

void OrbisSendEvent::OnEnter() {
    const int current = limitSendVariableToCheck.Value();
    // The limit is inclusive: with limitSendCount 3, a counter of 3 still sends and 4 skips the
    // event. A zero or negative limit or counter disables the check.
    if (current > 0 && limitSendCount > 0 && limitSendCount < current) {
        Finish();
        return;
    }
    const std::string name = eventName.IsNone() ? std::string() : eventName.Value();
    const bool softCurrency = name == "spend_softcurrency" || name == "earn_softcurrency";
    remote::EventParameters parameters;
    // paramName and paramValue are parallel lists, so paramValue needs an entry for each name.
    for (std::size_t n = 0; n < paramName.size(); ++n) {
        const auto& variable = paramValue[n];
        if (paramName[n].empty() || variable.TypeIndex() == 0 || variable.ToString().empty()) continue;
        std::any value = ValueOf(variable);
        // Only the list's first slot is treated as the currency amount, and only if it is an
        // integer: 3200 in "spend_softcurrency" is sent as the text "5k". The position counts even
        // when that slot was skipped above, so a later slot never takes its place.
        if (n == 0 && softCurrency) {
            if (auto* amount = variable.As<IntVariable>()) value = SoftCurrencyBucket(amount->Value());
        }
        parameters[paramName[n]] = std::move(value);
    }
    if (!name.empty()) {
        // Without a registered analytics service the event is dropped, not queued, and the step
        // still finishes so the machine is not held up.
        if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) {
            if (parameters.empty())
                analytics->LogEvent(name);
            else
                analytics->LogEvent(name, parameters);
        }
    }
    Finish();
}

}  // namespace velmora::facade
