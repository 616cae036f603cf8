/*
 * Plays the publisher's servers for a simulated game: the promotion queue, display events,
 * impression records, click and impression tracking, and the creatives. A BackendProfile, filled
 * from a JSON file or an option, decides which answers fail; PublisherRoutes keeps a copy, and
 * Install binds its handlers to an HTTP server. The queue answer builds its addresses on the base
 * address, so the requests that follow from it reach the other handlers. Handlers may run on
 * several server threads, so the counts, the notes and the base address are shared under `m_`;
 * TakeNotes and Counts read them from outside.
 */
#include "publisher_routes.h"

#include <httplib.h>

#include <fstream>
#include <utility>
#include <nlohmann/json.hpp>

#include "backend.h"
#include <velmora/platform/engine_headless/mp4_builder.h>

namespace tussle_sim {

// Example: a status of 503 with the collection server down gives "Fenn queue answers 503,
// collection server down".
std::string BackendProfile::Describe() const {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (fennStatus) add("Fenn queue answers " + std::to_string(fennStatus));
    if (collectionDown) add("collection server down");
    if (remoteTableDown) add("remote table unreachable");
    if (hostile.Active()) add(hostile.Describe());
    return text.empty() ? "every route up" : text;
}

// Problems inside the file, including a value of the wrong type, are thrown and turned into
// `error` by the one handler at the end. Fields are set as their keys are read, so use `out` only
// when the function returns true.
bool ReadBackendProfile(const std::string& path, BackendProfile& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the backend profile '" + path + "'";
        return false;
    }
    try {
        const auto j = nlohmann::json::parse(in);
        if (!j.is_object()) throw std::runtime_error("the backend profile must be a JSON object");
        for (const auto& [key, value] : j.items()) {
            if (key == "fennStatus") {
                // 0 leaves the queue working; any other accepted value becomes the status of its
                // answers.
                const int status = value.get<int>();
                if (status != 0 && (status < 100 || status > 599))
                    throw std::runtime_error("fennStatus must be 0 or an HTTP status (100..599)");
                out.fennStatus = status;
            } else if (key == "collectionDown") {
                out.collectionDown = value.get<bool>();
            } else if (key == "port") {
                out.port = value.get<int>();
                if (out.port < 0 || out.port > 65535) throw std::runtime_error("port must be 0..65535");
            } else if (key == "varyDiff") {
                out.varyDiff = value.get<bool>();
            } else if (key == "requestLog") {
                out.requestLog = value.get<std::string>();
            } else if (key == "remoteTableDown") {
                out.remoteTableDown = value.get<bool>();
            } else if (key == "hostile") {
                if (!value.is_object()) throw std::runtime_error("hostile must be an object");
                // Filled apart from `out` and assigned after the check below, so a half-read drill
                // does not reach the profile.
                HostileProfile h;
                for (const auto& [k, v] : value.items()) {
                    if (k == "mode") {
                        if (!ParseHostileMode(v.get<std::string>(), h.mode))
                            throw std::runtime_error("unknown hostile mode '" + v.get<std::string>() + "'");
                    } else if (k == "routes") {
                        for (const auto& r : v) {
                            const std::string route = r.get<std::string>();
                            // A misspelt route would match no request, and the drill would seem to
                            // run without effect.
                            if (!HostileRoutes().count(route))
                                throw std::runtime_error("unknown route '" + route + "'");
                            h.routes.insert(route);
                        }
                    } else if (k == "rate") {
                        h.rate = v.get<double>();
                        if (!(h.rate > 0 && h.rate <= 1)) throw std::runtime_error("hostile rate must be in (0, 1]");
                    } else if (k == "seconds") {
                        h.seconds = v.get<double>();
                        if (!(h.seconds >= 0 && h.seconds <= 3600))
                            throw std::runtime_error("hostile seconds: 0..3600");
                    } else if (k == "bytes") {
                        h.bytes = v.get<std::uint64_t>();
                    } else {
                        throw std::runtime_error("unknown hostile key '" + k +
                                                 "' (mode, routes, rate, seconds, bytes)");
                    }
                }
                // Routes or a rate alone do nothing, so a drill that is not active is refused
                // instead of being ignored.
                if (!h.Active()) throw std::runtime_error("hostile needs a mode");
                out.hostile = h;
            } else {
                // Unknown keys are errors, because a misspelt key would otherwise leave its drill
                // off without a word.
                throw std::runtime_error("unknown key '" + key +
                                         "' (fennStatus, collectionDown, remoteTableDown, hostile, requestLog, "
                                         "varyDiff, port)");
            }
        }
    } catch (const std::exception& e) {
        error = "backend profile '" + path + "': " + e.what();
        return false;
    }
    return true;
}

// Reads "mode" or "mode:route,route", for example "drop:queue,click". `out` is assigned at the
// very end, so it is unchanged on failure.
bool ParseHostileOption(const std::string& text, HostileProfile& out, std::string& error) {
    const auto colon = text.find(':');
    HostileProfile h;
    // Without a colon, `colon` is npos and substr takes the whole text as the mode.
    if (!ParseHostileMode(text.substr(0, colon), h.mode)) {
        error = "--hostile needs a mode: 5xx, drop, stall, garbage, huge, trickle, endless, bad-elements, slow or mixed";
        return false;
    }
    if (colon != std::string::npos) {
        std::string rest = text.substr(colon + 1);
        // The bound includes rest.size(), so an empty name after a last comma is checked like the
        // others. Example: for "queue," the comma is at 5, start becomes 6, which equals the size,
        // and the empty route is looked up. The normal way out is the break after the last name.
        for (std::size_t start = 0; start <= rest.size();) {
            const auto comma = rest.find(',', start);
            const std::string route = rest.substr(start,
                                                  comma == std::string::npos ? std::string::npos : comma - start);
            if (!HostileRoutes().count(route)) {
                error = "--hostile: unknown route '" + route +
                        "' (queue, event, collection, impression, click, creative, remote, probe)";
                return false;
            }
            h.routes.insert(route);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    out = h;
    return true;
}

// hostile_ is built from the member profile_ and not from the parameter, so profile_ must stay
// declared before hostile_ in the class.
PublisherRoutes::PublisherRoutes(BackendProfile profile)
    : profile_(profile), hostile_(std::make_unique<HostileAnswers>(profile_.hostile)) {}

// True means that `res` already holds the drill's answer and the handler must return without
// touching it. Apply runs before the lock is taken, so the time it needs does not block other
// handlers. As this function locks `m_` itself, handlers call it while they do not hold that lock.
bool PublisherRoutes::Hostile(const std::string& route, httplib::Response& res) {
    if (!hostile_->Apply(route, res)) return false;
    std::lock_guard lock(m_);
    ++counts_.hostileAnswers;
    notes_.push_back(std::string(HostileModeName(profile_.hostile.mode)) + " answer on " + route + " (drill)");
    return true;
}

std::vector<std::string> PublisherRoutes::TakeNotes() {
    std::lock_guard lock(m_);
    // Hands the notes over and leaves the list empty in one step under the lock, so a note is
    // delivered once.
    return std::exchange(notes_, {});
}

// Returns a copy made under the lock, so the numbers belong to one moment even while requests come
// in.
BackendCounts PublisherRoutes::Counts() const {
    std::lock_guard lock(m_);
    return counts_;
}

namespace {

// The promoted apps of the queue answer: one per entry, with the unit's creatives.
struct Promoted {
    const char* id;
    const char* name;
};
constexpr Promoted kBanners[] = {{"com.marlowbyte.stackrush", "Stack Rush"}, {"com.marlowbyte.tinyfarm", "Tiny Farm"}};
// These go out under the "video" unit.
constexpr Promoted kSquares[] = {{"com.marlowbyte.driftkings", "Drift Kings"}};
constexpr Promoted kInterstitials[] = {{"com.marlowbyte.blockpop", "Block Pop"}, {"com.marlowbyte.skyhop", "Sky Hop"}};
constexpr Promoted kRewarded[] = {{"com.marlowbyte.goldmine", "Gold Mine"}};

}  // namespace

// Set this before the first queue request. Paths are appended with their own leading slash, so the
// address should not end in one.
void PublisherRoutes::SetBaseUrl(std::string baseUrl) {
    std::lock_guard lock(m_);
    base_ = std::move(baseUrl);
}

std::string PublisherRoutes::BaseUrl() const {
    std::lock_guard lock(m_);
    return base_;
}

// Takes one copy of the base address, so all addresses in an answer agree even if it changes
// meanwhile. BaseUrl locks `m_`, so the caller must not hold it.
std::string PublisherRoutes::QueueAnswer(const std::string& appId) const {
    const std::string b = BaseUrl();
    // Every other entry has no impression address: its impression goes to
    // the Fenn display event instead of a tracking GET.
    int entries = 0;
    auto element = [&](const Promoted& p, const char* unit) {
        nlohmann::json e;
        // The counter runs on across the units, so the order of the calls below decides who is
        // tracked. Banners are entries 0 and 1, the square 2, interstitials 3 and 4, the rewarded
        // one 5: entries 0, 2 and 4 get an impression address.
        const bool tracked = entries++ % 2 == 0;
        e["app_id"] = p.id;
        e["app_name"] = p.name;
        e["app_type"] = "game";
        // The app id must stay the last part of the path, because the click handler takes
        // everything after the last slash as the app.
        e["click_url"] = b + "/click/" + unit + "/" + p.id;
        e["impression_url"] = tracked ? b + "/impression/" + unit + "/" + p.id : std::string();
        e["alternative_click_url"] = "";
        e["app_store_product_page_id"] = "";
        return e;
    };
    nlohmann::json units;
    units["banner"] = nlohmann::json::array();
    for (const auto& p : kBanners) {
        auto e = element(p, "banner");
        e["assets"] = {{"standard", b + "/cdn/banner/" + p.id + "-320x50.png"},
                       {"ipad", b + "/cdn/banner/" + p.id + "-728x90.png"}};
        units["banner"].push_back(e);
    }
    units["video"] = nlohmann::json::array();
    for (const auto& p : kSquares) {
        auto e = element(p, "video");
        e["assets"] = {{"video", b + "/cdn/video/" + p.id + ".mp4"}};
        units["video"].push_back(e);
    }
    // For units whose entries have both a page and a video. It takes a pointer and a length
    // because the lists are arrays of different sizes.
    auto html = [&](const Promoted* list, std::size_t n, const char* unit) {
        auto out = nlohmann::json::array();
        for (std::size_t i = 0; i < n; ++i) {
            auto e = element(list[i], unit);
            e["assets"] = {{"html", b + "/cdn/" + unit + "/" + list[i].id + ".html"},
                           {"video", b + "/cdn/" + unit + "/" + list[i].id + ".mp4"}};
            out.push_back(e);
        }
        return out;
    };
    units["interstitial"] = html(kInterstitials, std::size(kInterstitials), "interstitial");
    units["rewarded"] = html(kRewarded, std::size(kRewarded), "rewarded");
    return nlohmann::json{{"app", appId}, {"ad_units", units}}.dump();
}

// The server tries GET patterns in the order they were added, so the catch-all "/.*" must stay
// last or it would swallow clicks and impressions. The handlers capture `this`, so the object must
// live as long as the server can call them.
void PublisherRoutes::Install(httplib::Server& server) {
    server.Post("/api/queue", [this](const httplib::Request& req, httplib::Response& res) {
        std::string appId;
        {
            std::lock_guard lock(m_);
            // Counted before any drill, so the number includes requests that are then failed on
            // purpose.
            ++counts_.queueRequests;
        }
        if (Hostile("queue", res)) return;
        {
            // This block ends the lock before QueueAnswer is called, which locks `m_` again
            // through BaseUrl.
            std::lock_guard lock(m_);
            if (profile_.fennStatus) {
                ++counts_.queueFailuresServed;
                notes_.push_back("Fenn queue answered " + std::to_string(profile_.fennStatus) + " (drill)");
                res.status = profile_.fennStatus;
                res.set_content("{\"error\":\"drill\"}", "application/json");
                return;
            }
        }
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        // The order of the tests matters: the type is checked before the key is looked up, and the
        // key must exist before it is read from a const object.
        if (body.is_discarded() || !body.is_object() || !body.contains("app_id") || !body["app_id"].is_string()) {
            res.status = 400;
            res.set_content("{\"error\":\"app_id missing\"}", "application/json");
            return;
        }
        appId = body["app_id"].get<std::string>();
        res.set_content(QueueAnswer(appId), "application/json");
    });
    server.Post("/api/event", [this](const httplib::Request& req, httplib::Response& res) {
        if (Hostile("event", res)) return;
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        // A body that cannot be read is not refused: the event is still answered with 200 and
        // counted under the placement "?".
        std::string placement = "?", promoted;
        if (!body.is_discarded() && body.is_object() && body.contains("placement_name") &&
            body["placement_name"].is_string())
            placement = body["placement_name"].get<std::string>();
        if (!body.is_discarded() && body.is_object() && body.contains("promoted_app_id") &&
            body["promoted_app_id"].is_string())
            promoted = body["promoted_app_id"].get<std::string>();
        std::lock_guard lock(m_);
        notes_.push_back("Fenn display event posted: " + placement + " " + promoted);
        ++counts_.events;
        ++counts_.eventsByPlacement[placement];
        res.status = 200;
        res.set_content("{}", "application/json");
    });
    // One handler serves both record paths, so their posts add up in the same counts.
    auto collect = [this](const httplib::Request&, httplib::Response& res) {
        if (Hostile("collection", res)) return;
        std::lock_guard lock(m_);
        if (profile_.collectionDown) {
            notes_.push_back("impression record refused (collection server down)");
            ++counts_.collectionRefused;
            res.status = 503;
            // The header marks the refusal as a planned outage for whoever reads the answer.
            res.set_header(kHostileOutcomeHeader, "down");
            return;
        }
        notes_.push_back("impression record posted to the collection server");
        ++counts_.collectionPosts;
        res.status = 200;
        res.set_content("{\"status\": \"ok\"}", "application/json");
    };
    server.Post("/send-data/ironsource/v1", collect);
    server.Post("/send-data/v1", collect);
    server.Get("/test/banner.html", [this](const httplib::Request&, httplib::Response& res) {
        if (Hostile("creative", res)) return;
        {
            std::lock_guard lock(m_);
            ++counts_.creativesServed;
        }
        res.set_content("<!doctype html><html><body><img id=\"banner\" src=\"$asset_path_0$\"></body></html>",
                        "text/html");
    });
    server.Get("/click/.*", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m_);
            // Hits are counted before the drill, while the note below is added only when the
            // redirect is really given.
            ++counts_.clickHits;
        }
        if (Hostile("click", res)) return;
        // Example: "/click/banner/abc" gives "abc".
        const std::string app = req.path.substr(req.path.find_last_of('/') + 1);
        {
            std::lock_guard lock(m_);
            notes_.push_back("click tracked, redirected to the store page of " + app);
        }
        res.status = 302;
        res.set_header("Location", "https://play.google.com/store/apps/details?id=" + app);
    });
    server.Get("/impression/.*", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m_);
            ++counts_.impressionHits;
            // Counted and noted even if a drill then spoils the answer. Example:
            // "/impression/video/abc" is noted as "video/abc".
            notes_.push_back("impression tracked: " + req.path.substr(std::string("/impression/").size()));
        }
        if (Hostile("impression", res)) return;
        res.status = 200;
        res.set_content("", "text/plain");
    });
    // Creatives at whatever path the queue answer names: the type follows the extension.
    server.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string& p = req.path;
        if (Hostile("creative", res)) return;
        auto ends = [&](const char* ext) {
            const std::string e = ext;
            // The length test comes first, since the unsigned subtraction would wrap for a path
            // shorter than the extension.
            return p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0;
        };
        if (ends(".mp4"))
            res.set_content(velmora::platform::engine_headless::BuildMp4({1000, 15000}), "video/mp4");
        else if (ends(".png"))
            res.set_content(LogoPng(), "image/png");
        else if (ends(".html"))
            res.set_content("<!doctype html><html><body><video src=\"$asset_path_0$\" autoplay></video></body></html>",
                            "text/html");
        else {
            // Returns before the count below, so unknown extensions are not counted as creatives
            // served.
            res.status = 404;
            return;
        }
        // The lock is taken after the body is built, so making a video does not hold up the other
        // handlers.
        std::lock_guard lock(m_);
        ++counts_.creativesServed;
    });
}

}  // namespace tussle_sim
