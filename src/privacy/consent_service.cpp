#include <velmora/privacy/consent_service.h>

#include <algorithm>
#include <exception>
#include <limits>

#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/config/config.h>
#include <velmora/support/errors.h>

namespace velmora::privacy {

using logging::Log;
using registry::Core;

namespace {
constexpr const char* kService = "ConsentService";
constexpr const char* kAsk = "AskForConsentAsync";
constexpr const char* kNode = "ConsentConfigNode";
}  // namespace

// A view ranks by its most urgent type: a mask of Profiling and Over16YearsOld gives 2, because
// the loop stops at Profiling.
std::int32_t ConsentService::PriorityIndex(ConsentType mask) {
    for (std::size_t i = 0; i < ConsentPriority.size(); ++i)
        if (HasAny(mask, ConsentPriority[i])) return static_cast<std::int32_t>(i);
    // The largest value sorts a view configured without a listed type behind the others.
    return std::numeric_limits<std::int32_t>::max();
}

ConsentService::ConsentService() : consentTypeValues_(kSingleConsentTypes.begin(), kSingleConsentTypes.end()) {}

// The flag falls before the views are cancelled, so an ask resumed by the cancellation already
// finds it false. Asks share ownership of the flag and can read it after the service is gone.
ConsentService::~ConsentService() {
    *alive_ = false;
    CancelPendingViews();
}

void ConsentService::CancelPendingViews() {
    // Cancelling may resume code that calls back into the service, so the member is emptied first
    // and the loop walks a local list. Entries whose ask has already finished no longer lock and
    // are skipped.
    auto pending = std::move(pendingViews_);
    pendingViews_.clear();
    for (auto& weak : pending)
        if (auto tcs = weak.lock()) tcs->TrySetCanceled();
}

Task<ConsentViewResult> ConsentService::ShowView(const std::shared_ptr<IConsentView>& view,
                                                 std::vector<ConsentState> states) {
    // Finished asks leave expired entries behind; dropping them here keeps the list from growing
    // with every view shown.
    std::erase_if(pendingViews_, [](const auto& weak) { return weak.expired(); });
    auto pending = std::make_shared<TaskCompletionSource<ConsentViewResult>>();
    // Registered before Show runs, so a teardown that happens inside the view's own call still
    // cancels this ask.
    pendingViews_.push_back(pending);
    Task<ConsentViewResult> shown = view->Show(std::move(states));
    // The callback belongs to the task's state, so a strong reference captured in it would make
    // the state keep itself alive when a view never answers.
    std::weak_ptr<detail::TaskState<ConsentViewResult>> state = shown.SharedState();
    shown.OnCompleted([state, pending] {
        auto s = state.lock();
        if (!s) return;
        try {
            // Take throws if the view's task failed, and the handler passes that exception on. The
            // Try forms let an answer that arrives after a cancellation go by without effect.
            pending->TrySetResult(s->Take());
        } catch (...) {
            pending->TrySetException(std::current_exception());
        }
    });
    return pending->GetTask();
}

void ConsentService::OnInitialize() {
    auto config = Core::Config();
    configNode_ = config ? config->GetDeserializedPropertyTree<ConsentConfigNode>(ConsentConfigNode::NodeKey)
                         : std::make_shared<ConsentConfigNode>();
    // Returning here leaves the controller null, which is what CanStore and the status methods
    // test for. No view list is built and no automatic ask starts.
    if (!config || !config->ContainsKey(ConsentConfigNode::NodeKey)) {
        Log::ErrorFormat("'{0}' is not set up. This is required for {1} to work.", kNode, kService);
        return;
    }
    consentStatusController_ = std::make_unique<ConsentStatusController>(configNode_->consentStatusDataTypeName);
    // The handler captures this, so the subscription must not outlast the service; OnDeinitialize
    // ends it.
    controllerSubscription_ = consentStatusController_->ConsentStatusChanged().Subscribe(
        [this](ConsentType type, ConsentStatus status) { consentStatusChanged_.Raise(type, status); });
    BuildViewList();
    // Comes last because the ask reads the controller, the supported mask and the view list
    // prepared above.
    automaticAsk_ = AskForConsentAutomaticallyAsync();
}

// alive_ stays true here, so the emptied view list is what makes an ask still waiting for
// initialization end with kDeinitializedError. With the supported mask at None, a later ask for a
// type is turned away as unsupported.
void ConsentService::OnDeinitialize() {
    CancelPendingViews();
    consentViewsInfo_.reset();
    supportedConsentTypes_ = ConsentType::None;
    controllerSubscription_.Reset();
}

std::shared_ptr<ConsentService::ConsentViewInfo> ConsentService::GetOrCreateViewInfo(ViewMap& map,
                                                                                     const std::string& name) const {
    if (name.empty()) return nullptr;
    // One info per view name: entries that name the same view share it, so their types merge into
    // a single showing.
    for (auto& [known, info] : map)
        if (known == name) return info;
    auto registry = TypeRegistry::Current();
    const TypeInfo* type = registry->Find(name);
    // Only registered view types that can be created count; any other name is
    // reported like an unknown one.
    if (!type || !type->CanCreate() || !registry->IsAssignableTo<IConsentView>(*type)) {
        Log::ErrorFormat("{0} consent view type '{1}' not found. Check '{2}'.", kService, name, kNode);
        return nullptr;
    }
    auto info = std::make_shared<ConsentViewInfo>();
    info->consentViewType = type;
    map.emplace_back(name, info);
    return info;
}

// Example: Analytics and Profiling both name view A, PrivacyPolicy names view B. A ends up with
// both types and index 1, B has index 0, so B is shown first and A once after it. An entry whose
// view can't be resolved adds nothing to the supported mask.
void ConsentService::BuildViewList() {
    ViewMap map;
    supportedConsentTypes_ = ConsentType::None;
    if (configNode_->consentTypeViewConfigurations) {
        for (const auto& entry : *configNode_->consentTypeViewConfigurations) {
            auto info = GetOrCreateViewInfo(map, entry.consentViewTypeName);
            if (!info) continue;
            info->consentType |= entry.consentType;
            supportedConsentTypes_ |= entry.consentType;
        }
    }
    std::vector<std::shared_ptr<ConsentViewInfo>> views;
    for (auto& [name, info] : map) views.push_back(info);
    // A stable sort keeps views of equal rank in configuration order.
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return PriorityIndex(a->consentType) < PriorityIndex(b->consentType);
    });
    consentViewsInfo_ = std::move(views);
    // Resolved after the list was filled, so a management view named nowhere else does not join
    // the normal asks. If an entry already names it, the same info is reused.
    if (!configNode_->consentManagementViewTypeName.empty())
        consentConfigurationView_ = GetOrCreateViewInfo(map, configNode_->consentManagementViewTypeName);
}

Task<> ConsentService::AskForConsentAutomaticallyAsync() {
    auto alive = alive_;
    try {
        Log::InfoFormat("{0} {1}", kService, "AskForConsentAutomatically");
        // No value means no filter, while None means that no type is asked automatically. The two
        // must not be merged.
        std::optional<ConsentType> automaticMask;
        if (configNode_->consentTypeViewConfigurations) {
            automaticMask = ConsentType::None;
            for (const auto& entry : *configNode_->consentTypeViewConfigurations)
                if (entry.askForConsentAutomatically && !entry.consentViewTypeName.empty())
                    *automaticMask |= entry.consentType;
        }
        co_await consentStatusController_->WaitForInitialization();
        // alive is tested first: once it is false, reading the controller member would touch a
        // destroyed service.
        if (!*alive || !consentStatusController_) co_return;
        ConsentType askMask = ConsentType::None;
        for (ConsentType type : consentTypeValues_) {
            if (automaticMask && !HasAny(*automaticMask, type)) continue;
            // Only Unknown leads to a question; a type with another stored status is not asked
            // again at start-up.
            if (consentStatusController_->GetConsentStatus(type) == ConsentStatus::Unknown) askMask |= type;
        }
        // Awaited although the result is dropped, so that a cancelled or failed view ends in the
        // handlers below. These use constants only, as the service may be gone by then.
        if (askMask != ConsentType::None) (void)co_await AskForConsentAsync(askMask);
    } catch (const OperationCanceledException&) {
        // Torn down while a view or the identifier was still awaited.
        Log::InfoFormat("{0} {1} ended unanswered: the service was torn down.", kService, "AskForConsentAutomatically");
    } catch (...) {
        Log::ErrorFormat("{0} {1} failed: {2}", kService, "AskForConsentAutomatically",
                         DescribeException(std::current_exception()));
    }
}

// Gives one entry per single type in the mask, in the order of consentTypeValues_, never a
// combined mask.
std::vector<ConsentState> ConsentService::StatesFor(ConsentType mask) const {
    std::vector<ConsentState> states;
    for (ConsentType type : consentTypeValues_)
        if (HasAny(mask, type))
            states.push_back({type, consentStatusController_ ? consentStatusController_->GetConsentStatus(type)
                                                             : ConsentStatus::Unknown});
    return states;
}

std::vector<ConsentState> ConsentService::Snapshot() const { return StatesFor(ConsentType::All); }

Task<ConsentViewResult> ConsentService::AskForConsentAsync(ConsentType consentType) {
    auto alive = alive_;
    std::vector<ConsentState> results;
    const ConsentType unsupported = consentType & ~supportedConsentTypes_;
    if (unsupported != ConsentType::None) {
        Log::ErrorFormat(
            "{0} {1} unable to ask for consent of type '{2}'. Supported consent types are '{3}'. Configure consent "
            "views for missing types in '{4}'.",
            kService, kAsk, unsupported, supportedConsentTypes_, kNode);
        co_return ConsentViewResult::FromError(kUnsupportedTypeError);
    }
    if (!CanStore()) {
        Log::ErrorFormat("{0} {1} for type {2}: {3}", kService, kAsk, consentType, kNoStorageError);
        co_return ConsentViewResult::FromError(kNoStorageError);
    }
    co_await consentStatusController_->WaitForInitialization();
    if (!*alive || !consentViewsInfo_) co_return ConsentViewResult::FromError(kDeinitializedError);

    const auto snapshot = Snapshot();
    const auto views = *consentViewsInfo_;
    auto registry = TypeRegistry::Current();
    for (const auto& info : views) {
        if (!HasAny(info->consentType, consentType)) continue;
        const std::string viewName(info->consentViewType->Name());
        Log::InfoFormat("{0} {1} for type {2} using view {3}.", kService, kAsk, info->consentType, viewName);
        auto view = registry->Create<IConsentView>(*info->consentViewType);
        const ConsentType viewSupported = view ? view->SupportedConsentTypes() : ConsentType::None;
        const ConsentType notSupported = info->consentType & ~viewSupported;
        if (notSupported != ConsentType::None) {
            Log::ErrorFormat(
                "{0} {1} '{2}' does not support consent types '{3}'. Asking for consent type '{4}' "
                "failed. Fix configuration in '{5}'.",
                kService, kAsk, viewName, notSupported, info->consentType, kNode);
            co_return ConsentViewResult::FromError(kInvalidViewTypeError);
        }
        ConsentViewResult result = co_await ShowView(view, StatesFor(info->consentType));
        if (!*alive) co_return ConsentViewResult::FromError(kDeinitializedError);
        const ConsentType asked = info->consentType;
        Log::Info([&] {
            std::string text = std::string(kService) + " " + kAsk + " for type " + ToText(asked) + " using view " +
                               viewName + ". Result is ";
            if (result.HasError()) {
                text += "an error: '" + result.Error() + "'.";
            } else if (const auto* states = result.ConsentsStates()) {
                for (const auto& s : *states) text += "\n" + ToText(s.consentType) + " : " + ToText(s.consentStatus);
            }
            return text;
        });
        if (result.HasError()) co_return result;
        if (const auto* states = result.ConsentsStates()) results.insert(results.end(), states->begin(), states->end());
    }
    ApplyConsentStatusChanges(snapshot, results);
    co_return ConsentViewResult(std::move(results));
}

// Follows the same snapshot, show and apply steps as an ask, but with one view over all types. An
// error from the view is returned to the caller unapplied.
Task<ConsentViewResult> ConsentService::OpenConsentManagementAsync() {
    auto alive = alive_;
    if (!consentConfigurationView_ || !consentConfigurationView_->consentViewType)
        co_return ConsentViewResult::FromError(kNoManagementViewError);
    if (!CanStore()) co_return ConsentViewResult::FromError(kNoStorageError);
    const auto snapshot = Snapshot();
    auto view = TypeRegistry::Current()->Create<IConsentView>(*consentConfigurationView_->consentViewType);
    if (!view) co_return ConsentViewResult::FromError(kNoManagementViewError);
    ConsentViewResult result = co_await ShowView(view, Snapshot());
    if (!*alive) co_return ConsentViewResult::FromError(kDeinitializedError);
    if (!result.HasError() && result.ConsentsStates()) ApplyConsentStatusChanges(snapshot, *result.ConsentsStates());
    co_return result;
}

// Needs a controller; both callers have checked CanStore. If three types are answered and one
// differs from the snapshot, there is one write, one event and one save.
void ConsentService::ApplyConsentStatusChanges(const std::vector<ConsentState>& snapshot,
                                               const std::vector<ConsentState>& states) {
    bool changed = false;
    for (const auto& state : states) {
        // The snapshot holds single types only, so an answer given for a combined mask finds no
        // match and is skipped.
        auto old = std::find_if(snapshot.begin(), snapshot.end(),
                                [&](const ConsentState& s) { return s.consentType == state.consentType; });
        if (old == snapshot.end()) {
            Log::WarningFormat("{0} {1} ignores '{2}': a view answered for a type that is not a single consent type.",
                               kService, "ApplyConsentStatusChange", state.consentType);
            continue;
        }
        if (old->consentStatus == state.consentStatus) continue;
        Log::InfoFormat("{0} {1} consent type '{2}' status changed from '{3}' to '{4}'.", kService,
                        "ApplyConsentStatusChange", state.consentType, old->consentStatus, state.consentStatus);
        // Written before the event is raised, so a handler that reads a stored status back gets
        // the new value.
        consentStatusController_->SetConsentStatus(state.consentType, state.consentStatus);
        changed = true;
        consentStatusChanged_.Raise(state.consentType, state.consentStatus);
    }
    if (!changed) return;
    Task<bool> save = consentStatusController_->SaveConsentStatuses();
    auto state = save.SharedState();
    // Nobody waits for the save, and the ask's result does not depend on it. The callback captures
    // the task's state and not this, so it can run after the service is gone.
    save.OnCompleted([state] {
        bool ok = false;
        try {
            // Peek throws for a failed save; ok then stays false and is logged like a save that
            // answered false.
            ok = state->Peek();
        } catch (...) {
        }
        if (!ok) Log::ErrorFormat("{0} {1} could not save consent statuses.", kService, "ApplyConsentStatusChange");
    });
}

ConsentStatus ConsentService::GetConsentStatus(ConsentType consentType) const {
    if (IsSingleConsentType(consentType))
        return consentStatusController_ ? consentStatusController_->GetConsentStatus(consentType)
                                        : ConsentStatus::Unknown;
    Log::WarningFormat("{0} {1} invalid '{2}'. {1} method does not support '{2}' parameter in form of bitmask.",
                       kService, "GetConsentStatus", "consentType");
    return ConsentStatus::Unknown;
}

void ConsentService::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    if (!consentStatusController_) return;
    // Splits the mask, as the controller is given one type at a time: Analytics and Profiling make
    // two writes.
    for (ConsentType type : consentTypeValues_)
        if (HasAny(consentType, type)) consentStatusController_->SetConsentStatus(type, consentStatus);
}

}  // namespace velmora::privacy
