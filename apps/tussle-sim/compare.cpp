/*
 * Plays one population under several arms and reports how each figure moves against the first arm,
 * player by player. RunCompare splits the arguments into shared and per-arm ones, plays the arms
 * in order and gathers their populations in one JSON document. CompareArms pairs the sessions by
 * player number, hands the per-player differences to BootstrapDifference and returns the rows that
 * PrintComparison and WriteOutputs put out. MergeCompareShards starts from the documents of
 * several shards instead, joins each arm's populations and runs the same CompareArms over the
 * result. Labels must be final before CompareArms runs, because it copies them into its rows.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "report_html.h"
#include "resources_dir.h"

namespace tussle_sim {

namespace fs = std::filesystem;

namespace {

// NaN stands for "undefined", which is not the same as 0: CompareArms leaves the pair out of that
// figure and Fixed prints "-". It compares unequal even to itself, so test for it with std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The ceiling on bootstrap resamples per figure; CompareArms goes below it when a figure has very
// many pairs.
constexpr int kResamples = 2000;

// Walks the keys one level at a time. A missing key, a step through something that is not an
// object and a value that is not a number all give 0, so a counter absent from a session counts as
// zero and its pair stays in the comparison.
double Number(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = &j;
    for (const char* k : path) {
        if (!p->is_object() || !p->contains(k)) return 0;
        p = &(*p)[k];
    }
    return p->is_number() ? p->get<double>() : 0;
}

// Takes a copy, since it sorts. With an even count it averages the two middle values: {30, 10, 40,
// 20} gives (20 + 30) / 2 = 25. An empty list gives NaN, not 0.
double Median(std::vector<double> v) {
    if (v.empty()) return kNone;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One row of the comparison. The name does more than label the row: Decimals picks the precision
// from its text and CompareArms hashes it into the bootstrap seed, so renaming a figure can change
// its interval slightly.
struct Figure {
    std::string name;
    std::string group;
    std::function<double(const Json&)> value;  // NaN: not defined for this session
};

// The figures of a session, in the order the table prints them.
std::vector<Figure> Figures(const std::set<std::string>& milestones) {
    std::vector<Figure> f;
    // The lambdas outlive these loops. They capture the pointers by value, and the pointers refer
    // to string literals, which last for the whole program.
    for (const char* kind : {"banner", "square", "interstitial", "rewarded"})
        for (const char* source : {"house", "mediation"})
            f.push_back({std::string("shown: ") + kind + " (" + source + ")", "ads shown per session",
                         [kind, source](const Json& s) {
                             return Number(s, {"ads", kind, source, "shown"});
                         }});
    f.push_back({"shown: house", "house and mediation", [](const Json& s) { return Number(s, {"split", "house"}); }});
    f.push_back({"shown: mediation", "house and mediation", [](const Json& s) {
                     return Number(s, {"split", "mediation"});
                 }});
    // With 3 house and 1 mediation ads this is 100 * 3 / 4 = 75. A session without ads has no
    // share, so it gives NaN instead of pulling the mean towards 0.
    f.push_back({"house share of ads shown (%)", "house and mediation", [](const Json& s) {
                     const double h = Number(s, {"split", "house"}), m = Number(s, {"split", "mediation"});
                     return h + m > 0 ? 100 * h / (h + m) : kNone;
                 }});
    f.push_back({"interstitials shown", "interstitials", [](const Json& s) {
                     return Number(s, {"ads", "interstitial", "house", "shown"}) +
                            Number(s, {"ads", "interstitial", "mediation", "shown"});
                 }});
    // A session with no recorded interval yields NaN through Median, so its player drops out of
    // this row while still counting in the others.
    f.push_back({"interstitial interval, median (s)", "interstitials", [](const Json& s) {
                     std::vector<double> v;
                     if (s.contains("interstitialIntervals"))
                         for (const auto& x : s["interstitialIntervals"]) v.push_back(x.get<double>());
                     return Median(v);
                 }});
    f.push_back({"rewarded videos to the reward", "rewarded videos", [](const Json& s) {
                     return Number(s, {"ads", "rewarded", "house", "rewarded"}) +
                            Number(s, {"ads", "rewarded", "mediation", "rewarded"});
                 }});
    f.push_back({"rewarded videos skipped", "rewarded videos", [](const Json& s) {
                     return Number(s, {"ads", "rewarded", "house", "skipped"}) +
                            Number(s, {"ads", "rewarded", "mediation", "skipped"});
                 }});
    f.push_back({"levels played", "the game", [](const Json& s) { return Number(s, {"levels"}); }});
    f.push_back({"clicks", "the game", [](const Json& s) { return Number(s, {"clicks"}); }});
    f.push_back({"store links opened", "the game", [](const Json& s) { return Number(s, {"storeLinks"}); }});
    f.push_back({"display events posted", "impressions", [](const Json& s) {
                     return Number(s, {"impressions", "posted"});
                 }});
    f.push_back({"tracking hits", "impressions", [](const Json& s) {
                     return Number(s, {"impressions", "trackingHits"});
                 }});
    f.push_back({"house impressions pending", "impressions", [](const Json& s) {
                     return Number(s, {"impressions", "pending"});
                 }});
    f.push_back({"mediation records posted", "impressions", [](const Json& s) {
                     return Number(s, {"impressions", "mediationPosted"});
                 }});
    f.push_back({"revenue per session (USD)", "revenue", [](const Json& s) {
                     return Number(s, {"revenue", "session"});
                 }});
    // Each milestone gives 1 or 0 per session, so the mean over players is the share that reached
    // it. The name is captured by copy because the set belongs to the caller.
    for (const auto& m : milestones)
        f.push_back({"reached " + m + " (share)", "revenue", [m](const Json& s) {
                         if (s.contains("revenueMilestones"))
                             for (const auto& x : s["revenueMilestones"])
                                 if (x.is_string() && x.get<std::string>() == m) return 1.0;
                         return 0.0;
                     }});
    return f;
}

// FNV-1a: the same bootstrap stream for a figure on every toolchain.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    // Going through unsigned char makes bytes above 127 hash alike whether plain char is signed or
    // not. The multiplication wraps modulo 2^64, which is defined for unsigned types.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Builds the label from the file names without folder or extension: "tables/new.json" with
// "slow.json" gives "new + slow". With neither file, index 1 gives "arm 2". Different folders can
// hold files of the same name, so labels may repeat here; RunCompare tells them apart later.
std::string ArmLabel(const fs::path& remote, const fs::path& profile, int index) {
    std::string label;
    if (!remote.empty()) label = remote.stem().string();
    if (!profile.empty()) label += (label.empty() ? "" : " + ") + profile.stem().string();
    return label.empty() ? "arm " + std::to_string(index + 1) : label;
}

std::string Fixed(double v, int decimals) {
    if (std::isnan(v)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Matches on text inside the figure's name. The closing bracket in "share)" matters: "reached X
// (share)" gets three decimals, while "house share of ads shown (%)" falls through to two.
int Decimals(const std::string& figure) {
    if (figure.find("USD") != std::string::npos) return 4;
    if (figure.find("share)") != std::string::npos) return 3;
    return 2;
}

// An empty file name skips that output. The JSON goes first, and if it can't be written the report
// is not attempted.
bool WriteOutputs(const Json& compare, const std::string& jsonFile, const std::string& reportFile) {
    std::string error;
    if (!jsonFile.empty() && !WriteText(jsonFile, DumpJson(compare), error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return false;
    }
    if (!reportFile.empty() && !WriteText(reportFile, CompareReportHtml(compare), error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Returns the exit code 2 so that callers can print and leave in one statement.
int Bad(const std::string& message) {
    std::fprintf(stderr, "tussle-sim compare: %s\n", message.c_str());
    return 2;
}

}  // namespace

// Resamples players, not sessions of each arm separately, so the pairing survives in the interval.
// No differences give all zeros. Otherwise resamples must be above 0: with no means to index,
// means.size() - 1 would wrap around.
PairedDifference BootstrapDifference(const std::vector<double>& d, int resamples, std::uint64_t seed) {
    PairedDifference r;
    if (d.empty()) return r;
    const std::size_t n = d.size();
    double sum = 0;
    for (double v : d) sum += v;
    r.mean = sum / static_cast<double>(n);
    // The standard fixes the output sequence of mt19937_64, and a plain remainder picks the index
    // below. The library's integer distributions may differ between implementations, which would
    // make the interval depend on the toolchain.
    std::mt19937_64 random(seed);
    std::vector<double> means;
    means.reserve(static_cast<std::size_t>(resamples));
    for (int i = 0; i < resamples; ++i) {
        double s = 0;
        for (std::size_t k = 0; k < n; ++k) s += d[static_cast<std::size_t>(random() % n)];
        means.push_back(s / static_cast<double>(n));
    }
    std::sort(means.begin(), means.end());
    // Picks the sorted mean at rank q * count, without interpolation. With 2000 resamples the
    // bounds are means[50] and means[1950]; with 200 they are means[5] and means[195]. The minimum
    // keeps the index inside the vector even for q = 1.
    const auto at = [&](double q) {
        const std::size_t i = std::min(means.size() - 1,
                                       static_cast<std::size_t>(q * static_cast<double>(means.size())));
        return means[i];
    };
    r.low = at(0.025);
    r.high = at(0.975);
    return r;
}

// Expects each arm to have a label and a population with sessions. Fewer than two arms, or a value
// that is not an array, give an empty array. Arm 0 is the baseline of every entry in the result.
Json CompareArms(const Json& arms, std::uint32_t seed) {
    Json out = Json::array();
    if (!arms.is_array() || arms.size() < 2) return out;
    // The union over all arms: a milestone reached in just one arm still gets a row, with 0 on the
    // other side.
    std::set<std::string> milestones;
    for (const auto& arm : arms)
        for (const auto& s : arm["population"]["sessions"])
            if (s.contains("revenueMilestones"))
                for (const auto& m : s["revenueMilestones"]) milestones.insert(m.get<std::string>());
    const auto figures = Figures(milestones);
    // Maps player numbers to sessions by pointer, so arms must stay unchanged while the maps are
    // in use. If a number occurs twice the later session wins, and sessions without a number share
    // the key -1. The map's ascending order also fixes the order of the differences, which the
    // seeded resampling depends on.
    auto byPlayer = [](const Json& population) {
        std::map<int, const Json*> m;
        for (const auto& s : population["sessions"]) m[s.value("player", -1)] = &s;
        return m;
    };
    const auto base = byPlayer(arms[0]["population"]);
    for (std::size_t a = 1; a < arms.size(); ++a) {
        const auto other = byPlayer(arms[a]["population"]);
        std::vector<std::pair<const Json*, const Json*>> pairs;
        // A player present in just one of the two arms has no partner and is left out.
        for (const auto& [player, s] : base)
            if (auto it = other.find(player); it != other.end()) pairs.emplace_back(s, it->second);
        Json rows = Json::array();
        for (const auto& f : figures) {
            std::vector<double> d;
            double sa = 0, sb = 0;
            for (const auto& [x, y] : pairs) {
                const double va = f.value(*x), vb = f.value(*y);
                // Dropping the whole pair keeps both means over the same players, so the
                // difference of the means equals the mean difference apart from rounding.
                if (std::isnan(va) || std::isnan(vb)) continue;
                sa += va;
                sb += vb;
                d.push_back(vb - va);
            }
            // Pairs left for this figure. Up to 200,000 of them get the full 2000 resamples,
            // 1,000,000 get 400, and from 2,000,000 on the floor of 200 applies.
            const std::size_t n = d.size();
            // Many players: fewer resamples keep the work bounded (the interval changes little).
            const int resamples = n == 0 ? 0
                                         : static_cast<int>(std::max<double>(
                                               200, std::min<double>(kResamples, 4e8 / static_cast<double>(n))));
            // Seed, figure name and arm number together select the random stream. A row's interval
            // therefore doesn't depend on which other rows exist or on their order, and the same
            // sessions with the same seed reproduce it.
            const auto diff = BootstrapDifference(d, resamples, seed * 0x9e3779b97f4a7c15ull ^ Hash(f.name) ^ a);
            Json row{{"figure", f.name}, {"group", f.group}, {"pairs", n}};
            if (n == 0) {
                // Null, not 0, tells a reader that no pair had this figure; PrintComparison shows
                // it as "-".
                row["a"] = row["b"] = row["difference"] = row["low"] = row["high"] = nullptr;
                row["marked"] = false;
            } else {
                row["a"] = sa / static_cast<double>(n);
                row["b"] = sb / static_cast<double>(n);
                row["difference"] = diff.mean;
                row["low"] = diff.low;
                row["high"] = diff.high;
                row["resamples"] = resamples;
                // Both tests are strict, so an interval that touches 0 is not marked. Identical
                // arms give low = high = 0 and stay unmarked.
                row["marked"] = diff.low > 0 || diff.high < 0;
            }
            rows.push_back(row);
        }
        // "players" counts the pairs matched by number. The "pairs" of a row can be lower, where
        // the figure was undefined for some of them.
        out.push_back(
            {{"arm", arms[a]["label"]}, {"baseline", arms[0]["label"]}, {"players", pairs.size()}, {"figures", rows}});
    }
    return out;
}

void PrintComparison(std::FILE* out, const Json& c) {
    const Json& arms = c["arms"];
    // Seeds run on from the base seed, one per player: base 1 with 100 players prints 1..100. The
    // strings built inside this call live until it returns, so their c_str() pointers stay valid.
    std::fprintf(out, "  players           %d, seeds %lld..%lld, %s s each, paired by seed%s\n", c.value("players", 0),
                 c.value("baseSeed", 0LL), c.value("baseSeed", 0LL) + c.value("players", 0) - 1,
                 Fixed(c.value("simulatedSeconds", 0.0), 0).c_str(),
                 c.value("shard", "1/1") != "1/1"
                     ? (" (shard " + c.value("shard", "") + ": merge the shards for all players)").c_str()
                     : "");
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t i = 0; i < arms.size(); ++i)
        std::fprintf(out, "  %c                 %s (%s)\n", letters[i % 26], arms[i].value("label", "").c_str(),
                     arms[i].value("describe", "").c_str());
    // Starts at 1 because the first entry of the comparison is the second arm, B; A is the
    // baseline throughout. This relies on CompareArms keeping the order of the arms.
    std::size_t index = 1;
    for (const auto& cmp : c["comparison"]) {
        const char base = letters[0], arm = letters[index++ % 26];
        std::fprintf(out, "\n  %-36s %10c %10c %10s   95%% interval of %c - %c\n", "per session (mean)", base, arm,
                     (std::string(1, arm) + " - " + base).c_str(), arm, base);
        int marked = 0;
        for (const auto& r : cmp["figures"]) {
            const int dec = Decimals(r["figure"]);
            // Turns the nulls of a row without pairs back into NaN, so that Fixed prints a dash.
            auto v = [&](const char* key) { return r[key].is_number() ? r[key].get<double>() : kNone; };
            const bool mark = r.value("marked", false);
            marked += mark;
            std::fprintf(out, "  %-36s %10s %10s %10s   [%s, %s]%s\n", r["figure"].get<std::string>().c_str(),
                         Fixed(v("a"), dec).c_str(), Fixed(v("b"), dec).c_str(), Fixed(v("difference"), dec).c_str(),
                         Fixed(v("low"), dec).c_str(), Fixed(v("high"), dec).c_str(), mark ? "  *" : "");
        }
        std::fprintf(out,
                     "  %d of %zu differences marked (*: the interval keeps away from 0); %zu paired players, "
                     "%d bootstrap resamples\n",
                     marked, cmp["figures"].size(), cmp.value("players", std::size_t(0)), kResamples);
    }
}

// The object test has to come first, since value() throws on any other JSON type.
bool IsCompareSummary(const Json& s) { return s.is_object() && s.value("kind", "") == "compare"; }

// Checks every shard before it writes to merged. A failure while joining populations can still
// leave merged half filled, so use it just when the result is true.
bool MergeCompareShards(const std::vector<Json>& shards, Json& merged, std::string& error) {
    if (shards.empty()) {
        error = "no summaries to merge";
        return false;
    }
    // The first shard is the reference for the number of arms and their labels. It passes through
    // the same loop as the others, which rejects it if it has no "arms".
    const std::size_t armCount = shards[0].contains("arms") ? shards[0]["arms"].size() : 0;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const Json& s = shards[i];
        if (!IsCompareSummary(s) || !s.contains("arms") || s["arms"].size() != armCount) {
            error = "summary " + std::to_string(i + 1) + " is not a shard of the same comparison";
            return false;
        }
        // Arms are matched by position, so the same labels in another order are refused too.
        for (std::size_t a = 0; a < armCount; ++a)
            if (s["arms"][a].value("label", "") != shards[0]["arms"][a].value("label", "")) {
                error = "summary " + std::to_string(i + 1) + " compares other arms";
                return false;
            }
    }
    // The fields common to the comparison come from the first shard; the populations, the shard
    // text and the comparison are replaced below.
    merged = shards[0];
    for (std::size_t a = 0; a < armCount; ++a) {
        std::vector<Json> populations;
        for (const auto& s : shards) populations.push_back(s["arms"][a]["population"]);
        Json population;
        if (!MergeShards(populations, population, error)) {
            error = "arm " + shards[0]["arms"][a].value("label", "") + ": " + error;
            return false;
        }
        merged["arms"][a]["population"] = population;
    }
    // "1/1" makes PrintComparison drop its hint about merging. The comparison is computed anew
    // from the joined sessions, because the bounds of separate intervals can't be combined into
    // the bounds of the whole.
    merged["shard"] = "1/1";
    merged["comparison"] = CompareArms(merged["arms"], merged.value("baseSeed", 1u));
    return true;
}

// Returns 0 when all went well, 1 when sessions failed or an output could not be written, and 2
// for the errors reported through Bad. A result of 0 or more from ParseOptions is returned as it
// is.
int RunCompare(int argc, char** argv, const char* argv0, SessionMain session) {
    // The arms: each --remote and --backend-profile names one; the rest is shared.
    std::vector<std::string> remotes, profiles, shared{argv0};
    // Starts at 1 because argv[0] is the word "compare"; shared already holds argv0 in its place.
    // Whatever is not an arm option is passed on untouched for ParseOptions to judge.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--remote" || a == "--remote-table" || a == "--backend-profile") {
            if (i + 1 >= argc) return Bad(a + " needs a file");
            (a == "--backend-profile" ? profiles : remotes).push_back(argv[++i]);
        } else {
            shared.push_back(a);
        }
    }
    const std::size_t arms = std::max(remotes.size(), profiles.size());
    if (arms < 2)
        return Bad("give two or more --remote tables or --backend-profile files (the arms; the first is the baseline)");
    // Each list may be empty, hold one file for all arms, or hold one per arm. Two tables with
    // three profiles are refused, since the third arm would have no table.
    for (const auto* list : {&remotes, &profiles})
        if (!list->empty() && list->size() != 1 && list->size() != arms)
            return Bad("give one --remote (--backend-profile) for every arm, or one for all");
    // The copied strings own the characters behind the char* array, so they last through the call,
    // and the null at the end mirrors a real argv. The default resources are set first so that
    // parsing can replace them.
    auto parse = [&](std::vector<std::string> args, Options& o) {
        o.resources = DefaultResources();
        std::vector<char*> v;
        for (auto& s : args) v.push_back(s.data());
        v.push_back(nullptr);
        return ParseOptions(static_cast<int>(args.size()), v.data(), o);
    };
    Options common;
    // The shared options are parsed once without the arm files, for the player count, the seed and
    // the output files of the whole comparison.
    if (int rc = parse(shared, common); rc >= 0) return rc;
    if (common.players <= 0) return Bad("needs --players N");

    Json compare;
    compare["kind"] = "compare";
    compare["players"] = common.players;
    compare["baseSeed"] = common.seed;
    compare["simulatedSeconds"] = common.seconds;
    compare["shard"] = std::to_string(common.shardIndex) + "/" + std::to_string(common.shardCount);
    compare["arms"] = Json::array();
    // Every arm's options are checked before the first one plays.
    std::vector<Options> armOptions(arms);
    std::vector<std::string> armRemote(arms), armProfile(arms);
    for (std::size_t i = 0; i < arms; ++i) {
        // A single file serves every arm: one table with three profiles reads remotes[0] three
        // times and profiles[0] to profiles[2].
        armRemote[i] = remotes.empty() ? "" : remotes[remotes.size() == 1 ? 0 : i];
        armProfile[i] = profiles.empty() ? "" : profiles[profiles.size() == 1 ? 0 : i];
        std::vector<std::string> args = shared;
        if (!armRemote[i].empty()) args.insert(args.end(), {"--remote", armRemote[i]});
        if (!armProfile[i].empty()) args.insert(args.end(), {"--backend-profile", armProfile[i]});
        Options& opt = armOptions[i];
        if (int rc = parse(args, opt); rc >= 0) return rc;
        // The JSON and report names stay in common alone; the combined files are written once,
        // after all the arms.
        opt.jsonFile.clear();
        opt.reportFile.clear();
        // Each arm's returning players keep their own devices.
        if (!opt.dataDir.empty()) opt.dataDir /= "arm-" + std::to_string(i + 1);
    }
    std::vector<std::string> failures;
    double wall = 0;
    for (std::size_t i = 0; i < arms; ++i) {
        const Options& opt = armOptions[i];
        const std::string& remote = armRemote[i];
        const std::string label = ArmLabel(remote, armProfile[i], static_cast<int>(i));
        if (opt.progress) std::fprintf(stderr, "arm %zu of %zu: %s\n", i + 1, arms, label.c_str());
        PopulationRun run = PlayPopulation(opt, argv0, session);
        // A run error ends the comparison at once. Failures of single sessions are collected
        // instead, and the comparison is still made and printed.
        if (!run.error.empty()) return Bad(run.error);
        wall += run.wall;
        for (const auto& f : run.failures) failures.push_back(label + ": " + f);
        std::string describe = remote.empty() ? "the demo remote table" : "remote table " + remote;
        describe += ", backend: " + opt.backendProfile.Describe();
        compare["arms"].push_back({{"label", label},
                                   {"remote", remote},
                                   {"backendProfile", armProfile[i]},
                                   {"describe", describe},
                                   {"population", std::move(run.population)}});
    }
    // Two arms of the same name are told apart by their place.
    std::set<std::string> seen;
    // Two arms labelled "new" become "new" and "new (2)". This has to come before CompareArms,
    // which copies the labels.
    for (std::size_t i = 0; i < arms; ++i) {
        const std::string label = compare["arms"][i]["label"];
        if (!seen.insert(label).second) compare["arms"][i]["label"] = label + " (" + std::to_string(i + 1) + ")";
    }
    compare["comparison"] = CompareArms(compare["arms"], common.seed);
    std::printf("Compare\n");
    // The wall time is the sum over the arms, which play one after another. hardware_concurrency()
    // may return 0 when the count is unknown, hence the minimum of 1.
    std::printf("  wall time         %.3f s for %zu arms (%d at a time)\n", wall, arms,
                common.jobs > 0 ? common.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    PrintComparison(stdout, compare);
    for (const auto& f : failures) std::printf("  FAILED            %s\n", f.c_str());
    if (!WriteOutputs(compare, common.jsonFile, common.reportFile)) return 1;
    std::printf("result: %s\n", failures.empty() ? "OK" : "FAILED");
    return failures.empty() ? 0 : 1;
}

// Returns 2 when the shards don't belong together and 1 when an output can't be written. The table
// is printed before the files are written, so it is still shown if writing fails.
int MergeCompare(const std::vector<Json>& shards, const std::string& jsonFile, const std::string& reportFile) {
    Json merged;
    std::string error;
    if (!MergeCompareShards(shards, merged, error)) {
        std::fprintf(stderr, "tussle-sim merge: %s\n", error.c_str());
        return 2;
    }
    std::printf("Compare (merged from %zu summaries)\n", shards.size());
    PrintComparison(stdout, merged);
    if (!WriteOutputs(merged, jsonFile, reportFile)) return 1;
    std::printf("result: OK\n");
    return 0;
}

}  // namespace tussle_sim
