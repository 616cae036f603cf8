#pragma once
// What the SDK reports to its typed observers, read into the session's counts,
// its timeline and the start-up profile: house-ad queue attempts and answers,
// creative downloads, house impressions and clicks, the banner strip's turns,
// impression records, registry services, and every failed backend request with
// the answer behind it. Nothing here reads log text.
#include <memory>
#include <string>

#include <velmora/platform/engine/clock.h>
#include "session.h"
#include "startup_profile.h"
#include <velmora/support/sdk_observer.h>
#include "timeline.h"

namespace tussle_sim {

class SessionObserver : public velmora::ISdkObserver {
public:
    SessionObserver(Timeline& timeline, SessionStats& stats, StartupProfile& profile,
                    const velmora::platform::engine::Clock& clock)
        : timeline_(timeline), stats_(stats), profile_(profile), clock_(clock) {}

    void OnServiceStarting(const std::string& service) override;
    void OnServiceStarted(const std::string& service, bool success) override;
    void OnQueueAttempt(int attempt, int attempts) override;
    void OnQueueAnswered(std::string_view unit) override;
    void OnQueueEmpty() override;
    void OnDownloadStarted(const std::string& url) override;
    void OnDownloadFinished(const std::string& url) override;
    void OnDownloadFailed(const std::string& url) override;
    void OnHouseImpression(std::string_view unit) override;
    void OnHouseClick(std::string_view unit) override;
    void OnBannerTurn(int turn, bool house, bool houseReady, bool refresh) override;
    void OnHouseBannerShown(bool again) override;
    void OnImpressionRecordPosted() override;
    void OnImpressionRecordRefused(int httpStatus) override;
    void OnBackendFailure(const velmora::BackendFailure& failure) override;

private:
    double Now() const { return clock_.realTimeSinceStartUp; }

    Timeline& timeline_;
    SessionStats& stats_;
    StartupProfile& profile_;
    const velmora::platform::engine::Clock& clock_;
};

// The record kind of an ad unit's name ("Interstitial" -> "interstitial",
// "EmbeddedSquare" -> "square").
std::string KindOfUnit(std::string_view unit);

}  // namespace tussle_sim
