/*
 * Asks the Fenn service for queues of ads and turns the answer into waterfall entries for the ad
 * unit controllers. Initialize builds a new state, and consent decides which identifier goes
 * along: granted fetches it, denied sends zeros, unknown waits for a change. The query runs as a
 * coroutine with up to three attempts, and a usable answer is converted unit by unit and handed
 * over. Each flow carries a shared pointer to its state and tests Current() after a wait, so one
 * left over from an earlier Initialize, or from a destroyed source, stops without touching any
 * controller.
 */
#include <velmora/crosspromo/fenn_waterfall_source.h>

#include <string_view>

#include <velmora/crosspromo/ad_unit_controllers.h>
#include <velmora/crosspromo/fenn_config_node.h>
#include <velmora/crosspromo/fenn_messages.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/http_client_factory.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/remote/system_locale_provider.h>
#include <velmora/serialization/json_serializer.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::crosspromo {

using logging::Log;
using privacy::ConsentStatus;
using privacy::ConsentType;
namespace http = platform::http;

// What a running flow reads; replaced as a whole by each Initialize, so a
// flow of an earlier generation keeps its own and checks that it is current.
struct FennWaterfallSource::State {
    // One higher than in the state it replaces: 0 from the constructor, 1 after the first
    // Initialize, 2 after the second.
    std::uint64_t generation = 0;
    bool active = false;
    ControllerLookup getAdController;
    // Null before Initialize and after Deinitialize, so a flow tests Current() before it reads the
    // node.
    std::shared_ptr<FennConfigNode> node;
    std::string appId;
    std::string idfv;
    std::shared_ptr<http::HttpClient> client = http::HttpClientFactory::Shared();
};

namespace {

using State = FennWaterfallSource::State;

constexpr std::size_t kMaxQueueAnswerBytes = 1 << 20;

// Copied into the coroutines, so the state outlives the source for as long as a flow needs it.
struct Flow {
    std::shared_ptr<State> state;
    std::uint64_t generation;
    bool Current() const { return state->active && state->generation == generation; }
};

void ReportUnreachableControllers() {
    Log::Error("[fenn] Could not communicate with Ad Controller to set waterfalls data");
}

// Null when the flow is no longer current, when there is no lookup, or when the lookup has no
// controller for the unit; HandOver treats the three alike.
IAdUnitController* ControllerOf(const Flow& flow, AdUnit unit) {
    if (!flow.Current() || !flow.state->getAdController) return nullptr;
    return flow.state->getAdController(unit);
}

// Fills what the four element types have in common. The asset fields and the creation id differ by
// unit and are left to the converters, so an entry straight from here has no content yet.
WaterfallEntry BaseEntry(const auto& element) {
    WaterfallEntry entry;
    entry.internalId = element.appId;
    entry.targetPlacement = "default";
    entry.impressionUrl = element.impressionUrl;
    entry.clickUrl = element.clickUrl;
    entry.displayName = element.appName;
    entry.mediaType = element.mediaType;
    entry.appStoreProductPageId = element.appStoreProductPageId;
    entry.alternativeClickUrl = element.alternativeClickUrl;
    return entry;
}

// Converts one unit's list and hands it over; false when no controller answered.
template <class Element, class Convert>
bool HandOver(const Flow& flow, AdUnit unit, const std::vector<std::shared_ptr<Element>>& list, Convert convert) {
    auto* controller = ControllerOf(flow, unit);
    if (!controller) {
        ReportUnreachableControllers();
        return false;
    }
    std::vector<WaterfallEntry> entries;
    for (const auto& element : list) {
        if (!element) continue;  // a null element adds nothing
        entries.push_back(convert(*element));
    }
    // Called once with the whole list, in the order of the answer: [A, null, B] becomes [A, B]. A
    // list of nothing but nulls gives an empty vector, which is handed over all the same.
    controller->SetWaterfallsData(entries);
    return true;
}

// An empty body or a body of `null` carries no queue at all.
bool IsNullBody(std::string_view text) {
    // For a space, null and a line feed, the first kept character is at 1 and the last at 4, so 4
    // - 1 + 1 = 4 characters remain and compare equal to "null".
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return true;
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1) == "null";
}

// Runs without suspending, straight after the caller's Current() check. An exception from reading
// the text goes to the caller, which reports it as the backend's failure. The units go in a fixed
// order and the first one without a controller ends the run: if embedded squares have none,
// banners may already be set while interstitials and rewarded are not handled.
void ProcessQueueResponse(const Flow& flow, const std::string& text) {
    // A null body skips the parser, and the error count below is then taken as 0 because the
    // serializer's count would belong to some earlier read.
    auto response = IsNullBody(text) ? nullptr : serialization::Json::DeserializeFromString<QueueResponse>(text);
    // Elements of the answer that do not read as a queue's were logged as errors: the backend's.
    if (const auto lines = IsNullBody(text) ? 0 : serialization::Json::LastReadErrorLines())
        sdk_observation::Notify([&](ISdkObserver& o) {
            o.OnBackendFailure({BackendFailure::Request::HouseAdQueue,
                                {BackendAnswer::Kind::Garbage, 200, "elements that do not read as a queue's"},
                                1,
                                1,
                                false,
                                true,
                                static_cast<int>(lines)});
        });
    if (!response) {
        Log::Warning("[fenn] Queue response was successful, but the response body is null!");
        sdk_observation::Notify([](ISdkObserver& o) {
            o.OnBackendFailure(
                {BackendFailure::Request::HouseAdQueue, {BackendAnswer::Kind::Garbage, 200, "no queue in the body"}});
        });
        return;
    }
    const State& s = *flow.state;
    if (response->appId != s.appId)
        Log::WarningFormat("[fenn] Queue response has a different app id than queried!. Queried: `{0}` Got: `{1}`",
                           s.appId, response->appId);
    const QueueAdUnits empty;
    // An answer without the "ad_units" object reads as four empty lists, so each unit asked for
    // logs its warning and no controller is called.
    const QueueAdUnits& units = response->queueAdUnits ? *response->queueAdUnits : empty;
    const FennConfigNode& node = *s.node;

    if (node.queryForBanners) {
        if (units.banners.empty()) {
            Log::Warning("[fenn] Response for banners was successful, but the queue is empty!");
        } else {
            const bool wide = BannerController::GetSupportedBannerSize().x > 700;
            const std::string host = node.bannerHtmlContainer;
            if (!HandOver(flow, AdUnit::Banner, units.banners, [&](const BannerQueueResponseElement& e) {
                    WaterfallEntry entry = BaseEntry(e);
                    const std::string image = e.assets ? (wide ? e.assets->ipadBannerUrl : e.assets->standardBannerUrl)
                                                       : std::string();
                    // Banners get their page from the config node, while the full-screen units get
                    // theirs from the answer.
                    entry.hostAssetUrl = host;
                    entry.contentAssetsUrl["video"] = image;
                    entry.creationId = image;
                    return entry;
                }))
                return;
        }
    }
    if (node.queryForEmbeddedSquare) {
        if (units.embeddedSquares.empty()) {
            Log::Warning("[fenn] Response for embedded squares was successful, but the queue is empty!");
        } else if (!HandOver(flow, AdUnit::EmbeddedSquare, units.embeddedSquares,
                             [](const EmbeddedSquareQueueResponseElement& e) {
                                 WaterfallEntry entry = BaseEntry(e);
                                 const std::string video = e.assets ? e.assets->videoUrl : std::string();
                                 entry.contentAssetsUrl["video"] = video;
                                 entry.creationId = video;
                                 return entry;
                             })) {
            return;
        }
    }
    auto fullScreen = [](const auto& e) {
        WaterfallEntry entry = BaseEntry(e);
        const std::string video = e.assets ? e.assets->videoUrl : std::string();
        entry.hostAssetUrl = e.assets ? e.assets->htmlUrl : std::string();
        entry.contentAssetsUrl["video"] = video;
        entry.creationId = video;
        return entry;
    };
    if (node.queryForInterstitials) {
        if (units.interstitials.empty())
            Log::Warning("[fenn] Response for interstitials was successful, but the queue is empty!");
        else if (!HandOver(flow, AdUnit::Interstitial, units.interstitials, fullScreen))
            return;
    }
    if (node.queryForRewarded) {
        if (units.rewarded.empty())
            Log::Warning("[fenn] Response for rewarded was successful, but the queue is empty!");
        else
            HandOver(flow, AdUnit::Rewarded, units.rewarded, fullScreen);
    }
}

// Sends the same body up to three times. A 2xx status or a 400 ends it at once; transport errors
// and other statuses such as 404 or 503 lead to another try. Its caller does not await it, so
// standard exceptions are caught and logged inside.
Task<> QueryForAdUnitsQueue(Flow flow, QueuePayload payload) {
    try {
        const std::string body = serialization::Json::SerializeToString(payload);
        // The address and the client are copied before the first wait because Deinitialize drops
        // the node; the sending code does not go back to it.
        const std::string url = FennEndpoint(flow.state->node->serviceUrl, "api/queue");
        auto client = flow.state->client;
        constexpr int kAttempts = 3;
        constexpr double kWaitSeconds = 3;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (!flow.Current()) co_return;
            Log::InfoFormat("Querying {0} on attempt {1} of {2}", url, attempt, kAttempts);
            sdk_observation::Notify([&](ISdkObserver& o) { o.OnQueueAttempt(attempt, kAttempts); });
            // Built anew on each attempt because Send takes it by move; the body itself stays for
            // the next try and for the log.
            auto request = http::HttpClientFactory::MakePost(http::RequestKind::Api, url, body,
                                                             "application/json; charset=utf-8");
            // A queue of a few ads: its tree takes some 40 times the text.
            request.maxResponseBytes = kMaxQueueAnswerBytes;
            http::HttpResponse response = co_await client->Send(std::move(request));
            // The source may have changed while the request was out. The answer is dropped here,
            // before anything reads the node or the controllers.
            if (!flow.Current()) {
                ReportUnreachableControllers();
                co_return;
            }
            const bool answered = !response.HasTransportError();
            auto failed = [&](bool retried, bool loggedAsError, BackendAnswer answer) {
                sdk_observation::Notify([&](ISdkObserver& o) {
                    o.OnBackendFailure(
                        {BackendFailure::Request::HouseAdQueue, answer, attempt, kAttempts, retried, loggedAsError});
                });
            };
            if (answered && response.statusCode == 400) {
                failed(false, true, http::AnswerOf(response));
                Log::Error("[fenn] Bad Request. No retry attempts will be made.\nRequest sent:" +
                           MaskAdvertisingId(body, payload.idfa) + "\nResponse received:" + response.body);
                co_return;
            }
            if (answered && response.statusCode >= 200 && response.statusCode < 300) {
                // Tested before the body is read: a 204 has none, and an empty body would be
                // reported as a missing queue.
                if (response.statusCode == 204) {
                    Log::Info("[fenn] queue request was successful, but no content is available for this app.");
                    sdk_observation::Notify([](ISdkObserver& o) { o.OnQueueEmpty(); });
                    co_return;
                }
                try {
                    ProcessQueueResponse(flow, response.body);
                } catch (const std::exception& e) {
                    // An answer that does not read as a queue is the backend's.
                    failed(false, true, {BackendAnswer::Kind::Garbage, response.statusCode, e.what()});
                    // Goes on to the outer catch, which logs it and ends the flow without a retry.
                    throw;
                }
                co_return;
            }
            Log::WarningFormat(
                "[fenn] Could not fetch data from server on attempt {0} of {1}. Http return code: {2}. Waiting {3} "
                "seconds to retry.",
                attempt, kAttempts, HttpStatusText(answered ? response.statusCode : 0), kWaitSeconds);
            // Attempts 1 and 2 pass true and false, attempt 3 passes false and true: only the last
            // one is followed by an error line.
            failed(attempt < kAttempts, attempt == kAttempts, http::AnswerOf(response));
            if (attempt == kAttempts) {
                Log::ErrorFormat("[fenn] Could not fetch queue data after {0} failed attempts.", kAttempts);
                co_return;
            }
            auto* engine = platform::engine::Engine::Instance();
            if (!engine) co_return;
            // Two waits at most, so 2 * 3 = 6 seconds are spent between the attempts.
            co_await engine->DelayRealtime(kWaitSeconds);
        }
    } catch (const std::exception& e) {
        Log::ErrorFormat("[fenn] Exception during communication with server.\n{0}", DescribeException(e));
    }
}

// Last stop before the network: checks that the flow is current, builds the payload and starts the
// query without waiting. An empty app id or a config with all four switches off ends it with a
// warning.
void QueryServiceForAds(const Flow& flow, const std::string& idfa) {
    if (!flow.Current()) return;
    const State& s = *flow.state;
    if (s.appId.empty()) {
        Log::Warning("[fenn] App Id is not set in Fenn Config Node. Won't query service for ads.");
        return;
    }
    const FennConfigNode& node = *s.node;
    QueuePayload payload;
    payload.idfa = idfa;
    payload.appId = s.appId;
    payload.regionCode = remote::SystemLocaleProvider::RegionInfo().TwoLetterISORegionName();
    payload.deviceLanguage = remote::SystemLocaleProvider::CultureInfo().TwoLetterISOLanguageName();
    // These names have to match the keys QueueAdUnits reads; embedded squares are "video" in both.
    if (node.queryForBanners) payload.adUnits.push_back("banner");
    if (node.queryForEmbeddedSquare) payload.adUnits.push_back("video");
    if (node.queryForInterstitials) payload.adUnits.push_back("interstitial");
    if (node.queryForRewarded) payload.adUnits.push_back("rewarded");
    if (payload.adUnits.empty()) {
        Log::Warning(
            "[fenn] There's no ad unit for which 'Use' is marked as 'true' in the Fenn Config Node. Won't query "
            "service for ads.");
        return;
    }
    [[maybe_unused]] auto query = QueryForAdUnitsQueue(flow, std::move(payload));
}

// Gets the identifier first and then queries. A missing service, an unsupported platform or a
// reported error still query with the zero identifier; a thrown exception ends the flow with no
// query.
Task<> FetchIdentifierAndQuery(Flow flow) {
    auto service = registry::Core::GetService<privacy::IAdvertisingIdService>();
    if (!service) {
        Log::Warning(
            "[fenn] Advertisements service is not available in the project, and the advertising identifier can't be "
            "fetched");
        QueryServiceForAds(flow, kZeroAdvertisingId);
        co_return;
    }
    std::string idfa = kZeroAdvertisingId;
    try {
        const privacy::AdvertisingIdInfo info = co_await service->GetAdvertisingIdInfoAsync();
        if (!info.IsSupported)
            Log::Info("[fenn] This platform does not support advertising identifier.");
        else if (!info.ErrorMessage.empty())
            Log::Error("[fenn] There was an error fetching advertising identifier " + info.ErrorMessage);
        else
            idfa = info.Id;
    } catch (const std::exception& e) {
        Log::Error(std::string("[fenn] Error fetching Advertising Identifier. ") + e.what());
        co_return;
    }
    QueryServiceForAds(flow, idfa);
}

}  // namespace

FennWaterfallSource::FennWaterfallSource() : state_(std::make_shared<State>()) {}

FennWaterfallSource::~FennWaterfallSource() { state_->active = false; }

// Can be called again: the old state is switched off before the new one takes over, so flows of
// the two never count as current together. Lookup, node and app id are all in place before consent
// is applied, because that may start a query at once.
void FennWaterfallSource::Initialize(ControllerLookup getAdController) {
    // A new state per generation: a flow of the previous one keeps reading its own.
    auto next = std::make_shared<State>();
    next->generation = state_->generation + 1;
    next->client = state_->client;
    state_->active = false;
    state_ = next;
    state_->active = true;
    state_->getAdController = std::move(getAdController);
    state_->node = LoadFennConfigNode();
    if (auto metadata = registry::Core::GetService<privacy::IApplicationMetadataService>())
        state_->appId = metadata->StoreApplicationIdentifier();
    state_->idfv.clear();
    Log::Info("Initializing FENN waterfall source");

    auto consent = registry::Core::GetService<privacy::IConsentService>();
    if (!consent) {
        Log::Warning(
            "[fenn] Consent Service implementation is not available in project. App might be liable for using IDFA "
            "w/o consent.");
        [[maybe_unused]] auto fetch = FetchIdentifierAndQuery({state_, state_->generation});
        return;
    }
    ApplyConsent(consent->GetConsentStatus(ConsentType::AdvertisingIdentifier));
}

// Denied still asks for ads, with the zero identifier. Only Unknown subscribes, so once a grant or
// denial has been applied later changes are not followed, unlike in the impression target.
void FennWaterfallSource::ApplyConsent(ConsentStatus status) {
    const Flow flow{state_, state_->generation};
    switch (status) {
        case ConsentStatus::Unknown: {
            auto consent = registry::Core::GetService<privacy::IConsentService>();
            if (!consent) return;
            // Waits for one change only. Dropping the subscription first lets ApplyConsent make a
            // fresh one if the new status is Unknown again.
            consentChanged_ = consent->ConsentStatusChanged().Subscribe([this](ConsentType type, ConsentStatus s) {
                if (type != ConsentType::AdvertisingIdentifier) return;
                consentChanged_ = ScopedSubscription();
                ApplyConsent(s);
            });
            return;
        }
        case ConsentStatus::Granted: {
            [[maybe_unused]] auto fetch = FetchIdentifierAndQuery(flow);
            return;
        }
        case ConsentStatus::Denied: QueryServiceForAds(flow, kZeroAdvertisingId); return;
    }
    throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                      std::string("status"));
}

// The state object itself stays, so its generation is there for the next Initialize to count on
// from. Clearing the lookup and the node lets go of what they hold, even if a flow still keeps the
// state.
void FennWaterfallSource::Deinitialize() {
    consentChanged_ = ScopedSubscription();
    state_->active = false;
    state_->getAdController = nullptr;
    state_->node.reset();
}

Task<std::shared_ptr<IAdSignature>> FennWaterfallSource::GetSkAdNetworkSignatureAsync(const std::string&, AdUnit,
                                                                                      std::uint16_t) {
    co_return std::make_shared<SignResponse>();
}

}  // namespace velmora::crosspromo
