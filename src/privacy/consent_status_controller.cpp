/*
 * Serves consent statuses from two sources: the advertising identifier's status is read from its
 * own service, while the other types live in a storage object created by type name. The
 * constructor sets up the storage and passes on the identifier service's status changes through
 * the controller's own event. WaitForInitialization lets both sources settle and should finish
 * before statuses are read. A null storage is a legal state that reads, writes, saves and waits
 * each handle.
 */
#include <velmora/privacy/consent_status_controller.h>

#include <exception>

#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::privacy {

using logging::Log;
using registry::Core;

ConsentStatusController::ConsentStatusController(const std::string& internalConsentStatusDataTypeName) {
    auto registry = TypeRegistry::Current();
    const TypeInfo* type = internalConsentStatusDataTypeName.empty()
                               ? nullptr
                               : registry->Find(internalConsentStatusDataTypeName);
    // An unknown name, a type that can't be created and one that isn't a storage all skip creation
    // and reach the shared error below. A throwing constructor is logged twice: here with its
    // reason, then below with the consequence.
    if (type && type->CanCreate() && registry->IsAssignableTo<IConsentStatusData>(*type)) {
        try {
            consentStatusData_ = registry->Create<IConsentStatusData>(*type);
        } catch (...) {
            Log::ErrorFormat("{0} could not create '{1}': {2}", "ConsentStatusController",
                             internalConsentStatusDataTypeName, DescribeException(std::current_exception()));
        }
    }
    if (!consentStatusData_)
        Log::ErrorFormat("{0} could not create instance of '{1}'. Consent statuses won't be saved. Check '{2}'",
                         "ConsentStatusController", internalConsentStatusDataTypeName, "ConsentConfigNode");

    // The handler captures this, so the subscription is a member declared after the event it
    // raises, and is therefore destroyed first. The service is looked up only once here; one
    // registered later is not listened to.
    if (auto advertisingId = Core::GetService<IAdvertisingIdService>())
        advertisingIdSubscription_ = advertisingId->ConsentStatusChanged().Subscribe(
            [this](ConsentStatus status) { consentStatusChanged_.Raise(ConsentType::AdvertisingIdentifier, status); });
}

Task<> ConsentStatusController::WaitForInitialization() {
    // The frame holds no owner across a wait: a wait that never ends must not
    // keep the service or the storage alive (their teardown cancels it).
    std::weak_ptr<IConsentStatusData> storage = consentStatusData_;
    // Shares the flag itself, so the code after a wait can set it without touching a controller
    // that may be gone.
    const std::shared_ptr<bool> timedOut = advertisingIdTimedOut_;
    Task<AdvertisingIdInfo> lookup;
    if (auto advertisingId = Core::GetService<IAdvertisingIdService>())
        lookup = advertisingId->GetAdvertisingIdInfoAsync();
    if (lookup.IsValid() && !lookup.IsCompleted() && *timedOut) {
        lookup = {};  // still unanswered: not waited for again
    } else if (lookup.IsValid() && !lookup.IsCompleted()) {
        // A bridge that never answers must not hold the consent back for the
        // whole session: after the time-out the answer counts as missing.
        if (auto* engine = platform::engine::Engine::Instance()) {
            // Races the answer against the timer. An answer after 2 s completes the source, and
            // the timer's attempt at 5 s then changes nothing.
            TaskCompletionSource<> first;
            lookup.OnCompleted([first]() mutable { first.TrySetResult(); });
            engine->DelayRealtime(AdvertisingIdAnswerTimeoutSeconds).OnCompleted([first]() mutable {
                first.TrySetResult();
            });
            co_await first.GetTask();
            // Tests the lookup rather than which side won, so an answer that arrives together with
            // the timer still counts.
            if (!lookup.IsCompleted()) {
                *timedOut = true;
                Log::WarningFormat("{0} got no advertising identifier answer within {1} s; going on without it.",
                                   "ConsentStatusController", AdvertisingIdAnswerTimeoutSeconds);
            }
        }
    }
    // A lookup that timed out is still incomplete and is skipped here while an engine exists.
    // Without an engine there is no timer, so the lookup is awaited for as long as it takes.
    if (lookup.IsValid() && (lookup.IsCompleted() || !platform::engine::Engine::Instance())) (void)co_await lookup;
    Task<> ready;
    // The locked pointer ends with this statement, before the wait below. If the storage went away
    // meanwhile, ready stays invalid and the wait simply finishes.
    if (auto s = storage.lock()) ready = s->WaitForInitialization();
    if (ready.IsValid()) co_await ready;
}

ConsentStatus ConsentStatusController::GetConsentStatus(ConsentType consentType) const {
    // Answered before the storage is considered, so this status is readable even when no storage
    // exists.
    if (consentType == ConsentType::AdvertisingIdentifier) {
        auto advertisingId = Core::GetService<IAdvertisingIdService>();
        return advertisingId ? advertisingId->GetCachedConsentStatus() : ConsentStatus::Unknown;
    }
    return consentStatusData_ ? consentStatusData_->GetConsentStatus(consentType) : ConsentStatus::Unknown;
}

void ConsentStatusController::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    if (consentStatusData_) consentStatusData_->SetConsentStatus(consentType, consentStatus);
}

Task<bool> ConsentStatusController::SaveConsentStatuses() {
    if (!consentStatusData_) return FromResult(false);
    Task<bool> saved = consentStatusData_->SaveConsentStatuses();
    // Replaces an invalid task with a finished false one, so callers can await the result
    // unconditionally.
    if (!saved.IsValid()) return FromResult(false);
    return saved;
}

}  // namespace velmora::privacy
