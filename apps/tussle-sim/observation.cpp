/*
 * Turns the SDK's callbacks into session counters and records, timeline entries and start-up
 * marks. Counters change under stats_.m, and the lock is released before stats_.Add or the
 * timeline is called. House full-screen ads and house banners also raise flags in the stats, which
 * OrbisGame's display handlers take down again to tell a house ad from a mediation one, so the
 * house callback has to arrive before the facade's display event.
 */
#include "observation.h"

namespace tussle_sim {

using velmora::BackendFailure;

// Matches whole names, case included. A name outside these four comes back unchanged and so
// becomes its own kind.
std::string KindOfUnit(std::string_view unit) {
    if (unit == "EmbeddedSquare") return "square";
    if (unit == "Banner") return "banner";
    if (unit == "Interstitial") return "interstitial";
    if (unit == "Rewarded") return "rewarded";
    return std::string(unit);
}

void SessionObserver::OnServiceStarting(const std::string& service) { profile_.ServiceStarting(service); }

// The success flag is left unread: the profile gets the same call either way.
void SessionObserver::OnServiceStarted(const std::string& service, bool) { profile_.ServiceStarted(service); }

void SessionObserver::OnQueueAttempt(int attempt, int attempts) {
    {
        std::lock_guard lock(stats_.m);
        ++stats_.queueAttempts;
    }
    profile_.Mark(StartupProfile::kHouseRequest);
    timeline_.Add(clock_.time, "fenn",
                  "queue asked (attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) + ")");
}

void SessionObserver::OnQueueAnswered(std::string_view unit) {
    {
        std::lock_guard lock(stats_.m);
        ++stats_.queueAnswers;
    }
    timeline_.Add(clock_.time, "fenn", "queue answered: ads for " + KindOfUnit(unit));
}

void SessionObserver::OnQueueEmpty() { timeline_.Add(clock_.time, "fenn", "queue answered: no ads for this app"); }

void SessionObserver::OnDownloadStarted(const std::string&) {
    std::lock_guard lock(stats_.m);
    // Counts downloads in flight. The finished and failed callbacks each take one off, so a start
    // has to be reported before its end.
    ++stats_.downloadsActive;
}

void SessionObserver::OnDownloadFinished(const std::string& url) {
    {
        std::lock_guard lock(stats_.m);
        --stats_.downloadsActive;
        ++stats_.downloadsDone;
    }
    timeline_.Add(clock_.time, "download", url);
}

void SessionObserver::OnDownloadFailed(const std::string& url) {
    {
        std::lock_guard lock(stats_.m);
        --stats_.downloadsActive;
        ++stats_.downloadsFailed;
    }
    timeline_.Add(clock_.time, "download", "failed: " + url);
}

void SessionObserver::OnHouseImpression(std::string_view unit) {
    const std::string kind = KindOfUnit(unit);
    // A square is recorded at once. A full-screen ad only raises its flag and gets its "shown"
    // record from OrbisGame's display handler; adding one here too would count it twice.
    if (kind == "square") {
        stats_.Add(Now(), "square", "house", "shown");
        return;
    }
    std::lock_guard lock(stats_.m);
    // The facade's display event that follows belongs to the house ad.
    if (kind == "interstitial") stats_.houseInterstitialOnScreen = true;
    if (kind == "rewarded") stats_.houseRewardedOnScreen = true;
}

void SessionObserver::OnHouseClick(std::string_view unit) {
    const std::string kind = KindOfUnit(unit);
    stats_.Add(Now(), kind, "house", "clicked");
    timeline_.Add(Now(), "ads", kind + " clicked (house)");
}

void SessionObserver::OnBannerTurn(int turn, bool house, bool houseReady, bool refresh) {
    {
        std::lock_guard lock(stats_.m);
        ++(house ? stats_.bannerTurnsHouse : stats_.bannerTurnsMediation);
    }
    // Mediation requests are recorded by OrbisGame from the SDK's own calls, so only house turns
    // add one here. With none ready, the turn leaves both a "requested" and a "nofill".
    if (house) {
        stats_.Add(Now(), "banner", "house", "requested");
        if (!houseReady) stats_.Add(Now(), "banner", "house", "nofill");
    }
    timeline_.Add(Now(), "banner",
                  "turn " + std::to_string(turn) + ": " +
                      (house ? (houseReady ? "house banner" : "house banner, none ready") : "mediation banner") +
                      (refresh ? " (refresh timer)" : ""));
}

void SessionObserver::OnHouseBannerShown(bool again) {
    {
        std::lock_guard lock(stats_.m);
        // Raised on a return to the screen too, so that a facade display event that follows is not
        // logged as mediation. The return adds no second "shown" record.
        stats_.houseBannerOnScreen = true;
    }
    if (again) {
        timeline_.Add(Now(), "ads", "banner back on screen (house)");
        return;
    }
    stats_.Add(Now(), "banner", "house", "shown");
    timeline_.Add(Now(), "ads", "banner shown (house)");
}

void SessionObserver::OnImpressionRecordPosted() {
    std::lock_guard lock(stats_.m);
    ++stats_.recordsPosted;
}

void SessionObserver::OnImpressionRecordRefused(int) {
    std::lock_guard lock(stats_.m);
    ++stats_.recordsRefused;
}

void SessionObserver::OnBackendFailure(const BackendFailure& f) {
    const std::string what = std::string(velmora::RequestName(f.request));
    {
        std::lock_guard lock(stats_.m);
        stats_.backendFailures.push_back({what, velmora::Describe(f.answer), f.retried, f.loggedAsError});
        if (f.loggedAsError) stats_.attributedErrors += f.errorLines;
        // An impression event counts as failed only once it is given up; a failure that will be
        // retried is listed above but not counted here.
        if (!f.retried && (f.request == BackendFailure::Request::HouseAdEvent ||
                           f.request == BackendFailure::Request::ImpressionTracking))
            ++stats_.impressionEventsFailed;
    }
    std::string text = what;
    // Attempt 2 of 3 with a retry to come reads as the request name, " attempt 2 of 3: ", the
    // answer and ", asked again later". A request with a single attempt has no attempt part.
    if (f.attempts > 1) text += " attempt " + std::to_string(f.attempt) + " of " + std::to_string(f.attempts);
    text += ": " + velmora::Describe(f.answer) + (f.retried ? ", asked again later" : ", given up");
    timeline_.Add(clock_.time, "backend", std::move(text));
}

}  // namespace tussle_sim
