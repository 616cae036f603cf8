#include "cli.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <velmora/platform/android_sim/simulated_firebase_classes.h>

namespace tussle_sim {

namespace fs = std::filesystem;

void Usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: tussle-sim [options]            one session of the scripted player\n"
        "       tussle-sim --players N [options]  a population of returning players\n"
        "       tussle-sim merge FILES... [--json FILE] [--report FILE.html]\n"
        "       tussle-sim compare --players N --remote A.json --remote B.json [options]\n"
        "                                        the same players under each remote table (or\n"
        "                                        --backend-profile), paired by seed, with 95%% intervals\n"
        "session:\n"
        "  --minutes N     simulated minutes to play (default 10)\n"
        "  --seconds N     simulated seconds instead (0..86400)\n"
        "  --fps N         simulated frames per second (default 60)\n"
        "  --seed N        the seed of the player's decisions (default 1)\n"
        "  --player FILE   the player profile (JSON: levelSeconds, levelJitter, skipRate, clickRate,\n"
        "                  rewardedAcceptRate, rewardedEveryLevels, interstitialSeconds, rewardedSeconds,\n"
        "                  ecpmInterstitial, ecpmRewarded, ecpmBanner (USD per thousand), ecpmSpread,\n"
        "                  limitAdTrackingRate, popupAcceptRate, analyticsOffRate)\n"
        "  --data-dir DIR  the device's data directory, kept between runs (default: a fresh temporary one)\n"
        "  --resources DIR the game's resources (default: the installed demo, else the build tree's)\n"
        "  --language NAME the device language (default English)\n"
        "backend:\n"
        "  --backend URL   use this server for every service instead of the embedded backend\n"
        "  --remote FILE   the remote table the embedded backend serves (a JSON object of strings)\n"
        "  --backend-profile FILE  failures of the embedded backend (JSON: fennStatus, collectionDown,\n"
        "                  remoteTableDown)\n"
        "  --fail WHAT     a failure of the embedded backend: fenn (queue answers 500), collection, remote\n"
        "  --hostile MODE[:ROUTE,...]  hostile answers of the embedded backend (5xx, drop, stall, garbage,\n"
        "                  huge, trickle, endless, bad-elements) on the routes named (queue, event,\n"
        "                  collection, impression, click, creative, remote, probe; default all)\n"
        "  --http-wait S   wall seconds the simulated clock may wait in all for HTTP exchanges (default 60)\n"
        "  --remote-config URL|FILE  where the remote table comes from (default: the backend's /remote-config)\n"
        "  --remote-table FILE  the same as --remote\n"
        "  --remote-mode MODE  normal, fail, empty or slow fetches of the remote table (default normal)\n"
        "  --remote-delay S  how long a slow fetch takes (default 5)\n"
        "output:\n"
        "  --json FILE     the summary as JSON\n"
        "  --report FILE   a self-contained HTML report with the plots\n"
        "  --no-timeline   print the summary only\n"
        "  --rss-every S   sample the resident memory every S simulated seconds (summary \"rss\")\n"
        "  --no-progress   do not show progress on stderr\n"
        "  --startup-profile  time the start-up to the first ad request (wall time and frames by phase,\n"
        "                  each registry service)\n"
        "  --verbose       echo every console line\n"
        "  --rewrite-sdk-log  rewrite the text of every SDK log line (a test that the summary does\n"
        "                  not depend on it)\n"
        "population:\n"
        "  --players N     N independent sessions, seeds seed..seed+N-1, each with its own data directory\n"
        "                  (under --data-dir when given, so a second run meets returning players)\n"
        "  --jobs J        sessions at a time (default: the number of cores)\n"
        "  --shard K/N     run only the K-th of N shares of the players (merge the summaries later)\n"
        "  --no-pin        let the system move sessions between processors (default: each of the J\n"
        "                  places keeps one processor)\n");
}

namespace {

// A finite number written in full ("nan" and "inf" are no numbers of seconds).
bool ParseNumber(const char* text, double& out) {
    // strtod leaves end at the start when it reads nothing ("" or "abc") and at the first leftover
    // character otherwise ("10s" stops at the s); both are refused. Exponents are accepted: "1e3"
    // gives 1000.
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text && std::isfinite(out);
}

// Returns the exit code for bad input, so a caller can report and leave in one statement.
int Bad(const char* message) {
    std::fprintf(stderr, "tussle-sim: %s\n", message);
    return 2;
}

}  // namespace

bool ReadRemoteTable(const fs::path& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the remote table '" + path.string() + "'";
        return false;
    }
    // Filled before the checks, so after a failure text may hold the refused content; use it only
    // when the function returns true.
    text.assign(std::istreambuf_iterator<char>(in), {});
    try {
        const auto j = nlohmann::json::parse(text);
        // Thrown into the handler below, so a wrong shape and a syntax error get the same prefix
        // with the file's name. {"A": "1"} passes, while {"A": 1} and ["A"] are refused.
        if (!j.is_object()) throw std::runtime_error("the remote table must be a JSON object");
        for (const auto& [key, value] : j.items())
            if (!value.is_string()) throw std::runtime_error("the value of '" + key + "' is not a string");
    } catch (const std::exception& e) {
        error = "remote table '" + path.string() + "': " + e.what();
        return false;
    }
    return true;
}

bool CheckWritableDirectory(const fs::path& dir, std::string& error) {
    std::error_code ec;
    // The error-code overloads keep an unreadable path from throwing here; such a path goes on to
    // create_directories, which reports the failure.
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        error = "the data directory '" + dir.string() + "' is not a directory";
        return false;
    }
    // Creates missing parents too. A directory that exists already is no error.
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the data directory '" + dir.string() + "': " + ec.message();
        return false;
    }
    // The process id keeps sessions that share a directory from writing and removing one another's
    // test file.
    const fs::path probe = dir / (".tussle-sim-write-test-" + std::to_string(::getpid()));
    {
        // The inner block closes the stream before the file is removed. The flush matters: without
        // it the byte could stay in the buffer, and a full disk would not show up in this test.
        std::ofstream out(probe);
        if (!out || !(out << "x") || !out.flush()) {
            error = "the data directory '" + dir.string() + "' is not writable";
            return false;
        }
    }
    fs::remove(probe, ec);
    return true;
}

int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Options a child session of a population repeats.
        auto passOn = [&](const char* v) {
            o.passOn.push_back(a);
            o.passOn.push_back(v);
        };
        double n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::printf("resources by default: %s\n", o.resources.string().c_str());
            return 0;
        } else if (a == "--seconds" || a == "--minutes") {
            const char* v = value();
            const double limit = a == "--seconds" ? 86400 : 1440;
            if (!v || !ParseNumber(v, n) || n < 0 || n > limit)
                return Bad(a == "--seconds" ? "--seconds needs a number of seconds (0..86400)"
                                            : "--minutes needs a number of minutes (0..1440)");
            o.seconds = a == "--seconds" ? n : n * 60;
            passOn(v);
        } else if (a == "--fps") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 1 || n > 1000) return Bad("--fps needs a number (1..1000)");
            o.fps = static_cast<int>(n);
            passOn(v);
        } else if (a == "--seed") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n > 4294967295.0 || n != std::floor(n))
                return Bad("--seed needs a whole number (0..4294967295)");
            o.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--player") {
            const char* v = value();
            if (!v) return Bad("--player needs a profile file");
            std::string error;
            if (!ReadPlayerProfile(v, o.player, error)) return Bad(error.c_str());
            o.playerFile = v;
            passOn(v);
        } else if (a == "--data-dir") {
            const char* v = value();
            if (!v) return Bad("--data-dir needs a directory");
            o.dataDir = v;
        } else if (a == "--resources") {
            const char* v = value();
            if (!v) return Bad("--resources needs a directory");
            o.resources = v;
            passOn(v);
        } else if (a == "--language") {
            const char* v = value();
            if (!v || !*v) return Bad("--language needs a language name (for example German)");
            o.language = v;
            passOn(v);
        } else if (a == "--backend") {
            const char* v = value();
            std::string url = v ? v : "";
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
                return Bad("--backend needs an http:// or https:// address");
            while (!url.empty() && url.back() == '/') url.pop_back();
            o.backendUrl = url;
            passOn(v);
        } else if (a == "--backend-profile") {
            const char* v = value();
            if (!v) return Bad("--backend-profile needs a file");
            std::string error;
            if (!ReadBackendProfile(v, o.backendProfile, error)) return Bad(error.c_str());
            passOn(v);
        } else if (a == "--fail") {
            const char* v = value();
            const std::string what = v ? v : "";
            if (what == "fenn")
                o.backendProfile.fennStatus = 500;
            else if (what == "collection")
                o.backendProfile.collectionDown = true;
            else if (what == "remote")
                o.backendProfile.remoteTableDown = true;
            else
                return Bad("--fail needs fenn, collection or remote");
            passOn(v);
        } else if (a == "--hostile") {
            const char* v = value();
            std::string error;
            if (!v || !ParseHostileOption(v, o.backendProfile.hostile, error)) return Bad(error.c_str());
            passOn(v);
        } else if (a == "--http-wait") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n > 86400)
                return Bad("--http-wait needs a number of seconds (0..86400)");
            o.httpWaitSeconds = n;
            passOn(v);
        } else if (a == "--remote-config") {
            const char* v = value();
            if (!v || !*v) return Bad("--remote-config needs an address or a file");
            o.remoteSource = v;
            passOn(v);
        } else if (a == "--remote" || a == "--remote-table") {
            const char* v = value();
            if (!v) return Bad((a + " needs a file").c_str());
            std::string text, error;
            if (!ReadRemoteTable(v, text, error)) return Bad(error.c_str());
            o.remoteTable = v;
            passOn(v);
        } else if (a == "--remote-mode") {
            const char* v = value();
            velmora::platform::android_sim::SimulatedRemoteConfigSettings::Mode mode;
            if (!v || !velmora::platform::android_sim::ParseRemoteConfigMode(v, mode))
                return Bad("--remote-mode needs normal, fail, empty or slow");
            o.remoteMode = v;
            passOn(v);
        } else if (a == "--remote-delay") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n > 3600)
                return Bad("--remote-delay needs a number of seconds (0..3600)");
            o.remoteDelay = n;
            passOn(v);
        } else if (a == "--json") {
            const char* v = value();
            if (!v || !*v) return Bad("--json needs a file");
            o.jsonFile = v;
        } else if (a == "--report") {
            const char* v = value();
            if (!v || !*v) return Bad("--report needs a file");
            o.reportFile = v;
        } else if (a == "--rss-every") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n <= 0 || n > 86400)
                return Bad("--rss-every needs a number of seconds (0..86400]");
            o.rssEvery = n;
            passOn(v);
        } else if (a == "--players") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 1 || n > 1000000 || n != std::floor(n))
                return Bad("--players needs a number of players (1..1000000)");
            o.players = static_cast<int>(n);
        } else if (a == "--jobs") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 1 || n > 1024 || n != std::floor(n))
                return Bad("--jobs needs a number (1..1024)");
            o.jobs = static_cast<int>(n);
        } else if (a == "--shard") {
            const char* v = value();
            int k = 0, count = 0;
            char tail = 0;
            if (!v || std::sscanf(v, "%d/%d%c", &k, &count, &tail) != 2 || count < 1 || k < 1 || k > count)
                return Bad("--shard needs K/N with 1 <= K <= N (for example 2/8)");
            o.shardIndex = k;
            o.shardCount = count;
        } else if (a == "--player-index") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n != std::floor(n)) return Bad("--player-index needs a number");
            o.playerIndex = static_cast<int>(n);
        } else if (a == "--no-pin") {
            o.pinSessions = false;
        } else if (a == "--no-progress") {
            o.progress = false;
        } else if (a == "--no-timeline") {
            o.printTimeline = false;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--startup-profile") {
            o.startupProfile = true;
        } else if (a == "--rewrite-sdk-log") {
            o.rewriteSdkLog = true;
        } else {
            std::fprintf(stderr, "tussle-sim: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (o.players > 0 && o.playerIndex >= 0) return Bad("--players and --player-index do not go together");
    if (o.shardCount > 1 && o.players == 0) return Bad("--shard needs --players");
    if (o.startupProfile && o.players > 0) return Bad("--startup-profile profiles one session, not a population");
    return -1;
}

}  // namespace tussle_sim
