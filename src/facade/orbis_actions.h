#pragma once
// The state-machine actions through which the game's scenes reach Orbis:
// start it, show an interstitial or a rewarded video, read a remote value
// into a variable and send an analytics event.
//
// The show actions stay in their state until Orbis reports the outcome and
// drop their handlers when the state is left, whatever the reason.
// Everything on the main thread.
#include <array>
#include <memory>
#include <string>

#include <velmora/platform/vendor/state_machine_action.h>
#include <velmora/platform/vendor/state_machine_variable.h>
#include <velmora/remote/firebase_crashlytics_service.h>
#include <velmora/support/event.h>

namespace velmora::facade {

namespace vendor = platform::vendor;

// The remote switches of rewarded-video offers; the remote key is the name.
enum class AdRemoteKey {
    VIDEO_WIN_ACTIVE = 0,
    VIDEO_SKIP_ACTIVE = 1,
    VIDEO_SKINWIN_ACTIVE = 2,
    VIDEO_SKINSTORE_ACTIVE = 3,
    VIDEO_HEALTH_ACTIVE = 4,
    VIDEO_POWER_ACTIVE = 5,
    VIDEO_CHESTKEYS_ACTIVE = 6,
    VIDEO_SKIPMISSION_ACTIVE = 7,
};
const char* AdRemoteKeyName(AdRemoteKey key);

class OrbisInitialize : public vendor::StateMachineAction {
public:
    std::shared_ptr<remote::IFirebaseCrashlyticsService> FirebaseCrashlyticsService;

    void OnEnter() override;
    void OnExit() override { entered_ = false; }

private:
    void OnSucceeded();
    void OnFailed();

    bool entered_ = false;
    bool subscribed_ = false;
    ScopedSubscription succeeded_, failed_, deinitialized_;
};

class OrbisShowInterstitial : public vendor::StateMachineAction {
public:
    vendor::StringVariable placement = vendor::StringVariable::None();
    std::string successEvent;
    std::string failedEvent;

    void OnEnter() override;
    void OnExit() override { Unsubscribe(); }

private:
    void Unsubscribe();
    void Outcome(const std::string& eventName);
    ScopedSubscription close_, fail_;
};

class OrbisShowAd : public vendor::StateMachineAction {
public:
    vendor::StringVariable placement = vendor::StringVariable::None();
    AdRemoteKey remoteKeyName = AdRemoteKey::VIDEO_WIN_ACTIVE;
    std::string successEvent;
    std::string skippedEvent;
    std::string failedEvent;

    void OnEnter() override;
    void OnExit() override { Unsubscribe(); }

private:
    void Unsubscribe();
    void Outcome(const std::string& eventName);
    ScopedSubscription success_, fail_, cancel_;
};

class OrbisGetFromRemote : public vendor::StateMachineAction {
public:
    vendor::StringVariable keyName;
    vendor::AnyVariable defaultValue;
    vendor::AnyVariable storeVariable;

    void OnEnter() override;
};

class OrbisSendEvent : public vendor::StateMachineAction {
public:
    vendor::StringVariable eventName;
    std::int32_t limitSendCount = 0;
    vendor::IntVariable limitSendVariableToCheck;
    std::array<std::string, 5> paramName;
    std::array<vendor::AnyVariable, 5> paramValue;

    void OnEnter() override;
};

// The bucket text of a soft-currency amount ("0k", "1k", "2.5k", ... "100k").
std::string SoftCurrencyBucket(std::int64_t amount);

}  // namespace velmora::facade
