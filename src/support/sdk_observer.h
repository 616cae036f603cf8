#pragma once
// Typed observation of what the SDK does where no service event says it:
// house-ad queue attempts and answers, creative downloads, house-ad
// impressions and clicks, the banner strip's turns, and every backend request
// that failed with the answer behind it. A host counts these instead of
// reading log lines, so a changed log text changes nothing it reports.
//
// Observers are called on the thread that raises (main or a worker), in
// attach order, with no lock held; they must be cheap and must not throw.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/support/event.h>

namespace velmora {

// What a backend gave back to a request that failed.
struct BackendAnswer {
    enum class Kind {
        HttpStatus,   // an answer with a non-success status (`httpStatus`)
        TimedOut,     // no answer in time
        Refused,      // no connection (refused, not resolved)
        Garbage,      // an answer that could not be read (broken HTTP or body)
        Dropped,      // the connection closed before the whole answer
        Unavailable,  // a platform plug-in reported the fetch failed
        Other,        // any other failure (`detail` says which)
    };
    Kind kind = Kind::Other;
    int httpStatus = 0;
    std::string detail;
};
// "HTTP 500", "timed out", "connection refused", "unreadable answer (...)", ...
std::string Describe(const BackendAnswer& answer);

// A backend request of the SDK that did not succeed.
struct BackendFailure {
    enum class Request {
        HouseAdQueue,        // the Fenn queue
        HouseAdEvent,        // a Fenn display event
        ImpressionTracking,  // a house ad's tracking address
        CreativeDownload,    // a house ad's creative
        RemoteTable,         // the remote table
        ImpressionRecord,    // a mediation impression record to the collection server
        Asset,               // a file of the assets service
    };
    Request request = Request::HouseAdQueue;
    BackendAnswer answer;
    int attempt = 1;
    int attempts = 1;
    // Asked again later (a retry or a kept record); false: given up.
    bool retried = false;
    // The SDK logs this failure as error lines (`errorLines` of them) around the call.
    bool loggedAsError = false;
    int errorLines = 1;
};
const char* RequestName(BackendFailure::Request request);

class ISdkObserver {
public:
    virtual ~ISdkObserver() = default;
    // The registry starts a service (its identifying type's full name), and
    // it reports back.
    virtual void OnServiceStarting(const std::string& /*service*/) {}
    virtual void OnServiceStarted(const std::string& /*service*/, bool /*success*/) {}
    // The house-ad queue is asked (attempt of attempts).
    virtual void OnQueueAttempt(int /*attempt*/, int /*attempts*/) {}
    // The queue's answer gave ads to one ad unit ("banner", "interstitial", ...).
    virtual void OnQueueAnswered(std::string_view /*unit*/) {}
    // The queue answered that it has nothing for this app.
    virtual void OnQueueEmpty() {}
    // A house ad's creative download starts, ends on the disk, or fails.
    virtual void OnDownloadStarted(const std::string& /*url*/) {}
    virtual void OnDownloadFinished(const std::string& /*url*/) {}
    virtual void OnDownloadFailed(const std::string& /*url*/) {}
    // A house ad's impression was reported (tracking address or display event).
    virtual void OnHouseImpression(std::string_view /*unit*/) {}
    // A house ad was clicked.
    virtual void OnHouseClick(std::string_view /*unit*/) {}
    // The banner strip started a turn: a house banner (`houseReady` when one
    // is on screen) or the mediation banner; `refresh` when the refresh timer started it.
    virtual void OnBannerTurn(int /*turn*/, bool /*house*/, bool /*houseReady*/, bool /*refresh*/) {}
    // A house banner was put on screen (`again` for a kept one coming back).
    virtual void OnHouseBannerShown(bool /*again*/) {}
    // A mediation impression record was posted to the collection server, or refused by it.
    virtual void OnImpressionRecordPosted() {}
    virtual void OnImpressionRecordRefused(int /*httpStatus*/) {}
    // A backend request failed.
    virtual void OnBackendFailure(const BackendFailure& /*failure*/) {}
};

// Attaches an observer until the token goes (any thread).
ScopedSubscription ObserveSdk(std::shared_ptr<ISdkObserver> observer);

namespace sdk_observation {
// True when an observer is attached (lets a raiser skip building arguments).
bool Active();
// Calls `call` on every attached observer (nothing when none is).
void Notify(const std::function<void(ISdkObserver&)>& call);
}  // namespace sdk_observation

}  // namespace velmora
