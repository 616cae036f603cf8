/*
 * Builds one event per reported ad impression and posts it to the Fenn service, unless the ad has
 * its own tracking address or analytics consent is denied. Initialize fills a shared state with
 * the app id and, where consent allows, starts a fetch that stores the advertising identifier
 * there. ExecuteImpression reads that state and asks for consent again, so the identifier that
 * goes out depends on the status at that moment. The state is held by shared pointer because
 * fetches and sends may outlast the target.
 */
#include <velmora/crosspromo/fenn_impression_target.h>

#include <velmora/crosspromo/fenn_config_node.h>
#include <velmora/crosspromo/fenn_messages.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/http_client_factory.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/serialization/json_serializer.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::crosspromo {

using logging::Log;
using privacy::ConsentStatus;
using privacy::ConsentType;
namespace http = platform::http;

// Shared with fetches and sends still under way.
struct FennImpressionTarget::State {
    // Holds the default until a fetch succeeds, so an impression reported before that goes out
    // with the default.
    std::string idfa = FennImpressionTarget::DefaultIdfa;
    std::string idfv;
    std::string appId;
    std::shared_ptr<http::HttpClient> client = http::HttpClientFactory::Shared();
};

namespace {

// Writes its result into the state rather than returning it, since its callers do not wait. No
// service, an unsupported platform or a reported error put the default back; a thrown exception is
// logged and leaves the identifier as it was.
Task<> FetchIdentifier(std::shared_ptr<FennImpressionTarget::State> state) {
    auto service = registry::Core::GetService<privacy::IAdvertisingIdService>();
    if (!service) {
        state->idfa = FennImpressionTarget::DefaultIdfa;
        co_return;
    }
    try {
        const privacy::AdvertisingIdInfo info = co_await service->GetAdvertisingIdInfoAsync();
        if (!info.IsSupported) {
            Log::Info("[fenn] This platform does not support advertising identifier.");
            state->idfa = FennImpressionTarget::DefaultIdfa;
        } else if (!info.ErrorMessage.empty()) {
            Log::Error("[fenn] There was an error fetching advertising identifier " + info.ErrorMessage);
            state->idfa = FennImpressionTarget::DefaultIdfa;
        } else {
            state->idfa = info.Id;
        }
    } catch (const std::exception& e) {
        Log::Error(std::string("[fenn] Error fetching Advertising Identifier. ") + e.what());
    }
}

std::string ServiceUrl() { return LoadFennConfigNode()->serviceUrl; }

// Takes its arguments by value, because a coroutine must own what it still reads after a
// suspension. Both catch branches only log, so ExecuteImpression goes on to return true after a
// failure.
Task<> SendRequest(std::shared_ptr<FennImpressionTarget::State> state, EventPayload event) {
    try {
        const std::string body = serialization::Json::SerializeToString(event);
        http::HttpResponse response = co_await state->client->Send(
            http::HttpClientFactory::MakePost(http::RequestKind::Tracking, FennEndpoint(ServiceUrl(), "api/event"),
                                              body, "application/json; charset=utf-8"));
        if (!response.IsSuccess())
            sdk_observation::Notify([&](ISdkObserver& o) {
                // Attempt 1 of 1, not retried. The last flag tells whether the failure is logged
                // as an error: true for a refusing status such as 500, false for a transport
                // error, which is logged as a warning below.
                o.OnBackendFailure({BackendFailure::Request::HouseAdEvent, http::AnswerOf(response), 1, 1, false,
                                    !response.HasTransportError()});
            });
        if (response.HasTransportError()) {
            Log::WarningFormat("[fenn] Failed to send impression event.\nException:{0}\nMessage:\n{1}",
                               std::string(http::ErrorName(response.error)), response.errorMessage);
        } else if (!response.IsSuccess()) {
            Log::ErrorFormat("[fenn] Impression event failed server-side.\nHttp code:{0}\nMessage:\n{1}\nPayload: {2}",
                             HttpStatusText(response.statusCode), response.body, MaskAdvertisingId(body, event.idfa));
        }
    } catch (const Exception& e) {
        Log::ErrorFormat("[fenn] Impression event failed client-side.\nException:{0}\nMessage:\n{1}",
                         std::string(e.TypeName()), e.Message());
    } catch (const std::exception& e) {
        Log::ErrorFormat("[fenn] Impression event failed client-side.\nException:{0}\nMessage:\n{1}",
                         std::string("std::exception"), std::string(e.what()));
    }
}

}  // namespace

// Differs from the queue's naming for one unit: an embedded square is "default" here but "video"
// in the queue request.
std::string FennPlacementName(AdUnit unit) {
    switch (unit) {
        case AdUnit::EmbeddedSquare: return "default";
        case AdUnit::Banner: return "banner";
        case AdUnit::Interstitial: return "interstitial";
        case AdUnit::Rewarded: return "rewarded";
    }
    throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                      std::string("adUnit"));
}

FennImpressionTarget::FennImpressionTarget() : state_(std::make_shared<State>()) {}

FennImpressionTarget::~FennImpressionTarget() = default;

// Applies the present consent before subscribing, so a grant given earlier starts a fetch at once
// and later ones arrive through the subscription. Without a consent service the fetch starts
// unconditionally.
void FennImpressionTarget::Initialize() {
    if (auto* engine = platform::engine::Engine::Instance()) state_->appId = engine->App().identifier;
    state_->idfv.clear();
    auto consent = registry::Core::GetService<privacy::IConsentService>();
    if (!consent) {
        Log::Warning(
            "[fenn] Consent Service implementation is not available in project. App might be liable for using IDFA "
            "w/o consent.");
        [[maybe_unused]] auto fetch = FetchIdentifier(state_);
        return;
    }
    OnConsentChanged(consent->GetConsentStatus(ConsentType::AdvertisingIdentifier));
    // The callback uses this, so the subscription must end no later than the target does;
    // Deinitialize drops it by assigning an empty one.
    consentChanged_ = consent->ConsentStatusChanged().Subscribe([this](ConsentType type, ConsentStatus status) {
        if (type == ConsentType::AdvertisingIdentifier) OnConsentChanged(status);
    });
}

// Only a grant does anything. After a grant followed by a denial the fetched identifier stays in
// the state, and ExecuteImpression swaps in the default when it builds the event.
void FennImpressionTarget::OnConsentChanged(ConsentStatus status) {
    switch (status) {
        case ConsentStatus::Granted: {
            [[maybe_unused]] auto fetch = FetchIdentifier(state_);
            return;
        }
        case ConsentStatus::Unknown:
        case ConsentStatus::Denied: return;
    }
    foundation::Exceptions::Throw(
        ArgumentOutOfRangeException("Specified argument was out of the range of valid values.", std::string("status")));
}

void FennImpressionTarget::Deinitialize() { consentChanged_ = ScopedSubscription(); }

Task<bool> FennImpressionTarget::ExecuteImpression(AdUnit adUnit, DisplayedAdInfo adInfo) {
    if (!adInfo.impressionTrackingUrl.empty()) co_return false;
    auto state = state_;
    // A copy, so replacing it for this event leaves the shared identifier intact for a later
    // grant.
    std::string idfa = state->idfa;
    if (auto consent = registry::Core::GetService<privacy::IConsentService>()) {
        // Only a denial stops the event; an Unknown analytics status lets it through.
        if (consent->GetConsentStatus(ConsentType::Analytics) == ConsentStatus::Denied) co_return false;
        switch (consent->GetConsentStatus(ConsentType::AdvertisingIdentifier)) {
            case ConsentStatus::Granted: break;
            case ConsentStatus::Unknown:
            case ConsentStatus::Denied: idfa = DefaultIdfa; break;
            default:
                throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                                  std::string("status"));
        }
    }
    EventPayload event;
    event.idfa = idfa;
    event.appId = state->appId;
    event.adUnitType = FennPlacementName(adUnit);
    event.promotedAppName = adInfo.promotedAppName;
    event.promotedAppId = adInfo.promotedAppId;
    event.promotedAppType = adInfo.promotedMediaType;
    event.clickTrackingUrl = adInfo.clickTrackingUrl;
    event.assetUrl = adInfo.creationId;
    co_await SendRequest(state, std::move(event));
    co_return true;
}

}  // namespace velmora::crosspromo
