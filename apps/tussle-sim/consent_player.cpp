#include "consent_player.h"

#include <cmath>
#include <fstream>
#include <random>

#include "platform/android_sim/simulated_firebase_classes.h"
#include "platform/android_sim/simulated_privacy_plugins.h"
#include "privacy/advertising_id_service.h"
#include "privacy/consent_service_interface.h"
#include "registry/core.h"
#include "remote/firebase_crashlytics_service.h"
#include "remote/firebase_service.h"

namespace tussle_sim {

using namespace velmora;
namespace sim = velmora::platform::android_sim;

std::string ConsentChoices::Group() const {
    std::string group = !answersPopup ? "popup never answered" : analyticsOff ? "analytics off in settings" : "popup accepted";
    return limitAdTracking ? group + ", ad tracking limited" : group;
}

ConsentChoices DrawConsentChoices(const PlayerProfile& profile, std::uint32_t seed) {
    std::mt19937 random(seed * 40503u + 17);
    std::uniform_real_distribution<double> chance(0, 1);
    // Every draw is taken, whatever the rates, so one rate does not move the others.
    const double limit = chance(random), accept = chance(random), off = chance(random), delay = chance(random);
    ConsentChoices c;
    c.limitAdTracking = limit < profile.limitAdTrackingRate;
    c.answersPopup = accept < profile.popupAcceptRate;
    c.analyticsOff = c.answersPopup && off < profile.analyticsOffRate;
    c.settingsDelay = 2 + 28 * delay;
    return c;
}

namespace {

std::string StatusText(privacy::ConsentStatus s) {
    return s == privacy::ConsentStatus::Granted ? "granted" : s == privacy::ConsentStatus::Denied ? "denied" : "unknown";
}

}  // namespace

ConsentPlayer::ConsentPlayer(sim::SimulatedAndroidRuntime& android, const PlayerProfile& profile, std::uint32_t seed,
                             PrivacyLedger& ledger, Timeline& timeline, std::filesystem::path eventsLog)
    : choices_(DrawConsentChoices(profile, seed)), ledger_(ledger), timeline_(timeline), eventsLog_(std::move(eventsLog)) {
    std::string advertisingId;
    if (auto gaid = std::dynamic_pointer_cast<sim::SimulatedGoogleAdvertisingIdClass>(
            android.FindSimulatedClass(sim::SimulatedGoogleAdvertisingIdClass::kClassName))) {
        auto answer = gaid->Answer();
        answer.limitAdTracking = choices_.limitAdTracking;
        advertisingId = answer.id;
        gaid->SetAnswer(answer);
        if (auto ads = std::dynamic_pointer_cast<sim::SimulatedNativeAdvertisementsClass>(
                android.FindSimulatedClass(sim::SimulatedNativeAdvertisementsClass::kClassName)))
            ads->SetAnswer(answer);
    }
    if (!choices_.answersPopup)
        if (auto popup = std::dynamic_pointer_cast<sim::SimulatedPrivacyPopupClass>(
                android.FindSimulatedClass(sim::SimulatedPrivacyPopupClass::kClassName)))
            popup->SetPlayer(sim::SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ledger_.SetDeviceValues(advertisingId, sim::SimulatedFirebaseSettings().appInstanceId);
    // Only this session's part of the events log (a returning player's device keeps the earlier ones).
    std::error_code ec;
    const auto size = std::filesystem::file_size(eventsLog_, ec);
    eventsLogStart_ = ec ? 0 : size;
}

void ConsentPlayer::Update(double now) {
    auto consent = consent_.lock();
    if (!consent && registry::Core::IsInitialized()) {
        consent = registry::Core::GetService<privacy::IConsentService>();
        consent_ = consent;
    }
    if (!consent || !registry::Core::IsInitialized()) return;
    if (!watching_) {
        watching_ = true;
        // The popup's answer reaches the ledger at once (a request may follow in the same frame).
        consentChanged_ = consent->ConsentStatusChanged() += [this](privacy::ConsentType type, privacy::ConsentStatus status) {
            if (type == privacy::ConsentType::Analytics) ledger_.SetAnalyticsConsent(StatusText(status));
        };
    }
    const auto analytics = consent->GetConsentStatus(privacy::ConsentType::Analytics);
    if (choices_.analyticsOff && analyticsOffAt_ < 0) {
        if (analytics == privacy::ConsentStatus::Denied) {
            analyticsOffAt_ = now;  // a returning player: off since an earlier session
        } else if (analytics == privacy::ConsentStatus::Granted) {
            if (acceptedAt_ < 0) acceptedAt_ = now;
            if (now >= acceptedAt_ + choices_.settingsDelay) {
                // The settings screen: the stored consent, and collection off now
                // (the status write raises no consent event).
                consent->SetConsentStatus(privacy::ConsentType::Analytics, privacy::ConsentStatus::Denied);
                if (auto firebase = registry::Core::GetService<remote::IFirebaseService>()) firebase->SetConsent(false);
                if (auto crashes = registry::Core::GetService<remote::IFirebaseCrashlyticsService>())
                    crashes->SetCrashlyticsCollectionEnabled(false);
                analyticsOffAt_ = now;
                ledger_.SetAnalyticsConsent("denied");
                timeline_.Add(now, "consent", "the player turns analytics off in the settings");
            }
        }
    }
    const std::string a = StatusText(consent->GetConsentStatus(privacy::ConsentType::Analytics));
    // The consent service answers the advertising identifier's status from
    // that service's cache, after a registry lookup per call: asked directly.
    auto advertisingId = advertisingIdService_.lock();
    if (!advertisingId) {
        advertisingId = registry::Core::GetService<privacy::IAdvertisingIdService>();
        advertisingIdService_ = advertisingId;
    }
    const std::string id =
        StatusText(advertisingId ? advertisingId->GetCachedConsentStatus() : privacy::ConsentStatus::Unknown);
    if (a != analytics_) ledger_.SetAnalyticsConsent(a);
    analytics_ = a;
    advertisingId_ = id;
}

nlohmann::json ConsentPlayer::Summary() const {
    // This session's analytics events by the vendor's collection switch at the time.
    int collected = 0, notCollected = 0, unset = 0, afterOff = 0, collectedAfterOff = 0;
    std::ifstream in(eventsLog_);
    in.seekg(static_cast<std::streamoff>(eventsLogStart_));
    for (std::string line; std::getline(in, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) continue;
        const auto consent = event.value("consent", nlohmann::json());
        if (consent.is_boolean() && consent.get<bool>()) ++collected;
        else if (consent.is_boolean()) ++notCollected;
        else ++unset;
        if (analyticsOffAt_ >= 0 && event.value("t", -1.0) >= analyticsOffAt_) {
            ++afterOff;
            if (consent.is_boolean() && consent.get<bool>()) ++collectedAfterOff;
        }
    }
    nlohmann::json s;
    s["group"] = choices_.Group();
    s["limitAdTracking"] = choices_.limitAdTracking;
    s["popup"] = choices_.answersPopup ? "accepted" : "never answered";
    s["analyticsOff"] = choices_.analyticsOff;
    s["analyticsOffAt"] = analyticsOffAt_ >= 0 ? nlohmann::json(std::round(analyticsOffAt_ * 1000) / 1000) : nlohmann::json();
    s["consentAtEnd"] = {{"analytics", analytics_}, {"advertisingId", advertisingId_}};
    s["analyticsEvents"] = {{"collected", collected},
                            {"notCollected", notCollected},
                            {"beforeAnySwitch", unset},
                            {"afterAnalyticsOff", afterOff},
                            {"collectedAfterAnalyticsOff", collectedAfterOff}};
    s["requests"] = ledger_.ToJson();
    return s;
}

}  // namespace tussle_sim
