/*
 * Turns session and population JSON into tallies, printed tables and merged results. Most counts
 * are read through Get, which treats a missing path as 0, and Distribution supplies the
 * per-session statistics. Aggregate reduces a population's sessions to figures;
 * PrintPopulationSummary and MergeShards both call it, so the printed and merged numbers come from
 * the same calculation. The consent sections and the HTML reports are delegated to other modules.
 */
#include "summary.h"

#include "consent_player.h"
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

namespace tussle_sim {

namespace {

// These names are the JSON keys of the ad table as well as the row labels, so a rename here must
// match the records and the readers that spell the keys out.
const char* const kKinds[] = {"banner", "square", "interstitial", "rewarded"};
const char* const kSources[] = {"house", "mediation"};
const char* const kEvents[] = {"requested", "nofill", "shown", "failed", "clicked", "closed", "rewarded", "skipped"};

// Walks up to three keys deep and stops at the first null one. A missing key, a non-object on the
// way or a final value that is not a number (a boolean included) gives 0; a fraction is cut to its
// whole part.
int Get(const Json& j, const char* a, const char* b = nullptr, const char* c = nullptr) {
    const Json* p = &j;
    for (const char* k : {a, b, c}) {
        if (!k) break;
        if (!p->is_object() || !p->contains(k)) return 0;
        p = &(*p)[k];
    }
    return p->is_number() ? p->get<int>() : 0;
}

// Formats with a fixed number of decimals: 2.345 with one decimal gives "2.3".
std::string Num(double v, int decimals = 1) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Collects samples and computes the statistics on demand. With no samples every statistic is 0, so
// the JSON keeps its shape for an empty population.
struct Distribution {
    std::vector<double> values;
    double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double Mean() const {
        double s = 0;
        for (double v : values) s += v;
        return values.empty() ? 0 : s / static_cast<double>(values.size());
    }
    double Median() const {
        if (values.empty()) return 0;
        // Sorts a copy, because the method is const and the samples keep their insertion order. An
        // even count averages the middle pair: 1, 3, 4, 10 gives 3.5.
        auto v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // Only the mean is rounded, to three decimals: samples 1, 2, 2 store 1.667.
    Json ToJson() const {
        return Json{{"min", Min()}, {"median", Median()}, {"mean", std::round(Mean() * 1000) / 1000}, {"max", Max()}};
    }
};

}  // namespace

// Fills every kind, source and event combination with 0 first, then counts the records. The zeros
// do more than complete the table: reading a null cell as int throws, so a record may only use
// names from the three lists above.
Json AdTable(const Json& records) {
    Json table = Json::object();
    for (const char* kind : kKinds)
        for (const char* source : kSources)
            for (const char* event : kEvents) table[kind][source][event] = 0;
    for (const auto& r : records) {
        // Elements 1, 2 and 3 are kind, source and event, and must be strings; element 0 is not
        // used here. Entries that are not arrays or are shorter than four are passed over.
        if (!r.is_array() || r.size() < 4) continue;
        const std::string kind = r[1], source = r[2], event = r[3];
        auto& cell = table[kind][source][event];
        cell = cell.get<int>() + 1;
    }
    return table;
}

// Needs "ads", "interstitialIntervals", "impressions", "fenn" and "revenueMilestones" to be
// present, since operator[] on a const Json must not be given a missing key. The banner, revenue,
// backend failure and pending work lines appear only when their data exists; other missing counts
// print as 0 through Get.
void PrintSessionSummary(std::FILE* out, const Json& s) {
    const Json& ads = s["ads"];
    std::fprintf(
        out,
        "  ads               requested  no fill  shown  clicked  closed  rewarded  skipped  (house / mediation)\n");
    for (const char* kind : kKinds) {
        std::fprintf(out, "    %-14s", kind);
        // The order must match the heading printed above. "failed" is counted in the ad table but
        // has no column here.
        for (const char* event : {"requested", "nofill", "shown", "clicked", "closed", "rewarded", "skipped"})
            std::fprintf(out, " %4d/%-3d", Get(ads, kind, "house", event), Get(ads, kind, "mediation", event));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  rewarded videos   house %d rewarded, %d skipped; mediation %d rewarded, %d skipped\n",
                 Get(ads, "rewarded", "house", "rewarded"), Get(ads, "rewarded", "house", "skipped"),
                 Get(ads, "rewarded", "mediation", "rewarded"), Get(ads, "rewarded", "mediation", "skipped"));
    if (s.contains("banner")) {
        const Json& b = s["banner"];
        std::fprintf(
            out,
            "  banner strip      %d house turn(s), %d mediation turn(s); mediation banner: %d load(s), %d loaded, "
            "%d failed, %d network refresh(es), displayed %d time(s)\n",
            Get(b, "turns", "house"), Get(b, "turns", "mediation"), Get(b, "mediation", "loads"),
            Get(b, "mediation", "loaded"), Get(b, "mediation", "failed"), Get(b, "mediation", "refreshes"),
            Get(b, "mediation", "displayed"));
    }
    const int house = Get(s, "split", "house"), mediation = Get(s, "split", "mediation");
    // Guards the division: with nothing shown the share prints as "-". With 3 house and 1
    // mediation it is 75%.
    const int all = house + mediation;
    std::fprintf(out, "  house/mediation   %d / %d shown (%s%% house)\n", house, mediation,
                 all ? Num(100.0 * house / all, 0).c_str() : "-");
    Distribution gaps;
    for (const auto& v : s["interstitialIntervals"]) gaps.values.push_back(v.get<double>());
    // Stays empty when there are no intervals, which the print below turns into "none". A session
    // with a single interstitial can thus show a count of 1 beside "none".
    const std::string intervals = gaps.values.empty() ? std::string()
                                                      : "min " + Num(gaps.Min()) + " s, median " + Num(gaps.Median()) +
                                                            " s, max " + Num(gaps.Max()) + " s";
    std::fprintf(out, "  interstitials     %d shown, intervals: %s\n",
                 Get(ads, "interstitial", "house", "shown") + Get(ads, "interstitial", "mediation", "shown"),
                 intervals.empty() ? "none" : intervals.c_str());
    const Json& imp = s["impressions"];
    std::fprintf(
        out, "  impressions       %d shown, %d display events posted, %d tracking hits, %d pending, %d failed sends\n",
        Get(imp, "shown"), Get(imp, "posted"), Get(imp, "trackingHits"), Get(imp, "pending"), Get(imp, "failedSends"));
    std::fprintf(out, "  mediation         %d impression(s), %d record(s) posted to /send-data\n",
                 Get(imp, "mediationShown"), Get(imp, "mediationPosted"));
    const Json& fenn = s["fenn"];
    std::fprintf(out, "  fenn              %d queue attempt(s) (%d retried), queue %s, %d display events\n",
                 Get(fenn, "queueAttempts"), Get(fenn, "queueRetries"),
                 Get(fenn, "queueAnswered") ? "answered" : "NOT answered", Get(fenn, "events"));
    std::fprintf(out, "  collection        %d posted, %d refused\n", Get(s, "collection", "posted"),
                 Get(s, "collection", "refused"));
    std::fprintf(out, "  downloads         %d creatives, %d failed\n", Get(s, "downloads", "done"),
                 Get(s, "downloads", "failed"));
    std::fprintf(out, "  clicks            %d, store links opened %d\n", Get(s, "clicks"), Get(s, "storeLinks"));
    if (s.contains("revenue")) {
        const Json& r = s["revenue"];
        std::fprintf(out, "  revenue           %s USD this session from %d mediation impression(s), %s USD lifetime\n",
                     Num(r.value("session", 0.0), 4).c_str(), r.value("paidImpressions", 0),
                     Num(r.value("lifetime", 0.0), 4).c_str());
    }
    std::string milestones;
    // The separator goes in front of each item but the first, so the list needs no trimming; the
    // two lists below are joined the same way.
    for (const auto& m : s["revenueMilestones"]) milestones += (milestones.empty() ? "" : ", ") + m.get<std::string>();
    std::fprintf(out, "  revenue milestones %s\n", milestones.empty() ? "none" : milestones.c_str());
    std::fprintf(out, "  levels            %d played, %d swipes\n", Get(s, "levels"), Get(s, "swipes"));
    if (s.contains("backendFailures") && !s["backendFailures"].empty()) {
        std::string text;
        for (const auto& f : s["backendFailures"]) text += (text.empty() ? "" : "; ") + f.get<std::string>();
        std::fprintf(out, "  backend failures  %s\n", text.c_str());
    }
    if (s.contains("pendingWork") && !s["pendingWork"].empty()) {
        std::string text;
        for (const auto& p : s["pendingWork"]) text += (text.empty() ? "" : "; ") + p.get<std::string>();
        std::fprintf(out, "  retried/pending   %s\n", text.c_str());
    }
    PrintSessionPrivacy(out, s);
}

// Takes one sample per session for each distribution and adds up the totals alongside. Each
// session needs "ads" and "revenueMilestones", and the population needs "sessions", though that
// may be an empty array.
Json Aggregate(const Json& population) {
    std::map<std::string, Distribution> shown;  // "house", "mediation", "<kind>"
    Distribution pending, clicks, levels, revenue;
    std::map<std::string, int> milestones;
    int sessionsWithPending = 0, totalPending = 0, houseShown = 0, mediationShown = 0;
    // Every figure is there also when no session ended well.
    for (const char* key : {"house", "mediation", "banner", "square", "interstitial", "rewarded"}) shown[key];
    for (const auto& s : population["sessions"]) {
        const int h = Get(s, "split", "house"), m = Get(s, "split", "mediation");
        shown["house"].values.push_back(h);
        shown["mediation"].values.push_back(m);
        houseShown += h;
        mediationShown += m;
        // House and mediation are added together per kind: 2 house banners and 3 mediation banners
        // in a session make one sample of 5.
        for (const char* kind : kKinds)
            shown[kind].values.push_back(Get(s["ads"], kind, "house", "shown") +
                                         Get(s["ads"], kind, "mediation", "shown"));
        const int p = Get(s, "impressions", "pending");
        pending.values.push_back(p);
        totalPending += p;
        if (p > 0) ++sessionsWithPending;
        clicks.values.push_back(Get(s, "clicks"));
        levels.values.push_back(Get(s, "levels"));
        // Sessions without a revenue figure add no sample instead of a 0, so this distribution can
        // cover fewer sessions than the others. Of three sessions, two with 0.02 and 0.04 give a
        // mean of 0.03.
        if (s.contains("revenue") && s["revenue"].contains("session"))
            revenue.values.push_back(s["revenue"]["session"].get<double>());
        for (const auto& ms : s["revenueMilestones"]) ++milestones[ms.get<std::string>()];
    }
    Json a;
    a["sessions"] = population["sessions"].size();
    for (auto& [key, d] : shown) a["adsShownPerSession"][key] = d.ToJson();
    a["shownTotal"] = {{"house", houseShown}, {"mediation", mediationShown}};
    a["clicksPerSession"] = clicks.ToJson();
    a["levelsPerSession"] = levels.ToJson();
    a["revenuePerSession"] = revenue.ToJson();
    a["impressionsPending"] = {
        {"total", totalPending}, {"sessions", sessionsWithPending}, {"perSession", pending.ToJson()}};
    // Created even when no milestone was reached, because PrintPopulationSummary reads this key
    // from a const Json.
    a["revenueMilestonesReached"] = Json::object();
    for (auto& [name, n] : milestones) a["revenueMilestonesReached"][name] = n;
    a["consentGroups"] = ConsentGroups(population);
    return a;
}

void PrintPopulationSummary(std::FILE* out, const Json& population) {
    // Computed afresh from the sessions, not taken from an "aggregate" already stored in the
    // population.
    const Json a = Aggregate(population);
    std::fprintf(out, "  players           %d sessions of %s s each (seeds from %lld)\n", a["sessions"].get<int>(),
                 Num(population.value("simulatedSeconds", 0.0), 0).c_str(), population.value("baseSeed", 0LL));
    std::fprintf(out, "  ads per session   min  median  mean  max\n");
    for (const char* key : {"house", "mediation", "banner", "square", "interstitial", "rewarded"}) {
        const Json& d = a["adsShownPerSession"][key];
        std::fprintf(out, "    %-14s %4.0f  %6.1f  %4.1f  %3.0f\n", key, d["min"].get<double>(),
                     d["median"].get<double>(), d["mean"].get<double>(), d["max"].get<double>());
    }
    std::fprintf(out, "  shown in total    %d house, %d mediation\n", a["shownTotal"]["house"].get<int>(),
                 a["shownTotal"]["mediation"].get<int>());
    std::fprintf(out, "  impressions       %d pending at the end, in %d session(s)\n",
                 a["impressionsPending"]["total"].get<int>(), a["impressionsPending"]["sessions"].get<int>());
    std::string milestones;
    for (auto& [name, n] : a["revenueMilestonesReached"].items())
        milestones += (milestones.empty() ? "" : ", ") + name + " in " + std::to_string(n.get<int>()) + " session(s)";
    const Json& r = a["revenuePerSession"];
    std::fprintf(out, "  revenue/session   min %s, median %s, mean %s, max %s USD\n",
                 Num(r["min"].get<double>(), 4).c_str(), Num(r["median"].get<double>(), 4).c_str(),
                 Num(r["mean"].get<double>(), 4).c_str(), Num(r["max"].get<double>(), 4).c_str());
    std::fprintf(out, "  revenue milestones %s\n", milestones.empty() ? "none reached" : milestones.c_str());
    PrintPopulationPrivacy(out, population);
}

// Checks each shard against the first one, gathers the sessions by player and rebuilds the
// population from them. On failure `merged` may already hold part of the result, so callers should
// use it only when this returns true.
bool MergeShards(const std::vector<Json>& shards, Json& merged, std::string& error) {
    if (shards.empty()) {
        error = "no summaries to merge";
        return false;
    }
    // Starting from null matters: contains() is then false for every key, so the first shard sets
    // the values that the later ones are compared with.
    merged = Json();
    // Keyed by player, which finds duplicates and puts the merged sessions in player order
    // whatever order the shards came in.
    std::map<int, Json> sessions;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const Json& s = shards[i];
        if (!s.is_object() || s.value("kind", "") != "population" || !s.contains("sessions")) {
            // Summaries are numbered from 1 in messages, in the order they were passed.
            error = "summary " + std::to_string(i + 1) +
                    " is not a population summary (run with --players N --json FILE)";
            return false;
        }
        for (const char* key : {"players", "baseSeed", "simulatedSeconds", "configuration"}) {
            // A key the shard lacks is compared as null, so shards agree when all of them lack it,
            // and differ when only some do.
            if (merged.contains(key) && merged[key] != s.value(key, Json())) {
                error = std::string("summary ") + std::to_string(i + 1) + " belongs to another population (" + key +
                        " differs)";
                return false;
            }
            merged[key] = s.value(key, Json());
        }
        // Failed sessions of every shard stay listed.
        for (const char* key : {"failedPlayers", "failedSessions"})
            if (s.contains(key) && s[key].is_array())
                for (const auto& f : s[key]) merged[key].push_back(f);
        for (const auto& session : s["sessions"]) {
            // A session with no player number counts as player -1, so a second one of that sort is
            // reported as a duplicate.
            const int player = session.value("player", -1);
            if (!sessions.emplace(player, session).second) {
                error = "player " + std::to_string(player) + " appears in more than one summary";
                return false;
            }
        }
    }
    merged["kind"] = "population";
    // The result is marked as a single complete shard and has the kind checked above, so it can
    // itself be given to a later merge.
    merged["shard"] = "1/1";
    merged["sessions"] = Json::array();
    for (auto& [player, session] : sessions) merged["sessions"].push_back(session);
    // Written only when the counts differ: 100 players with 97 sessions gives 3. "players" must be
    // a number here, as converting a null would throw.
    if (merged["sessions"].size() != merged["players"].get<std::size_t>())
        merged["missingPlayers"] = merged["players"].get<std::size_t>() - merged["sessions"].size();
    // Comes last because it reads the merged sessions.
    merged["aggregate"] = Aggregate(merged);
    return true;
}

std::string SessionReport(const Json& s) { return SessionReportHtml(s); }

std::string PopulationReport(const Json& population) { return PopulationReportHtml(population); }

// Replaces the whole file. Binary mode keeps line ends exactly as they are in `text`.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The flush belongs to the test because write() may only fill the buffer, and a full disk
    // could then show up only when the bytes are pushed out.
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace tussle_sim
