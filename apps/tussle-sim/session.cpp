/*
 * Overlays a JSON file's values on a player profile. Each key is range-checked by a small helper
 * or inline and then stored in its field; a parse error, wrong type, bad range or unknown key
 * throws, and a single handler turns that into the error text and a false result. Keys the file
 * leaves out keep the values the caller passed in.
 */
#include "session.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tussle_sim {

bool ReadPlayerProfile(const std::string& path, PlayerProfile& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the player profile '" + path + "'";
        return false;
    }
    try {
        const auto j = nlohmann::json::parse(in);
        // Checked first because iterating an empty array or a null would run no step below and
        // pass as a valid empty profile.
        if (!j.is_object()) throw std::runtime_error("the player profile must be a JSON object");
        auto rate = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too; both ends are allowed.
            if (!(d >= 0 && d <= 1)) throw std::runtime_error(key + " must be between 0 and 1");
            return d;
        };
        auto seconds = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            // Unlike the other ranges this one excludes zero: 0 is refused, while 0.5 and 3600
            // pass.
            if (!(d > 0 && d <= 3600)) throw std::runtime_error(key + " must be a number of seconds (0..3600]");
            return d;
        };
        auto ecpm = [](const nlohmann::json& v, const std::string& key) {
            const double d = v.get<double>();
            if (!(d >= 0 && d <= 1000))
                throw std::runtime_error(key + " must be USD per thousand impressions (0..1000)");
            return d;
        };
        // Fields are stored as the loop goes, so when a later key is refused, the profile may
        // already hold values from earlier ones.
        for (const auto& [key, value] : j.items()) {
            if (key == "ecpmInterstitial")
                out.ecpmInterstitial = ecpm(value, key);
            else if (key == "ecpmRewarded")
                out.ecpmRewarded = ecpm(value, key);
            else if (key == "ecpmBanner")
                out.ecpmBanner = ecpm(value, key);
            else if (key == "ecpmSpread") {
                const double d = value.get<double>();
                if (!(d >= 0 && d <= 3)) throw std::runtime_error("ecpmSpread must be 0..3");
                out.ecpmSpread = d;
            } else if (key == "levelSeconds")
                out.levelSeconds = seconds(value, key);
            else if (key == "levelJitter")
                out.levelJitter = rate(value, key);
            else if (key == "skipRate")
                out.skipRate = rate(value, key);
            else if (key == "clickRate")
                out.clickRate = rate(value, key);
            else if (key == "rewardedAcceptRate")
                out.rewardedAcceptRate = rate(value, key);
            else if (key == "limitAdTrackingRate")
                out.limitAdTrackingRate = rate(value, key);
            else if (key == "popupAcceptRate")
                out.popupAcceptRate = rate(value, key);
            else if (key == "analyticsOffRate")
                out.analyticsOffRate = rate(value, key);
            else if (key == "interstitialSeconds")
                out.interstitialSeconds = seconds(value, key);
            else if (key == "rewardedSeconds")
                out.rewardedSeconds = seconds(value, key);
            else if (key == "rewardedEveryLevels") {
                const int n = value.get<int>();
                if (n < 0 || n > 1000) throw std::runtime_error("rewardedEveryLevels must be 0..1000 (0: never)");
                out.rewardedEveryLevels = n;
            } else {
                // Refusing unknown keys exposes a misspelling such as "skiprate", which would
                // otherwise leave skipRate silently unchanged.
                throw std::runtime_error("unknown key '" + key + "'");
            }
        }
    } catch (const std::exception& e) {
        // Library and range errors both derive from std::exception, so either kind arrives here
        // and gets the file's path in front.
        error = "player profile '" + path + "': " + e.what();
        return false;
    }
    return true;
}

}  // namespace tussle_sim
