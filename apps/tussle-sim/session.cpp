#include "session.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "crosspromo/ad.h"
#include "crosspromo/assets_download_manager.h"
#include "crosspromo/cross_promo_service.h"
#include "crosspromo/embedded_square.h"
#include "crosspromo/web_view_ads.h"
#include "orbis_game.h"
#include "registry/core.h"

namespace tussle_sim {

using namespace velmora;
using crosspromo::AdUnit;

bool ReadPlayerProfile(const std::string& path, PlayerProfile& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the player profile '" + path + "'";
        return false;
    }
    try {
        const auto j = nlohmann::json::parse(in);
        if (!j.is_object()) throw std::runtime_error("the player profile must be a JSON object");
        auto rate = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            if (!(d >= 0 && d <= 1)) throw std::runtime_error(key + " must be between 0 and 1");
            return d;
        };
        auto seconds = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            if (!(d > 0 && d <= 3600)) throw std::runtime_error(key + " must be a number of seconds (0..3600]");
            return d;
        };
        auto ecpm = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            if (!(d >= 0 && d <= 1000)) throw std::runtime_error(key + " must be USD per thousand impressions (0..1000)");
            return d;
        };
        for (const auto& [key, value] : j.items()) {
            if (key == "ecpmInterstitial") out.ecpmInterstitial = ecpm(value, key);
            else if (key == "ecpmRewarded") out.ecpmRewarded = ecpm(value, key);
            else if (key == "ecpmBanner") out.ecpmBanner = ecpm(value, key);
            else if (key == "ecpmSpread") {
                const double d = value.get<double>();
                if (!(d >= 0 && d <= 3)) throw std::runtime_error("ecpmSpread must be 0..3");
                out.ecpmSpread = d;
            } else if (key == "levelSeconds") out.levelSeconds = seconds(value, key);
            else if (key == "levelJitter") out.levelJitter = rate(value, key);
            else if (key == "skipRate") out.skipRate = rate(value, key);
            else if (key == "clickRate") out.clickRate = rate(value, key);
            else if (key == "rewardedAcceptRate") out.rewardedAcceptRate = rate(value, key);
            else if (key == "limitAdTrackingRate") out.limitAdTrackingRate = rate(value, key);
            else if (key == "popupAcceptRate") out.popupAcceptRate = rate(value, key);
            else if (key == "analyticsOffRate") out.analyticsOffRate = rate(value, key);
            else if (key == "interstitialSeconds") out.interstitialSeconds = seconds(value, key);
            else if (key == "rewardedSeconds") out.rewardedSeconds = seconds(value, key);
            else if (key == "rewardedEveryLevels") {
                const int n = value.get<int>();
                if (n < 0 || n > 1000) throw std::runtime_error("rewardedEveryLevels must be 0..1000 (0: never)");
                out.rewardedEveryLevels = n;
            } else {
                throw std::runtime_error("unknown key '" + key + "'");
            }
        }
    } catch (const std::exception& e) {
        error = "player profile '" + path + "': " + e.what();
        return false;
    }
    return true;
}

AdSession::AdSession(platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
                     const PlayerProfile& profile, std::uint32_t seed)
    : engine_(engine), timeline_(timeline), stats_(stats), profile_(profile), random_(seed) {}

AdSession::~AdSession() = default;

double AdSession::Now() const { return engine_.Time().realtimeSinceStartup; }

void AdSession::OnCoreReady() {
    service_ = registry::Core::GetService<crosspromo::CrossPromoService>();
    if (!service_ || !service_->IsInitialized()) {
        timeline_.Add(Now(), "ads", "no house-ad service in this run");
        service_ = nullptr;
    }
}

void AdSession::SetRemoteValue(const std::string& key, const std::string& value) {
    // The game's own rules: "FennInterstitialInterval" levels between two
    // interstitials, "INTERSTITIAL_ADS_INTERVAL" seconds at least, and the
    // switches of the remote table.
    auto number = [&](double fallback) {
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        return end && *end == '\0' && end != value.c_str() && d >= 0 ? d : fallback;
    };
    if (key == "FennInterstitialInterval") interstitialEveryLevels_ = static_cast<int>(number(interstitialEveryLevels_));
    if (key == "INTERSTITIAL_ADS_INTERVAL") interstitialSeconds_ = number(interstitialSeconds_);
    if (key == "INTERSTITIALS_ACTIVE") interstitialsActive_ = value != "FALSE" && value != "false";
    if (key == "CP_ACTIVE") houseAdsActive_ = value != "FALSE" && value != "false";
}

namespace {

const char* UnitKind(AdUnit unit) {
    switch (unit) {
        case AdUnit::Banner: return "banner";
        case AdUnit::EmbeddedSquare: return "square";
        case AdUnit::Interstitial: return "interstitial";
        default: return "rewarded";
    }
}

}  // namespace

bool AdSession::Show(const std::string& placementKind, int unitValue) {
    const auto unit = static_cast<AdUnit>(unitValue);
    const std::string kind = UnitKind(unit);
    stats_.Add(Now(), kind, "house", "requested");
    auto ad = service_ && houseAdsActive_ ? service_->GetAd(unit) : nullptr;
    if (!ad) {
        stats_.Add(Now(), kind, "house", "nofill");
        timeline_.Add(Now(), "ads", kind + " requested (" + placementKind + "): no house ad ready");
        return false;
    }
    timeline_.Add(Now(), "ads", kind + " requested (" + placementKind + "): house ad");
    std::weak_ptr<crosspromo::IAd> weak = ad;
    auto& subscriptions = subscriptions_[kind];
    subscriptions.clear();
    subscriptions.push_back(ad->Shown() += [this, kind] {
        stats_.Add(Now(), kind, "house", "shown");
        timeline_.Add(Now(), "ads", kind + " shown (house)");
    });
    subscriptions.push_back(ad->ShowFailed() += [this, kind, weak] {
        stats_.Add(Now(), kind, "house", "failed");
        timeline_.Add(Now(), "ads", kind + " failed to show (house)");
        if (onScreen_ && onScreen_ == weak.lock()) onScreen_ = nullptr;
    });
    subscriptions.push_back(ad->Clicked() += [this, kind] {
        stats_.Add(Now(), kind, "house", "clicked");
        timeline_.Add(Now(), "ads", kind + " clicked (house)");
    });
    if (unit == AdUnit::Rewarded) {
        if (auto rewarded = std::dynamic_pointer_cast<crosspromo::Rewarded>(ad))
            subscriptions.push_back(rewarded->HiddenWithResult() += [this, weak](bool reward) {
                stats_.Add(Now(), "rewarded", "house", reward ? "rewarded" : "skipped");
                timeline_.Add(Now(), "ads", std::string("rewarded closed (house): ") + (reward ? "reward granted" : "skipped"));
                if (onScreen_ && onScreen_ == weak.lock()) onScreen_ = nullptr;
            });
    } else if (unit == AdUnit::Interstitial) {
        subscriptions.push_back(ad->Hidden() += [this, weak] {
            stats_.Add(Now(), "interstitial", "house", "closed");
            timeline_.Add(Now(), "ads", "interstitial closed (house)");
            if (onScreen_ && onScreen_ == weak.lock()) onScreen_ = nullptr;
        });
    }
    if (unit == AdUnit::Interstitial || unit == AdUnit::Rewarded) {
        onScreen_ = ad;
        onScreenKind_ = kind;
        // The banner strip steps aside; the next menu shows it again.
        if (mediation_) mediation_->HideBanner();
    } else {
        square_ = ad;
        if (auto square = std::dynamic_pointer_cast<crosspromo::EmbeddedSquare>(ad)) {
            // The menu's square: a texture on an object of the scene.
            if (!squareHost_) squareHost_ = engine_.CreateGameObject("Menu Square");
            if (!squareTexture_) squareTexture_ = std::make_unique<velmora::platform::engine::RenderTexture>(64, 64);
            square->Show(squareTexture_.get(), squareHost_, [this](crosspromo::EmbeddedSquare&) { square_ = nullptr; });
            return true;
        }
    }
    ad->Show();
    return true;
}

void AdSession::Update() {
    if (!service_) return;
    const double now = Now();
    if (!square_ && now >= nextSquareTry_) {
        nextSquareTry_ = now + 1;
        if (service_->IsAdAvailable(AdUnit::EmbeddedSquare)) Show("menu square", static_cast<int>(AdUnit::EmbeddedSquare));
    }
}

void AdSession::OnLevelEnded(int level) {
    stats_.levels = level;
    if (!service_ || onScreen_ || (mediation_ && mediation_->Busy())) return;
    std::uniform_real_distribution<double> chance(0, 1);
    if (profile_.rewardedEveryLevels > 0 && level % profile_.rewardedEveryLevels == 0) {
        const bool accept = chance(random_) < profile_.rewardedAcceptRate;
        timeline_.Add(Now(), "game", "rewarded offer after level " + std::to_string(level) +
                                         (accept ? ": accepted" : ": declined"));
        // Accepted offers alternate between the sources, house first; the
        // other source fills in when the chosen one has nothing ready.
        if (accept) {
            const bool mediationFirst = mediation_ && acceptedOffers_++ % 2 == 1;
            if (mediationFirst && mediation_->ShowRewarded()) return;
            if (Show("extra life", static_cast<int>(AdUnit::Rewarded))) return;
            if (!mediationFirst && mediation_ && mediation_->ShowRewarded()) return;
        }
    }
    ++levelsSinceInterstitial_;
    if (!interstitialsActive_ || levelsSinceInterstitial_ < std::max(1, interstitialEveryLevels_) ||
        Now() - lastInterstitial_ < interstitialSeconds_)
        return;
    if (Show("level end", static_cast<int>(AdUnit::Interstitial)) || (mediation_ && mediation_->ShowInterstitial())) {
        levelsSinceInterstitial_ = 0;
        lastInterstitial_ = Now();
    }
}

int AdSession::ActiveDownloads() const {
    auto manager = service_ ? service_->GetAssetsDownloadManager() : nullptr;
    return manager ? manager->ActiveDownloads() : 0;
}

void AdSession::Finish() {
    subscriptions_.clear();
    onScreen_ = nullptr;
    square_ = nullptr;
    service_ = nullptr;
}

}  // namespace tussle_sim
