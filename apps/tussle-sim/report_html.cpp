/*
 * Builds self-contained HTML reports, with inline SVG plots, from JSON summaries of one session, a
 * population of sessions or a comparison of arms. Each public function gathers numbers from the
 * JSON, appends sections to a body string and hands it to Page, which adds the head and the style.
 * A plot sets up a Frame, which maps values to pixels, takes its ticks from NiceTicks, then
 * appends SvgOpen, Axes, its marks and the closing tag; that order matters, because SVG paints
 * later elements over earlier ones. Nothing is kept between calls. Text and Cell escape what they
 * are given, while strings joined directly into markup must be escaped by the code that joins
 * them.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "consent_player.h"
#include "ledger.h"
#include "summary.h"

namespace tussle_sim {

namespace {

// These strings are JSON keys as well as labels, and their order is the order of timeline rows and
// bar groups. AdsTimeline and KindBars have the count of four written into their loops and axes,
// so a fifth kind needs changes there too.
const char* const kKinds[] = {"banner", "square", "interstitial", "rewarded"};
const char* const kSources[] = {"house", "mediation"};
// AdTableHtml loops over this list for the header and again for each row's cells, so headings and
// counts stay in the same order. The names are also the JSON keys looked up.
const char* const kEvents[] = {"requested", "nofill", "shown", "failed", "clicked", "closed", "rewarded", "skipped"};
const char* const kHouse = "#1f77b4";
const char* const kMediation = "#ff7f0e";
// Indexed with i % 6, so a seventh arm gets the first colour again. Change the 6 in FigurePanel
// and CompareReportHtml together with this list.
const char* const kArmColours[] = {"#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3", "#937860"};
// Arm i is called by letter i % 26; arm 0, the baseline, is A.
const char* const kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Any source other than "house" takes the mediation colour.
const char* SourceColour(const std::string& source) { return source == "house" ? kHouse : kMediation; }

// Works byte by byte, so multibyte UTF-8 passes through unchanged. The single quote isn't
// replaced, so escaped text belongs in element content or in double-quoted attributes, the only
// kind written here.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// NaN becomes "-", which is how a missing figure shows in the comparison tables: callers pass NaN
// as the fallback to Val and print the result with this. A text longer than the buffer is cut, not
// written past its end.
std::string Num(double v, int decimals = 1) {
    if (std::isnan(v)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Follows the keys of `path` one level at a time. A missing key, a level that isn't an object or a
// final value that isn't a number all give `fallback`, so older or partial summaries still render.
// The contains test has to come before the lookup, since a const lookup of an absent key isn't
// checked by the JSON library.
double Val(const Json& j, std::initializer_list<const char*> path, double fallback = 0) {
    const Json* p = &j;
    for (const char* k : path) {
        if (!p->is_object() || !p->contains(k)) return fallback;
        p = &(*p)[k];
    }
    return p->is_number() ? p->get<double>() : fallback;
}

// Ticks at 1, 2 or 5 times a power of ten, covering [lo, hi].
struct Ticks {
    std::vector<double> values;
    double step = 1;
    std::string Label(double v) const {
        // Shows just enough decimals for the step: 0.05 has a log10 of about -1.3, whose floor is
        // -2, so two decimals; a step of 20 gives none. The 1e-9 keeps a power of ten whose
        // logarithm lands slightly low, such as 0.001, from gaining an extra digit.
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        // Ticks are made by repeated addition, so the one at zero may come out as a tiny negative
        // number and would print as "-0.0".
        return Num(std::abs(v) < step * 1e-9 ? 0 : v, decimals);
    }
};

// `target` is the wanted number of intervals, not a promise. For 0 to 23 with a target of 5 the
// raw step is 4.6, which becomes 5, giving 0, 5, 10, 15 and 20. The last tick can therefore lie
// below `hi`, which is why callers set the top of an axis to the larger of the last tick and the
// data's maximum.
Ticks NiceTicks(double lo, double hi, int target, bool whole = false) {
    // An empty or reversed range is widened to 1, because log10 below needs a positive step. The
    // negated test also catches a NaN `hi`.
    if (!(hi > lo)) hi = lo + 1;
    const double raw = (hi - lo) / std::max(1, target);
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    Ticks t;
    t.step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
    // Counts need no fractional ticks: a step of 0.2 rounds to 0 and is raised to 1.
    if (whole) t.step = std::max(1.0, std::round(t.step));
    // Starts at the first multiple of the step that isn't below `lo`: with lo 3 and step 2 that is
    // 4. The small tolerances at both ends keep a tick lying exactly on `lo` or `hi` from being
    // lost to rounding.
    for (double v = std::ceil(lo / t.step - 1e-9) * t.step; v <= hi + t.step * 1e-9; v += t.step) t.values.push_back(v);
    return t;
}

// A plot area inside an SVG with an x and a y axis.
struct Frame {
    // The four margins are distances from the edges, not coordinates. Set the sizes before calling
    // SvgOpen and both ranges before calling X, Y or Axes, since nothing is cached.
    int width = 460, height = 260, left = 60, right = 18, top = 34, bottom = 50;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    // x0 lands on the left margin and x1 on the right one: 60 and 442 with the default sizes. The
    // two must differ, or this divides by zero; the same goes for y0 and y1.
    double X(double v) const { return left + (v - x0) / (x1 - x0) * (width - left - right); }
    // SVG's y grows downwards, so the scaled value is subtracted from the bottom: with the
    // defaults y0 is at 210 and y1 at 34.
    double Y(double v) const { return height - bottom - (v - y0) / (y1 - y0) * (height - top - bottom); }
    int PlotBottom() const { return height - bottom; }
};

// Leaves the svg element open, so the caller must append the closing tag on every path, early
// returns included. Only `label` is escaped; `id` and `cls` go in as they are. The background
// rectangle comes first so that everything added later is painted over it.
std::string SvgOpen(const std::string& id, const std::string& cls, int width, int height, const std::string& label) {
    return "<svg" + (id.empty() ? std::string() : " id=\"" + id + "\"") + " class=\"" + cls +
           "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" role=\"img\" aria-label=\"" + Escape(label) + "\">\n<rect x=\"0\" y=\"0\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"#fbfaf5\"/>\n";
}

// `y` is the text's baseline, not its top. `extra` is inserted as raw attributes right after a
// closing quote, so it must begin with a space.
std::string Text(double x, double y, const std::string& text, const std::string& cls, const char* anchor = "start",
                 int size = 11, const std::string& extra = "") {
    return "<text class=\"" + cls + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"" + anchor + "\"" + extra + ">" + Escape(text) + "</text>";
}

// Coordinates are rounded to a tenth of a pixel by Num. A null `dash` leaves the attribute out and
// gives a solid line.
std::string Line(double x1, double y1, double x2, double y2, const char* colour, double width = 1,
                 const char* dash = nullptr) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"" + Num(width) + "\"" +
           (dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "/>";
}

// Axes with ticks and labels; the y axis label is turned upright.
std::string Axes(const Frame& f, const Ticks& xt, const Ticks& yt, const std::string& xLabel,
                 const std::string& yLabel) {
    // The horizontal grid lines are part of this string, so append it before the bars or curves,
    // or the grid would run across them. Passing an empty Ticks leaves that axis without marks,
    // for callers that write their own labels.
    std::string s;
    s += Line(f.left, f.PlotBottom(), f.width - f.right, f.PlotBottom(), "#555");
    s += Line(f.left, f.top, f.left, f.PlotBottom(), "#555");
    for (double v : xt.values) {
        const double x = f.X(v);
        s += Line(x, f.PlotBottom(), x, f.PlotBottom() + 4, "#555");
        s += Text(x, f.PlotBottom() + 16, xt.Label(v), "tick x-tick", "middle");
    }
    for (double v : yt.values) {
        const double y = f.Y(v);
        s += Line(f.left - 4, y, f.left, y, "#555");
        s += Line(f.left, y, f.width - f.right, y, "#e4e4e4");
        s += Text(f.left - 7, y + 4, yt.Label(v), "tick y-tick", "end");
    }
    s += Text((f.left + f.width - f.right) / 2.0, f.height - 10, xLabel, "axis-label x-label", "middle", 12);
    const double cy = (f.top + f.PlotBottom()) / 2.0;
    // Turned about its own anchor point (14, cy), so with the middle anchor the label stays
    // centred on the plot's height after the rotation.
    s += Text(14, cy, yLabel, "axis-label y-label", "middle", 12, " transform=\"rotate(-90 14 " + Num(cy) + ")\"");
    return s + "\n";
}

// Legend entries side by side from (x, y).
std::string Legend(double x, double y, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = "<g class=\"legend\">";
    for (const auto& [label, colour] : entries) {
        s += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y - 10) + "\" width=\"12\" height=\"12\" fill=\"" + colour +
             "\"/>";
        s += Text(x + 17, y, label, "legend-entry");
        // An estimate of the entry's width: 30 pixels for swatch and gaps plus 7 per byte of the
        // label, so "house" moves the next entry 65 pixels to the right. The text is never
        // measured.
        x += 30 + 7.0 * static_cast<double>(label.size());
    }
    return s + "</g>\n";
}

// A histogram of `values` over their range: one bar per whole number when
// the values are whole and few, else twenty bins.
std::string Histogram(const std::string& id, const std::string& title, const std::vector<double>& values,
                      const std::string& xLabel, const std::string& yLabel, const char* colour, bool whole) {
    // The steps depend on each other: choose the bins, count into them, derive both axes from bins
    // and counts, and only then draw.
    Frame f;
    std::string svg = SvgOpen(id, "histogram", f.width, f.height, title);
    svg += Text(f.left, 18, title, "plot-title", "start", 13);
    // min_element on an empty list would return an iterator that can't be dereferenced, so this
    // case returns early with a complete SVG that says "no data".
    if (values.empty()) {
        svg += Text(f.width / 2.0, f.height / 2.0, "no data", "note", "middle", 12);
        return svg + "</svg>\n";
    }
    const double lo = *std::min_element(values.begin(), values.end());
    const double hi = *std::max_element(values.begin(), values.end());
    double binLo = lo, binWidth;
    int bins;
    // Bins one wide and centred on the whole numbers: values from 2 to 5 give four bins with edges
    // from 1.5 to 5.5. The limit of 40 allows at most 41 bars; a wider range falls to the twenty
    // bins below.
    if (whole && hi - lo <= 40) {
        bins = static_cast<int>(hi - lo) + 1;
        binWidth = 1;
        binLo = lo - 0.5;
    } else {
        // When all values are equal there is no range to divide, so one bin is centred on the
        // value with a tenth of its size as width: 30 gives 28.5 to 31.5. The 1e-6 keeps the width
        // above zero when the value is 0, as it is a divisor below.
        bins = hi > lo ? 20 : 1;
        binWidth = hi > lo ? (hi - lo) / bins : std::max(std::abs(lo) * 0.1, 1e-6);
        if (!(hi > lo)) binLo = lo - binWidth / 2;
    }
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    for (double v : values) {
        int b = static_cast<int>(std::floor((v - binLo) / binWidth));
        // The maximum falls exactly on the upper edge of the last bin: for 0 to 100 in twenty
        // bins, 100 gives index 20. Clamping puts it in bin 19 instead of past the end of the
        // vector.
        counts[static_cast<std::size_t>(std::clamp(b, 0, bins - 1))]++;
    }
    const int maxCount = *std::max_element(counts.begin(), counts.end());
    f.x0 = binLo;
    f.x1 = binLo + bins * binWidth;
    const Ticks yt = NiceTicks(0, std::max(1, maxCount), 5, true);
    f.y0 = 0;
    f.y1 = std::max(yt.values.back(), static_cast<double>(maxCount));
    const Ticks xt = NiceTicks(lo, hi > lo ? hi : lo + (whole ? 1 : binWidth), 6, whole);
    // Copies the ticks to keep their step for the labels, then keeps only those inside the plotted
    // range. If every value is the whole number 3, the frame runs from 2.5 to 3.5 while the ticks
    // are 3 and 4, and 4 would be drawn outside the plot.
    Ticks inRange = xt;
    inRange.values.clear();
    for (double v : xt.values)
        if (v >= f.x0 - 1e-9 && v <= f.x1 + 1e-9) inRange.values.push_back(v);
    svg += Axes(f, inRange, yt, xLabel, yLabel);
    for (int b = 0; b < bins; ++b) {
        const int n = counts[static_cast<std::size_t>(b)];
        if (!n) continue;
        const double a = binLo + b * binWidth, z = a + binWidth;
        // Leaves a pixel free on each side so neighbouring bars stay apart, but never less than
        // 1.5 pixels of bar, so that narrow bins remain visible.
        const double x = f.X(a) + 1, w = std::max(1.5, f.X(z) - f.X(a) - 2);
        // For bins one wide the tooltip names the whole number in the middle, so the bin starting
        // at 1.5 reads "2"; other bins show their two edges.
        const std::string range = whole && binWidth == 1 ? Num(a + 0.5, 0) : Num(a, 3) + " to " + Num(z, 3);
        svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(f.Y(n)) + "\" width=\"" + Num(w) + "\" height=\"" +
               Num(f.PlotBottom() - f.Y(n)) + "\" fill=\"" + colour + "\"><title>" + Escape(range) + ": " +
               std::to_string(n) + "</title></rect>\n";
    }
    return svg + "</svg>\n";
}

// The selectors match class names written as literals by the functions here, such as "l",
// "marked", "ledger" and "swatch", so rename them in both places.
const char* kStyle =
    "body{font-family:sans-serif;margin:24px auto;max-width:1180px;color:#222;line-height:1.4}"
    "h2{margin-top:32px;border-bottom:1px solid #ddd;padding-bottom:4px}"
    "table{border-collapse:collapse;margin:12px 0;font-size:14px}"
    "td,th{border:1px solid #bbb;padding:3px 8px;text-align:right}th{background:#eee}td.l,th.l{text-align:left}"
    "tr.marked td{background:#fff1d6;font-weight:bold}table.ledger td{white-space:nowrap}table.ledger{font-size:12px}"
    "svg{margin:6px 12px 6px 0;vertical-align:top}.plots{display:flex;flex-wrap:wrap}"
    ".swatch{display:inline-block;width:12px;height:12px;margin-right:5px;vertical-align:-1px}"
    ".note{color:#555}";

// `body` is inserted as markup without escaping; only the title is escaped. The style is embedded,
// so the page loads nothing else.
std::string Page(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Escape(title) +
           "</title><style>" + kStyle + "</style></head><body><h1>" + Escape(title) + "</h1>\n" + body +
           "</body></html>\n";
}

// Escapes its text, so it can't hold markup; cells with a colour swatch are written out by hand
// for that reason. Cells align right for numbers unless `left` is set.
std::string Cell(const std::string& text, bool left = false) {
    return std::string(left ? "<td class=\"l\">" : "<td>") + Escape(text) + "</td>";
}

// Every pairing of kind and source gets a row, even when nothing happened: Val turns missing
// counts into 0.
std::string AdTableHtml(const Json& ads) {
    std::string h = "<table class=\"ad-table\"><tr><th class=\"l\">ad</th><th class=\"l\">source</th>";
    for (const char* e : kEvents) h += std::string("<th>") + e + "</th>";
    h += "</tr>\n";
    for (const char* kind : kKinds)
        for (const char* source : kSources) {
            h += "<tr>" + Cell(kind, true) +
                 "<td class=\"l\"><span class=\"swatch\" style=\"background:" + SourceColour(source) + "\"></span>" +
                 source + "</td>";
            for (const char* e : kEvents) h += Cell(Num(Val(ads, {kind, source, e}), 0));
            h += "</tr>\n";
        }
    return h + "</table>\n";
}

// The ledger's rows as a table; `group` adds a first column.
std::string LedgerTable(const Json& rows, const std::string& group = std::string()) {
    // Returns rows only. The caller puts LedgerHeader before them and the closing table tag after,
    // which lets several groups share one table. Each row must have a "fields" entry, as it is
    // looked up without a check.
    std::string h;
    for (const auto& r : rows) {
        h += "<tr>";
        if (!group.empty()) h += Cell(group, true);
        h += Cell(r.value("route", ""), true) + Cell(r.value("analytics", ""), true) +
             Cell(std::to_string(r.value("requests", 0)));
        for (const auto& field : LedgerFields()) h += Cell(LedgerCell(r["fields"], field));
        h += "</tr>\n";
    }
    return h;
}

// Opens the table and leaves it open. The seven headings must stay in the order of LedgerFields(),
// which fills the cells in LedgerTable, and `withGroup` must be true exactly when LedgerTable is
// given a non-empty group.
std::string LedgerHeader(bool withGroup) {
    std::string h = "<table class=\"ledger\"><tr>";
    if (withGroup) h += "<th class=\"l\">consent group</th>";
    h += "<th class=\"l\">route</th><th class=\"l\">analytics consent</th><th>requests</th>";
    for (const char* name : {"idfa", "tracking_idfa", "appsflyer_id", "app instance id", "device language",
                             "device region", "device ad id (any field)"})
        h += std::string("<th>") + name + "</th>";
    return h + "</tr>\n";
}

// --- session -------------------------------------------------------------

// The ads over the session: a row per kind, house bars above mediation
// bars, a dot for each click.
std::string AdsTimeline(const Json& s) {
    // At least one second, because the total is a divisor for positions and bar widths.
    const double total = std::max(1.0, Val(s, {"simulatedSeconds"}, 1));
    Frame f;
    f.width = 1100;
    f.left = 110;
    f.top = 40;
    const int rowHeight = 44;
    // Four rows of 44 pixels fill the plot area exactly: the height is 266, and the line under the
    // last row, at 216, falls on the x axis.
    f.height = f.top + rowHeight * 4 + f.bottom;
    f.x0 = 0;
    f.x1 = total;
    f.y0 = 0;
    f.y1 = 4;
    std::string svg = SvgOpen("ads-plot", "timeline", f.width, f.height, "ads over the session");
    svg += Legend(f.left, 20, {{"house", kHouse}, {"mediation", kMediation}});
    // The click entry is placed by hand because Legend draws only squares; the two entries before
    // it take about 158 pixels, so 230 leaves them clear.
    svg += "<circle cx=\"" + Num(f.left + 230) + "\" cy=\"16\" r=\"5\" fill=\"#111\"/>" +
           Text(f.left + 240, 20, "click", "legend-entry");
    Ticks none;
    none.values.clear();
    svg += Axes(f, NiceTicks(0, total, 10), none, "simulated time (s)", "");
    std::map<std::string, int> row;
    for (int i = 0; i < 4; ++i) {
        row[kKinds[i]] = i;
        const int y = f.top + i * rowHeight;
        svg += Text(f.left - 8, y + rowHeight / 2.0 + 4, kKinds[i], "row-label", "end", 13);
        svg += Line(f.left, y + rowHeight, f.width - f.right, y + rowHeight, "#ddd");
    }
    // Holds at most one open ad for each pairing of kind and source; an entry is present from a
    // "shown" until the event that ends it.
    std::map<std::string, double> openSince;  // kind/source -> shown at
    // In a 44 pixel row the house bar covers 6 to 21 and the mediation bar 23 to 38, so the two
    // never overlap. Very short showings are widened to 3 pixels to stay visible.
    auto bar = [&](const std::string& kind, const std::string& source, double from, double to) {
        const double y = f.top + row[kind] * rowHeight + (source == "house" ? 6 : 23);
        const double w = std::max(3.0, (to - from) / total * (f.width - f.left - f.right));
        svg += "<rect x=\"" + Num(f.X(from)) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) +
               "\" height=\"15\" fill=\"" + SourceColour(source) + "\"><title>" + kind + " (" + source + ") " +
               Num(from) + "-" + Num(to) + " s</title></rect>\n";
    };
    if (s.contains("adEvents"))
        for (const auto& r : s["adEvents"]) {
            // An event is an array of seconds, kind, source and event name; anything shorter is
            // skipped.
            if (!r.is_array() || r.size() < 4) continue;
            const double t = r[0];
            const std::string kind = r[1], source = r[2], event = r[3];
            // Without this test row[kind] would insert an unknown kind with row 0 and draw its
            // bars among the banners.
            if (!row.count(kind)) continue;
            const std::string key = kind + "/" + source;
            if (event == "shown") {
                // A second "shown" with no end in between closes the earlier showing at that
                // moment. A banner shown at 10 s and again at 40 s gives a bar from 10 to 40 and a
                // new one starting at 40.
                if (openSince.count(key)) bar(kind, source, openSince[key], t);
                openSince[key] = t;
            } else if ((event == "closed" || event == "rewarded" || event == "skipped") && openSince.count(key)) {
                // The first ending event draws the bar and removes the entry, so a "closed" that
                // follows "rewarded" or "skipped" finds nothing open and doesn't draw a second
                // bar.
                bar(kind, source, openSince[key], t);
                openSince.erase(key);
            } else if (event == "clicked") {
                // The dot sits in the middle of the row whichever source was clicked, and a click
                // doesn't end the showing.
                svg += "<circle cx=\"" + Num(f.X(t)) + "\" cy=\"" + Num(f.top + row[kind] * rowHeight + 22.0) +
                       "\" r=\"5\" fill=\"#111\"><title>click " + Num(t) + " s</title></circle>\n";
            }
        }
    // Ads still open when the session ends get a bar up to its last second. The key is split at
    // its first slash, which works because none of the known kinds contains one.
    for (auto& [key, from] : openSince) {
        const auto slash = key.find('/');
        bar(key.substr(0, slash), key.substr(slash + 1), from, total);
    }
    return svg + "</svg>\n";
}

// Draws the running total as a staircase, since revenue arrives in single amounts and stays
// constant between them.
std::string RevenuePlot(const Json& s) {
    const double total = std::max(1.0, Val(s, {"simulatedSeconds"}, 1));
    Frame f;
    f.width = 700;
    f.left = 70;
    std::vector<std::pair<double, double>> points{{0, 0}};
    double sum = 0;
    if (s.contains("revenueOverTime"))
        for (const auto& p : s["revenueOverTime"]) {
            // Each entry is a time and the amount earned then, not a total, so the sum is built
            // here. The entries must be in time order for the line to run from left to right.
            sum += p[1].get<double>();
            points.emplace_back(p[0].get<double>(), sum);
        }
    // Repeats the final sum at the end of the session so that the line reaches the right edge even
    // if the last payment came early.
    points.emplace_back(total, sum);
    // Without revenue the axis runs to 0.001 and the line lies flat on zero.
    const Ticks yt = NiceTicks(0, std::max(sum, 0.001), 5);
    f.x0 = 0;
    f.x1 = total;
    f.y0 = 0;
    f.y1 = std::max(yt.values.back(), sum);
    std::string svg = SvgOpen("revenue-plot", "line-plot", f.width, f.height, "revenue over the session");
    svg += Text(f.left, 18, "Mediation revenue, summed over the session", "plot-title", "start", 13);
    svg += Axes(f, NiceTicks(0, total, 8), yt, "simulated time (s)", "revenue (USD)");
    std::string path = "M" + Num(f.X(0)) + " " + Num(f.Y(0));
    double last = 0;
    for (const auto& [t, v] : points) {
        // Goes sideways to the new time at the old sum, then up to the new sum. For a first
        // payment of 0.02 at 10 s the path visits (10, 0) and then (10, 0.02).
        path += " L" + Num(f.X(t)) + " " + Num(f.Y(last)) + " L" + Num(f.X(t)) + " " + Num(f.Y(v));
        last = v;
    }
    svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + kMediation + "\" stroke-width=\"2\"/>\n";
    // Skips the first and last points, which were added for the line and aren't payments. Writing
    // i + 1 < size avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        svg += "<circle cx=\"" + Num(f.X(points[i].first)) + "\" cy=\"" + Num(f.Y(points[i].second)) +
               "\" r=\"2.5\" fill=\"" + kMediation + "\"><title>" + Num(points[i].first) +
               " s: " + Num(points[i].second, 4) + " USD</title></circle>";
    return svg + "</svg>\n";
}

// Missing counts read as 0 through Val, so a partial summary gives the same text as one with
// zeros.
std::string SessionFacts(const Json& s) {
    std::string h = "<table class=\"facts\">";
    auto row = [&](const std::string& name, const std::string& value) {
        h += "<tr><th class=\"l\">" + Escape(name) + "</th>" + Cell(value, true) + "</tr>\n";
    };
    const double house = Val(s, {"split", "house"}), mediation = Val(s, {"split", "mediation"});
    // The share is left out when no ad was shown, as it would be 0 divided by 0. With 3 house and
    // 9 mediation ads it reads "25% house".
    row("ads shown", Num(house, 0) + " house, " + Num(mediation, 0) + " mediation" +
                         (house + mediation > 0 ? " (" + Num(100 * house / (house + mediation), 0) + "% house)" : ""));
    row("levels played", Num(Val(s, {"levels"}), 0));
    row("clicks, store links opened", Num(Val(s, {"clicks"}), 0) + ", " + Num(Val(s, {"storeLinks"}), 0));
    row("house impressions", Num(Val(s, {"impressions", "posted"}), 0) + " display events, " +
                                 Num(Val(s, {"impressions", "trackingHits"}), 0) + " tracking hits, " +
                                 Num(Val(s, {"impressions", "pending"}), 0) + " pending");
    row("mediation impressions", Num(Val(s, {"impressions", "mediationShown"}), 0) + " shown, " +
                                     Num(Val(s, {"impressions", "mediationPosted"}), 0) + " records posted");
    row("revenue", Num(Val(s, {"revenue", "session"}), 4) + " USD this session from " +
                       Num(Val(s, {"revenue", "paidImpressions"}), 0) + " impression(s), " +
                       Num(Val(s, {"revenue", "lifetime"}), 4) + " USD lifetime");
    std::string milestones;
    if (s.contains("revenueMilestones"))
        for (const auto& m : s["revenueMilestones"])
            milestones += (milestones.empty() ? "" : ", ") + m.get<std::string>();
    row("revenue milestones", milestones.empty() ? "none" : milestones);
    return h + "</table>\n";
}

}  // namespace

// The summary must be a JSON object. Most sections fall back to zeros, "no data" or a short
// sentence when their key is absent, while pending work and the first error appear only if
// present.
std::string SessionReportHtml(const Json& s) {
    const Json privacy = s.value("privacy", Json::object());
    std::string body = "<p>Seed " + std::to_string(s.value("seed", 0LL)) + ", " + Num(Val(s, {"simulatedSeconds"}), 0) +
                       " s simulated (" + std::to_string(s.value("frames", 0LL)) + " frames), backend " +
                       Escape(s.value("backend", "")) + " (" + Escape(s.value("backendProfile", "")) + ")" +
                       (privacy.contains("group") ? ", consent group: " + Escape(privacy.value("group", "")) : "") +
                       ".</p>\n";
    body += SessionFacts(s);
    body += "<h2>Ads over the session</h2>\n" + AdsTimeline(s);
    body += "<h2>Revenue over the session</h2>\n" + RevenuePlot(s);
    std::vector<double> gaps;
    if (s.contains("interstitialIntervals"))
        for (const auto& v : s["interstitialIntervals"]) gaps.push_back(v.get<double>());
    body += "<h2>Interstitial intervals</h2>\n" + Histogram("interval-histogram", "Time between two interstitials",
                                                            gaps, "interval between interstitials (s)", "interstitials",
                                                            "#d62728", false);
    body += "<h2>Ads by kind and source</h2>\n" + AdTableHtml(s.value("ads", Json::object()));
    body += "<h2>Consent and privacy</h2>\n";
    // The presence of "group" stands for a full consent record. "analyticsOffAt" and
    // "consentAtEnd" are then looked up without a check, so both keys must exist; the first may be
    // null, which drops the phrase about turning analytics off.
    if (privacy.contains("group")) {
        const Json ev = privacy.value("analyticsEvents", Json::object());
        body += "<p>Consent group <b>" + Escape(privacy.value("group", "")) + "</b>: popup " +
                Escape(privacy.value("popup", "")) + ", ad tracking " +
                (privacy.value("limitAdTracking", false) ? "limited" : "allowed") + " on the device" +
                (privacy["analyticsOffAt"].is_number() ? ", analytics turned off in the settings at " +
                                                             Num(privacy["analyticsOffAt"].get<double>(), 1) + " s"
                                                       : std::string()) +
                ". At the end: analytics " + Escape(privacy["consentAtEnd"].value("analytics", "")) +
                ", advertising identifier " + Escape(privacy["consentAtEnd"].value("advertisingId", "")) +
                ". Analytics events: " + std::to_string(ev.value("collected", 0)) + " collected, " +
                std::to_string(ev.value("notCollected", 0)) + " with collection off, " +
                std::to_string(ev.value("beforeAnySwitch", 0)) + " before collection was switched.</p>\n";
        // The header without a group column goes with LedgerTable called without a group; the
        // table opened by the header is closed here.
        body +=
            "<p class=\"note\">Every request the backend received, by route and the analytics consent in force; a "
            "field's cell counts the requests that carried it.</p>\n" +
            LedgerHeader(false) + LedgerTable(privacy.value("requests", Json::array())) + "</table>\n";
    } else {
        body += "<p>No consent record in this summary.</p>\n";
    }
    if (s.contains("pendingWork") && !s["pendingWork"].empty()) {
        body += "<h2>Retried or pending</h2>\n<ul>";
        for (const auto& p : s["pendingWork"]) body += "<li>" + Escape(p.get<std::string>()) + "</li>";
        body += "</ul>\n";
    }
    if (s.contains("firstError")) body += "<h2>First error</h2>\n<p>" + Escape(s.value("firstError", "")) + "</p>\n";
    return Page("tussle-sim session", body);
}

// --- population ------------------------------------------------------------

namespace {

// Mean ads shown per session by kind, house and mediation side by side.
std::string KindBars(const Json& sessions) {
    Frame f;
    f.width = 700;
    // Divides by at least 1, so an empty population gives bars of height zero rather than NaN. A
    // session that lacks a count still weighs in the mean as 0.
    const double n = std::max<double>(1, static_cast<double>(sessions.size()));
    std::map<std::string, std::pair<double, double>> mean;
    double top = 0;
    for (const char* kind : kKinds) {
        double h = 0, m = 0;
        for (const auto& s : sessions) {
            h += Val(s, {"ads", kind, "house", "shown"});
            m += Val(s, {"ads", kind, "mediation", "shown"});
        }
        mean[kind] = {h / n, m / n};
        top = std::max({top, h / n, m / n});
    }
    const Ticks yt = NiceTicks(0, std::max(top, 1.0), 5);
    // One unit of x for each kind, so kind i owns the slot from i to i + 1 and its label goes at i
    // + 0.5.
    f.x0 = 0;
    f.x1 = 4;
    f.y0 = 0;
    f.y1 = std::max(yt.values.back(), top);
    std::string svg = SvgOpen("kind-bars", "bars", f.width, f.height, "house and mediation ads by kind");
    svg += Legend(f.left, 18, {{"house", kHouse}, {"mediation", kMediation}});
    Ticks none;
    svg += Axes(f, none, yt, "ad kind", "ads shown per session (mean)");
    for (int i = 0; i < 4; ++i) {
        const auto [h, m] = mean[kKinds[i]];
        // The pair of bars starts 15% into the slot and each takes 33%, leaving 19% free on the
        // right. In a slot of 155.5 pixels each bar has about 51, less the 2 pixel gap.
        const double slot = f.X(i + 1) - f.X(i), x = f.X(i) + slot * 0.15, w = slot * 0.33;
        for (int k = 0; k < 2; ++k) {
            const double v = k == 0 ? h : m;
            svg += "<rect x=\"" + Num(x + k * w) + "\" y=\"" + Num(f.Y(v)) + "\" width=\"" + Num(w - 2) +
                   "\" height=\"" + Num(f.PlotBottom() - f.Y(v)) + "\" fill=\"" + (k == 0 ? kHouse : kMediation) +
                   "\"><title>" + kKinds[i] + (k == 0 ? " house: " : " mediation: ") + Num(v, 2) + "</title></rect>";
            svg += Text(x + k * w + (w - 2) / 2, f.Y(v) - 4, Num(v, 1), "bar-value", "middle", 10);
        }
        svg += Text(f.X(i + 0.5), f.PlotBottom() + 16, kKinds[i], "tick x-tick", "middle");
    }
    return svg + "</svg>\n";
}

// Statistics that are absent print as 0, not as a dash, because Val is used with its default
// fallback.
std::string DistributionRow(const std::string& name, const Json& d, int decimals) {
    return "<tr>" + Cell(name, true) + Cell(Num(Val(d, {"min"}), decimals)) + Cell(Num(Val(d, {"median"}), decimals)) +
           Cell(Num(Val(d, {"mean"}), decimals)) + Cell(Num(Val(d, {"max"}), decimals)) + "</tr>\n";
}

std::string ConsentGroupTables(const Json& population) {
    const Json groups = ConsentGroups(population);
    std::string h =
        "<table class=\"consent-groups\"><tr><th class=\"l\">consent group</th><th>sessions</th><th>house ads</th>"
        "<th>mediation ads</th><th>analytics events collected</th><th>analytics events not collected</th>"
        "<th>Fenn display events</th><th>revenue (USD)</th></tr>\n";
    for (auto& [name, g] : groups.items()) {
        // The group's figures are sums over its sessions and are turned into means here; at least
        // 1 avoids a division by zero. The sessions column prints the real count.
        const double n = std::max(1, g["sessions"].get<int>());
        // The column for events not collected joins two counts: those sent with collection off and
        // those from before any switch. With 30 and 10 over 20 sessions it shows 2.00.
        h += "<tr>" + Cell(name, true) + Cell(std::to_string(g["sessions"].get<int>())) +
             Cell(Num(Val(g, {"adsShown", "house"}) / n, 2)) + Cell(Num(Val(g, {"adsShown", "mediation"}) / n, 2)) +
             Cell(Num(Val(g, {"analyticsEvents", "collected"}) / n, 2)) +
             Cell(
                 Num((Val(g, {"analyticsEvents", "notCollected"}) + Val(g, {"analyticsEvents", "beforeAnySwitch"})) / n,
                     2)) +
             Cell(Num(Val(g, {"fennDisplayEvents"}) / n, 2)) + Cell(Num(Val(g, {"revenue"}) / n, 4)) + "</tr>\n";
    }
    h += "</table>\n<p class=\"note\">Per session (means over the group's sessions).</p>\n";
    h += "<h2>Privacy ledger by consent group</h2>\n<p class=\"note\">Requests of all the group's sessions, by route and "
         "the analytics consent in force; a field's cell counts the requests that carried it.</p>\n" +
         LedgerHeader(true);
    // All groups share the table opened by LedgerHeader(true), and the name in the first column
    // tells them apart. An empty group name would make LedgerTable drop that column and shift the
    // cells.
    for (auto& [name, g] : groups.items()) h += LedgerTable(g["requests"], name);
    return h + "</table>\n";
}

// Prefers the detailed "failedSessions" records. If there are none it lists the plain strings of
// "failedPlayers", and only when both are absent or empty does it say that no session failed.
std::string FailedSessions(const Json& population) {
    std::string h = "<h2>Failed sessions</h2>\n";
    if (!population.contains("failedSessions") || population["failedSessions"].empty()) {
        if (population.contains("failedPlayers") && !population["failedPlayers"].empty()) {
            h += "<ul>";
            for (const auto& f : population["failedPlayers"]) h += "<li>" + Escape(f.get<std::string>()) + "</li>";
            return h + "</ul>\n";
        }
        return h + "<p>No session failed.</p>\n";
    }
    h +=
        "<table class=\"failed\"><tr><th>player</th><th>seed</th><th class=\"l\">outcome</th><th class=\"l\">first error</th></tr>\n";
    // A record without a player number shows -1, and an empty or missing error shows "(none
    // recorded)".
    for (const auto& f : population["failedSessions"])
        h += "<tr>" + Cell(std::to_string(f.value("player", -1))) + Cell(std::to_string(f.value("seed", 0LL))) +
             Cell(f.value("outcome", ""), true) +
             Cell(f.value("firstError", "").empty() ? "(none recorded)" : f.value("firstError", ""), true) + "</tr>\n";
    return h + "</table>\n";
}

}  // namespace

std::string PopulationReportHtml(const Json& population) {
    // Uses the aggregate stored in the summary if there is one and computes it otherwise. The
    // tables below look up its keys without checks, so a stored aggregate must have the same
    // entries that Aggregate provides.
    const Json a = population.contains("aggregate") ? population["aggregate"] : Aggregate(population);
    const Json sessions = population.value("sessions", Json::array());
    // Each list gets one value per session, with 0 for anything missing, so the bars of every
    // histogram add up to the number of sessions.
    std::vector<double> house, mediation, interstitials, rewarded, revenue, levels;
    for (const auto& s : sessions) {
        house.push_back(Val(s, {"split", "house"}));
        mediation.push_back(Val(s, {"split", "mediation"}));
        interstitials.push_back(Val(s, {"ads", "interstitial", "house", "shown"}) +
                                Val(s, {"ads", "interstitial", "mediation", "shown"}));
        rewarded.push_back(Val(s, {"ads", "rewarded", "house", "shown"}) +
                           Val(s, {"ads", "rewarded", "mediation", "shown"}));
        revenue.push_back(Val(s, {"revenue", "session"}));
        levels.push_back(Val(s, {"levels"}));
    }
    // This count comes from "failedPlayers", while the section at the end prefers
    // "failedSessions"; the sentence and the list agree when the summary fills both.
    const std::size_t failed = population.contains("failedPlayers") ? population["failedPlayers"].size() : 0;
    std::string body = "<p>" + std::to_string(sessions.size()) + " sessions of " +
                       Num(Val(population, {"simulatedSeconds"}), 0) + " s (seeds from " +
                       std::to_string(population.value("baseSeed", 0LL)) + ", shard " +
                       Escape(population.value("shard", "1/1")) + ")" +
                       (failed ? ", " + std::to_string(failed) + " failed session(s) listed below" : std::string()) +
                       ".</p>\n";
    body += "<h2>House and mediation</h2>\n" + KindBars(sessions);
    body += "<h2>Ads per session</h2>\n<div class=\"plots\">" +
            Histogram("house-histogram", "House ads shown", house, "house ads shown per session", "sessions", kHouse,
                      true) +
            Histogram("mediation-histogram", "Mediation ads shown", mediation, "mediation ads shown per session",
                      "sessions", kMediation, true) +
            Histogram("interstitial-histogram", "Interstitials shown", interstitials, "interstitials per session",
                      "sessions", "#d62728", true) +
            Histogram("rewarded-histogram", "Rewarded videos shown", rewarded, "rewarded videos per session",
                      "sessions", "#2ca02c", true) +
            "</div>\n";
    body += "<h2>Revenue and levels per session</h2>\n<div class=\"plots\">" +
            Histogram("revenue-histogram", "Mediation revenue", revenue, "revenue per session (USD)", "sessions",
                      "#8c564b", false) +
            Histogram("levels-histogram", "Levels played", levels, "levels per session", "sessions", "#7f7f7f", true) +
            "</div>\n";
    body +=
        "<table class=\"aggregate\"><tr><th class=\"l\">per session</th><th>min</th><th>median</th><th>mean</th><th>max</th></tr>\n";
    for (const char* key : {"house", "mediation", "banner", "square", "interstitial", "rewarded"})
        body += DistributionRow(std::string("ads shown: ") + key, a["adsShownPerSession"][key], 1);
    body += DistributionRow("clicks", a["clicksPerSession"], 1) + DistributionRow("levels", a["levelsPerSession"], 1) +
            DistributionRow("revenue (USD)", a["revenuePerSession"], 4) +
            DistributionRow("house impressions pending", a["impressionsPending"]["perSession"], 1) + "</table>\n";
    body += "<h2>Revenue milestones</h2>\n";
    if (a["revenueMilestonesReached"].empty()) {
        body += "<p>No session reached a milestone.</p>\n";
    } else {
        body += "<table class=\"milestones\"><tr><th class=\"l\">milestone</th><th>sessions</th><th>share</th></tr>\n";
        // The share is taken over the sessions in this summary: 5 of 40 sessions reaching a
        // milestone prints 12.5%.
        for (auto& [name, n] : a["revenueMilestonesReached"].items())
            body += "<tr>" + Cell(name, true) + Cell(std::to_string(n.get<int>())) +
                    Cell(Num(100.0 * n.get<int>() / std::max<double>(1, static_cast<double>(sessions.size())), 1) +
                         "%") +
                    "</tr>\n";
        body += "</table>\n";
    }
    body += "<h2>Consent groups</h2>\n" + ConsentGroupTables(population);
    body += FailedSessions(population);
    return Page("tussle-sim population", body);
}

// --- compare ---------------------------------------------------------------

namespace {

// One figure: the arms' means side by side, the interval of the
// difference drawn on each arm's bar around the baseline's mean.
std::string FigurePanel(const Json& arms, const std::vector<const Json*>& rows, std::size_t index) {
    // `rows` holds this figure's row from each comparison and must not be empty: the first one
    // supplies the name and the baseline's mean.
    Frame f;
    f.width = 270;
    f.height = 200;
    f.left = 52;
    f.right = 10;
    f.top = 40;
    f.bottom = 30;
    const Json& first = *rows[0];
    const std::string figure = first.value("figure", "");
    // means[0] is the baseline and means[i + 1] belongs to rows[i], a shift that the loops below
    // rely on. Missing means stay NaN until the bars are drawn.
    std::vector<double> means{Val(first, {"a"}, std::nan(""))};
    for (const auto* r : rows) means.push_back(Val(*r, {"b"}, std::nan("")));
    double top = 0;
    // Takes in the upper whisker ends too, so they fit the plot. `top` must stay first in the
    // list: comparisons with NaN are false, so a missing mean later in the list is passed over,
    // whereas NaN in first place would remain the result.
    for (std::size_t i = 0; i < rows.size(); ++i)
        top = std::max({top, means[0], means[i + 1], Val(*rows[i], {"high"}) + means[0]});
    if (!(top > 0)) top = 1;  // all zero: an axis of 0..1
    const Ticks yt = NiceTicks(0, top, 4);
    f.x0 = 0;
    f.x1 = static_cast<double>(means.size());
    f.y0 = 0;
    f.y1 = std::max(yt.values.back(), top);
    std::string svg = SvgOpen("figure-" + std::to_string(index), "figure-panel", f.width, f.height, figure);
    svg += Text(8, 15, figure, "plot-title", "start", 11);
    // One marked comparison is enough to mark the whole panel; the table tells which arm it was.
    bool marked = false;
    for (const auto* r : rows) marked |= r->value("marked", false);
    if (marked) svg += Text(f.width - 8, 30, "marked", "mark", "end", 10, " fill=\"#b35900\"");
    Ticks none;
    svg += Axes(f, none, yt, "", "mean per session");
    for (std::size_t i = 0; i < means.size(); ++i) {
        // A missing mean is drawn as a bar of height zero, since NaN would give unusable
        // coordinates.
        const double v = std::isnan(means[i]) ? 0 : means[i];
        const double slot = f.X(1) - f.X(0), x = f.X(static_cast<double>(i)) + slot * 0.2, w = slot * 0.6;
        const std::string label = i < arms.size() ? arms[i].value("label", "") : "";
        svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(f.Y(v)) + "\" width=\"" + Num(w) + "\" height=\"" +
               Num(f.PlotBottom() - f.Y(v)) + "\" fill=\"" + kArmColours[i % 6] + "\"><title>" + Escape(label) + ": " +
               Num(v, 4) + "</title></rect>";
        svg += Text(x + w / 2, f.PlotBottom() + 14, std::string(1, kLetters[i % 26]), "tick x-tick", "middle");
        if (i > 0) {
            const Json& r = *rows[i - 1];
            // The interval is skipped when "low" isn't a number, as when it is null; when it is
            // one, "high" must be a number too.
            if (r["low"].is_number()) {
                // The interval belongs to the difference, so it is moved up by the baseline's mean
                // to fit this axis. With a baseline of 5 and an interval from -0.5 to 1.5 the
                // whisker runs from 4.5 to 6.5. An interval that keeps away from 0 thus keeps away
                // from the baseline's height.
                const double lo = means[0] + r["low"].get<double>(), hi = means[0] + r["high"].get<double>();
                const double cx = x + w / 2;
                svg += Line(cx, f.Y(lo), cx, f.Y(hi), "#111", 1.5) +
                       Line(cx - 6, f.Y(lo), cx + 6, f.Y(lo), "#111", 1.5) +
                       Line(cx - 6, f.Y(hi), cx + 6, f.Y(hi), "#111", 1.5);
            }
        }
    }
    return svg + "</svg>";
}

}  // namespace

// Expects arms[0] to be the baseline and comparison[k] to set arm k + 1 against it, because
// letters and colours are assigned by position alone.
std::string CompareReportHtml(const Json& c) {
    const Json arms = c.value("arms", Json::array());
    const Json comparison = c.value("comparison", Json::array());
    // The seeds are consecutive, one per player, so the last is the base plus the players less
    // one: 20 players from seed 100 end at 119.
    std::string body =
        "<p>" + std::to_string(c.value("players", 0)) + " players, seeds " + std::to_string(c.value("baseSeed", 0LL)) +
        " to " + std::to_string(c.value("baseSeed", 0LL) + c.value("players", 0) - 1) + ", " +
        Num(Val(c, {"simulatedSeconds"}), 0) + " s each, every player paired by seed across the arms" +
        (c.value("shard", "1/1") != "1/1" ? " (shard " + Escape(c.value("shard", "")) + ")" : std::string()) +
        ". Each difference has a 95% bootstrap interval over players; a difference whose interval keeps away "
        "from 0 is marked.</p>\n<table class=\"arms\"><tr><th class=\"l\">arm</th><th class=\"l\">name</th>"
        "<th class=\"l\">what it plays</th><th>sessions</th></tr>\n";
    std::vector<std::pair<std::string, std::string>> legend;
    for (std::size_t i = 0; i < arms.size(); ++i) {
        const std::string letter(1, kLetters[i % 26]);
        const std::string label = arms[i].value("label", "");
        body += "<tr><td class=\"l\"><span class=\"swatch\" style=\"background:" + std::string(kArmColours[i % 6]) +
                "\"></span>" + letter + "</td>" + Cell(label, true) + Cell(arms[i].value("describe", ""), true) +
                Cell(std::to_string(arms[i]["population"].value("sessions", Json::array()).size())) + "</tr>\n";
        legend.emplace_back(letter + ": " + label, kArmColours[i % 6]);
    }
    body += "</table>\n";
    // Starts at 1 because the baseline has no comparison of its own; it advances once per
    // comparison, whichever figures that one contains.
    std::size_t armIndex = 1;
    for (const auto& cmp : comparison) {
        const std::string a(1, kLetters[0]), b(1, kLetters[armIndex++ % 26]);
        int marked = 0;
        std::string rows;
        for (const auto& r : cmp["figures"]) {
            const bool m = r.value("marked", false);
            marked += m;
            const std::string fig = r.value("figure", "");
            // The number of decimals follows from the figure's name: four if it contains "USD",
            // three if it contains "share)", otherwise two. Rewording a figure's name can
            // therefore change how it is printed.
            const int dec = fig.find("USD") != std::string::npos ? 4 : fig.find("share)") != std::string::npos ? 3 : 2;
            // The NaN fallbacks make Num print "-", so a figure without data isn't mistaken for a
            // real zero.
            rows += std::string(m ? "<tr class=\"marked\">" : "<tr>") + Cell(fig, true) +
                    Cell(Num(Val(r, {"a"}, std::nan("")), dec)) + Cell(Num(Val(r, {"b"}, std::nan("")), dec)) +
                    Cell(Num(Val(r, {"difference"}, std::nan("")), dec)) +
                    Cell("[" + Num(Val(r, {"low"}, std::nan("")), dec) + ", " +
                         Num(Val(r, {"high"}, std::nan("")), dec) + "]") +
                    Cell(m ? "marked" : "") + Cell(std::to_string(r.value("pairs", 0))) + "</tr>\n";
        }
        body += "<h2>" + Escape(b + " against " + a) + "</h2>\n<p>" + std::to_string(marked) + " of " +
                std::to_string(cmp["figures"].size()) + " differences marked, over " +
                std::to_string(cmp.value("players", 0)) + " paired players.</p>\n" +
                "<table class=\"comparison\"><tr><th class=\"l\">per session (mean)</th><th>" + a + "</th><th>" + b +
                "</th><th>" + b + " − " + a + "</th><th>95% interval</th><th>marked</th><th>pairs</th></tr>\n" + rows +
                "</table>\n";
    }
    // Side by side: every figure, each arm's mean, the intervals drawn.
    if (!comparison.empty()) {
        body +=
            "<h2>Side by side</h2>\n<p class=\"note\">Bars: the mean per session of each arm. Whiskers: the 95% interval "
            "of the difference to " +
            std::string(1, kLetters[0]) + ", drawn around " + std::string(1, kLetters[0]) + "'s mean.</p>\n";
        // The legend is an SVG of its own above the panels, which have room only for the arms'
        // letters.
        body += SvgOpen("arm-legend", "legend-strip", 900, 26, "arms") + Legend(8, 18, legend) +
                "</svg>\n<div class=\"plots\">";
        // Panels match rows by position, so every comparison must list the same figures in the
        // same order. The first comparison decides how many panels there are.
        const std::size_t figures = comparison[0]["figures"].size();
        for (std::size_t i = 0; i < figures; ++i) {
            // Pointers into `comparison`, which is a local copy that isn't changed and outlives
            // the loop.
            std::vector<const Json*> rows;
            for (const auto& cmp : comparison)
                if (i < cmp["figures"].size()) rows.push_back(&cmp["figures"][i]);
            body += FigurePanel(arms, rows, i);
        }
        body += "</div>\n";
    }
    return Page("tussle-sim compare", body);
}

}  // namespace tussle_sim
