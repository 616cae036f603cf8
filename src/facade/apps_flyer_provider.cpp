#include <velmora/facade/apps_flyer_provider.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include <velmora/facade/main_thread_entry.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/vendor/attribution_sdk.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_service.h>

namespace velmora::facade {
namespace {

using logging::Log;
using nlohmann::json;

constexpr const char* kFacadeVersionPrefix = "1.45.1 ";
// The mediation provider class of this build is the ad-mediation adapter.
constexpr const char* kMediationTag = "IS";

std::shared_ptr<remote::IFirebaseService> Analytics() { return registry::Core::GetService<remote::IFirebaseService>(); }

// The value under `key` as text; "" when absent or null. A value of another
// kind is a bad answer from the SDK.
std::string TextOf(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    // A "campaign" of 42 gives the message that "campaign" is not text but number;
    // onConversionDataSuccess catches and logs it.
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not text but " + it->type_name());
    return it->get<std::string>();
}

void StoreAdSource(const std::string& source) {
    if (auto* engine = platform::engine::Engine::Instance()) {
        engine->Prefs().SetString(AppsFlyerProvider::kAdSourceKey, source);
        engine->Prefs().Save();
    }
}

}  // namespace

void AppsFlyerProvider::Initialize(const std::string& appId, const std::string& devKey) {
    if (initialized_) {
        Log::Warning("AppsFlyerProvider :: Initialize :: already initialized");
        return;
    }
    initialized_ = true;
    appId_ = appId;
    devKey_ = devKey;
    platform::engine::debug::Log("START APPS FLYER INITIALIZE ");

    sdk_ = VendorSdks::Attribution();
    using Text = const std::string&;
    subscriptions_.emplace_back(sdk_->ConversionDataSuccess.Subscribe(
        MainThreadHandler<Text>(*this, [this](const std::string& data) { onConversionDataSuccess(data); })));
    subscriptions_.emplace_back(sdk_->ConversionDataFail.Subscribe(
        MainThreadHandler<Text>(*this, [this](const std::string& error) { onConversionDataFail(error); })));
    subscriptions_.emplace_back(sdk_->AppOpenAttribution.Subscribe(
        MainThreadHandler<Text>(*this, [this](const std::string& data) { onAppOpenAttribution(data); })));
    subscriptions_.emplace_back(sdk_->AppOpenAttributionFailure.Subscribe(
        MainThreadHandler<Text>(*this, [this](const std::string& error) { onAppOpenAttributionFailure(error); })));

    sdk_->InitSdk(devKey, appId, GetSceneObject().Name());
    if (auto analytics = Analytics()) {
        const std::string instanceId = analytics->AppInstanceId();
        if (!instanceId.empty()) sdk_->SetCustomerUserId(instanceId);
    }
    sdk_->StartSdk();
    sdk_->StartAdRevenueModule();

    StartRoutine(ConversionTimeout());

    if (registry::Core::IsInitialized()) SendAdditionalData();
    subscriptions_.emplace_back(registry::Core::InitializationSucceeded().Subscribe(
        MainThreadHandler<>(*this, [this] { SendAdditionalData(); })));

    platform::engine::debug::Log("END APPS FLYER INITIALIZE ");
}

Routine AppsFlyerProvider::ConversionTimeout() {
    co_await WaitForSecondsRealtime{kConversionTimeoutSeconds};
    // Does nothing when an answer came in time. A success that arrives after the timeout is still
    // handled and raises ReceivedConversionData again.
    if (!hasConversionData_) onConversionDataFail("timeout");
}

void AppsFlyerProvider::onConversionDataSuccess(const std::string& conversionData) {
    try {
        json parsed;
        try {
            parsed = json::parse(conversionData);
        } catch (const json::exception&) {
            conversionData_.clear();
            throw std::runtime_error("the conversion data is no JSON text");
        }
        if (!parsed.is_object()) {
            conversionData_.clear();
            throw std::runtime_error("the conversion data is no JSON object");
        }
        ConversionData values;
        for (const auto& [key, value] : parsed.items()) {
            if (value.is_null()) continue;
            values[key] = value.is_string() ? value.get<std::string>()
                                            : value.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        conversionData_ = std::move(values);

        auto analytics = Analytics();
        const std::string status = TextOf(parsed, "af_status");
        if (!status.empty()) {
            const std::string mediaSource = status == "Non-organic" ? TextOf(parsed, "media_source") : std::string();
            const std::string source = mediaSource.empty() ? std::string("organic") : mediaSource;
            if (analytics) analytics->SetUserPropertyString("ad_network", source);
            StoreAdSource(source);
        }
        const std::string campaign = TextOf(parsed, "campaign");
        if (!campaign.empty() && analytics) analytics->SetUserPropertyString("campaign", campaign);
    } catch (const std::exception& error) {
        platform::engine::debug::LogWarning(std::string("AppsFlyerProvider :: onConversionDataSuccess :: ") +
                                            error.what());
    }
    hasConversionData_ = true;
    OnReceivedConversionData();
}

void AppsFlyerProvider::onConversionDataFail(const std::string& error) {
    Log::InfoFormat("AppsFlyerProvider :: onConversionDataFail :: {0}", error);
    // Only the user property changes here: the stored ad source and the values of an earlier
    // success are kept.
    if (auto analytics = Analytics()) analytics->SetUserPropertyString("ad_network", "unknown");
    hasConversionData_ = true;
    OnReceivedConversionData();
}

void AppsFlyerProvider::onAppOpenAttribution(const std::string& attributionData) {
    Log::InfoFormat("AppsFlyerProvider :: onAppOpenAttribution :: {0}", attributionData);
}
void AppsFlyerProvider::onAppOpenAttributionFailure(const std::string& error) {
    Log::InfoFormat("AppsFlyerProvider :: onAppOpenAttributionFailure :: {0}", error);
}
void AppsFlyerProvider::onInviteLinkGenerated(const std::string& link) {
    Log::InfoFormat("AppsFlyerProvider :: onInviteLinkGenerated :: {0}", link);
}
void AppsFlyerProvider::onInviteLinkGeneratedFailure(const std::string& error) {
    Log::InfoFormat("AppsFlyerProvider :: onInviteLinkGeneratedFailure :: {0}", error);
}
void AppsFlyerProvider::onOpenStoreLinkGenerated(const std::string& link) {
    Log::InfoFormat("AppsFlyerProvider :: onOpenStoreLinkGenerated :: {0}", link);
}

void AppsFlyerProvider::OnReceivedConversionData() { ReceivedConversionData.Raise(); }

// Before Initialize sdk_ is empty, so the SDK is fetched from VendorSdks for the call;
// SetUninstallToken does the same.
void AppsFlyerProvider::AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                              const std::map<std::string, std::string>& parameters) {
    (sdk_ ? sdk_ : VendorSdks::Attribution())->AttributeAndOpenStore(appId, campaign, parameters);
}

void AppsFlyerProvider::SetUninstallToken(const std::string& token) {
    (sdk_ ? sdk_ : VendorSdks::Attribution())->SetUninstallToken(token);
}

std::string AppsFlyerProvider::ModuleVersion(const std::string& module) {
    // The version is cut at the first slash: "2.3.0/7" gives "2.3.0", and a text without a slash
    // is returned whole. An unknown module gives "", so "cp" is a lone comma when both of its
    // modules are absent.
    for (const auto& [key, version] : OrbisCoreModules::Modules())
        if (key == module) return version.substr(0, version.find('/'));
    return {};
}

std::map<std::string, std::string> AppsFlyerProvider::AdditionalData() {
    return {
        {"orbis", std::string(kFacadeVersionPrefix) + kMediationTag},
        {"cp", ModuleVersion("veyra_cross_promotion") + "," + ModuleVersion("cross_promo_fenn")},
        {"ads", ModuleVersion("advertisements")},
        {"med", VendorSdks::AdMediation()->PluginVersion()},
    };
}

void AppsFlyerProvider::SendAdditionalData() {
    if (!sdk_) return;
    // AdditionalData runs inside the try as well, so an exception while the versions are collected
    // is logged and does not break off Initialize.
    try {
        sdk_->SetAdditionalData(AdditionalData());
    } catch (const std::exception& error) {
        // No stack trace is kept for C++ exceptions: the line ends after the message.
        Log::Error(std::string("AppsFlyerProvider :: SendAdditionalData Problem with ") +
                   "Error while sending AppsFlyer Additional Metadata.\n" + error.what() + "\n");
    }
}

void AppsFlyerProvider::OnDestroyed() { subscriptions_.clear(); }

}  // namespace velmora::facade
