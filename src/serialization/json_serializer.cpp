/*
 * Renders keys, numbers, dates and time spans as JSON text, parses such scalars back from more
 * lenient text, and builds property trees. The Append functions add to a string the caller owns,
 * while the Tree functions forward to the JsonTreeWriter in the args, which keeps a stack of open
 * levels and hangs new values under the top one. The parsers answer with true or false and log
 * nothing themselves. Error lines go through one record per thread: the outermost ReadErrorScope
 * starts the count, LogError and LogConversionError draw on it, and the end of that scope stores
 * the figure LastReadErrorLines returns.
 */
#include <velmora/serialization/json_serializer.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include <velmora/foundation/exceptions.h>
#include <velmora/serialization/json_diagnostics.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/format.h>
#include <velmora/support/number_text.h>
#include <velmora/support/text.h>
#include <velmora/support/utf.h>

namespace velmora::serialization {

// Parts are joined with '/' and the first gets none in front, so "items" followed by index 2 gives
// "items/2".
void JsonSerializationArgs::GoDeeper(std::string_view field) {
    if (!currentPath.empty()) currentPath += '/';
    currentPath += field;
}

void JsonSerializationArgs::GoDeeper(std::size_t index) {
    if (!currentPath.empty()) currentPath += '/';
    currentPath += std::to_string(index);
}

// The result refers either to p itself or to the object placed in scratch, so both must outlive
// its use. Calling again with the same scratch may replace that object and leave an earlier
// reference dangling.
const JsonProperty& AsJsonProperty(const SmartProperty& p, std::optional<JsonProperty>& scratch) {
    // An exact type match needs no dynamic_cast; that is left for classes derived from
    // JsonProperty.
    if (typeid(p) == typeid(JsonProperty)) return static_cast<const JsonProperty&>(p);
    if (const auto* j = dynamic_cast<const JsonProperty*>(&p)) return *j;
    return scratch.emplace(p.Value());
}

std::string JsonSerializer::SerializeFields(const void* object, const JsonTypeDescription& d) {
    JsonSerializationArgs args;
    detail::WriteObjectBody(args, object, d, false);
    // The builder is a member of a local, so a plain return would copy the whole text; the move
    // hands it over.
    return std::move(args.builder);
}

namespace detail {

namespace {

// Pads with zeros on the left up to width but never cuts: 7 at width 2 gives "07", 12345 at width
// 4 stays "12345". The buffer of 24 holds the 20 digits of the largest 64-bit value.
void AppendDigits(std::string& out, std::uint64_t v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
    out.append(buf, r.ptr);
}

}  // namespace

void AppendKey(std::string& out, std::string_view key) {
    // An escaped key is still a quoted key, so a quote anywhere in the text is enough to pass it
    // through unchanged. Callers with a raw name that contains a quote have to quote and escape it
    // first.
    if (key.find('"') != std::string_view::npos) {
        out += key;
    } else {
        out += '"';
        Json::EscapeTo(out, key);
        out += '"';
    }
    out += ':';
}

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    Json::EscapeTo(out, text);
    out += '"';
}

void AppendBool(std::string& out, bool v) { out += v ? "true" : "false"; }

void AppendInteger(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// With inQuotes set, NaN and the infinities go out bare, because a second pair of quotes inside
// the caller's own would break the text. Finite values are written the same way in both cases.
void AppendDouble(std::string& out, double v, bool single, bool inQuotes) {
    // JSON has no literal for these; quoted they read back.
    if (!std::isfinite(v) && !inQuotes) {
        out += '"';
        format_detail::AppendDouble(out, v, {}, single);
        out += '"';
        return;
    }
    // The general text of the formatter: shortest digits, "E+17" past 17 digits.
    format_detail::AppendDouble(out, v, {}, single);
}

void AppendDateTime(std::string& out, JsonDateTime v) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
    // second before the epoch becomes day -1 with 23:59:59, that is 1969-12-31T23:59:59.
    // Truncation would give day 0 and a negative time.
    const auto day = floor<days>(v);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(v - day);
    out += '"';
    const int y = static_cast<int>(ymd.year());
    if (y < 0) out += '-';
    // The sign is already written, so only the absolute year is padded to four digits: year 33
    // becomes "0033".
    AppendDigits(out, static_cast<std::uint64_t>(y < 0 ? -y : y), 4);
    out += '-';
    AppendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    AppendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    AppendDigits(out, static_cast<std::uint64_t>(time.hours().count()), 2);
    out += ':';
    AppendDigits(out, static_cast<std::uint64_t>(time.minutes().count()), 2);
    out += ':';
    AppendDigits(out, static_cast<std::uint64_t>(time.seconds().count()), 2);
    out += '"';
}

// Splits the magnitude into days, time and a seven-digit fraction. For 937845000000 ticks, t /
// kSecond is 93784 and the fraction 5000000; 93784 is one day and 7384 seconds, giving
// "1.02:03:04.5000000". Days and fraction are left out when zero, so a zero span is "00:00:00".
void AppendTimeSpan(std::string& out, JsonTimeSpan v) {
    std::int64_t ticks = v.count();
    out += '"';
    std::uint64_t t;
    if (ticks < 0) {
        out += '-';
        // The smallest 64-bit value has no positive counterpart, so negating ticks directly would
        // overflow. Adding 1 before the negation and again afterwards, as unsigned, yields its
        // magnitude 2^63 correctly.
        t = static_cast<std::uint64_t>(-(ticks + 1)) + 1;
    } else {
        t = static_cast<std::uint64_t>(ticks);
    }
    constexpr std::uint64_t kSecond = 10000000;
    const std::uint64_t fraction = t % kSecond;
    std::uint64_t s = t / kSecond;
    const std::uint64_t days = s / 86400;
    s %= 86400;
    if (days) {
        AppendUnsigned(out, days);
        out += '.';
    }
    AppendDigits(out, s / 3600, 2);
    out += ':';
    AppendDigits(out, s / 60 % 60, 2);
    out += ':';
    AppendDigits(out, s % 60, 2);
    if (fraction) {
        out += '.';
        // Seven digits keep the place value: a single tick is ".0000001", not ".1".
        AppendDigits(out, fraction, 7);
    }
    out += '"';
}

bool ParseBool(std::string_view text, bool& v) {
    text = TrimWhitespace(text);
    auto same = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((text[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (same("true")) {
        v = true;
        return true;
    }
    if (same("false")) {
        v = false;
        return true;
    }
    return false;
}

// Takes the whole trimmed text or fails, so "12x" is refused, as is a value outside 64 bits. v may
// already hold the leading digits when false is returned, so callers must go by the result and not
// by v.
bool ParseInteger(std::string_view text, std::int64_t& v) {
    text = TrimWhitespace(text);
    // One sign at most: "+-1" is no number.
    if (!text.empty() && text.front() == '+') {
        // from_chars accepts a leading '-' but no '+', so the plus is removed here.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty() || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& v) {
    text = TrimWhitespace(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A minus sign is refused even for "-0"; the sign test comes after one '+' has been removed,
    // which also rules out "+-1" and "++1".
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

namespace {

// Folds only A to Z, independent of the locale; other bytes, including those of multi-byte UTF-8
// characters, must be identical.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// "Infinity", "-Infinity", "NaN", also with a sign, in any case.
template <class F>
bool ParseSymbol(std::string_view s, F& v) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A sign before nan is accepted and has no effect on the result.
    if (EqualsIgnoreCase(s, "nan")) {
        v = std::numeric_limits<F>::quiet_NaN();
        return true;
    }
    if (EqualsIgnoreCase(s, "infinity")) {
        v = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return true;
    }
    return false;
}

// Invariant number text with every style: white space around, one sign
// (leading, trailing or parentheses), digits with ',' separators before the
// point, a point, an exponent.
// A value beyond the type's range reads as infinity, one below it as zero.
template <class F>
bool ParseFloating(std::string_view text, F& v) {
    text = TrimWhitespace(text);
    if (ParseSymbol(text, v)) return true;
    std::string plain;
    plain.reserve(text.size());
    std::size_t i = 0;
    std::size_t n = text.size();
    bool negative = false, sign = false;
    if (n >= 2 && text[0] == '(' && text[n - 1] == ')') {  // (5) is -5
        // Marking the sign as seen stops the branches below from accepting a second one, so "(-5)"
        // fails at the digit loop.
        negative = sign = true;
        text = TrimWhitespace(text.substr(1, n - 2));
        n = text.size();
    }
    if (!sign && i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        sign = true;
        ++i;
    } else if (!sign && n > 1 && (text[n - 1] == '+' || text[n - 1] == '-')) {  // a trailing sign: 5-
        negative = text[n - 1] == '-';
        sign = true;
        text = TrimWhitespace(text.substr(0, n - 1));
        n = text.size();
    }
    if (negative) plain += '-';
    // Power of ten of the first significant digit, to tell overflow from underflow.
    long long magnitude = 0;
    bool digits = false, significant = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (c != '0') significant = true;
            // Counts the integer digits from the first non-zero one: "0123" gives 3. For pure
            // fractions the loop after the point counts downwards instead: "0.05" gives -1 and
            // "0.5" gives 0.
            if (significant) ++magnitude;
            plain += c;
        } else if (c == ',' && digits) {
            continue;
        } else {
            break;
        }
    }
    if (i < n && text[i] == '.') {
        plain += '.';
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits = true;
            if (!significant) {
                if (text[i] == '0')
                    --magnitude;
                else
                    significant = true;
            }
            plain += text[i];
        }
    }
    // At least one digit is needed on either side of the point, so "." and a lone sign are refused
    // while ".5" passes.
    if (!digits) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        // An 'e' without digits after it is not consumed; i then stays on it and the check for
        // leftover text refuses "1e" and "1e+".
        if (j < n && text[j] >= '0' && text[j] <= '9') {
            long long exponent = 0;
            plain += 'e';
            if (expNegative) plain += '-';
            for (; j < n && text[j] >= '0' && text[j] <= '9'; ++j) {
                plain += text[j];
                // The copy in plain keeps every exponent digit, but this number stops growing once
                // it reaches 1000000000, so a very long exponent cannot overflow it.
                if (exponent < 1000000000) exponent = exponent * 10 + (text[j] - '0');
            }
            magnitude += expNegative ? -exponent : exponent;
            i = j;
        }
    }
    if (i != n) return false;
    const char* end = plain.data() + plain.size();
    const auto r = ParseNumberText(plain.data(), end, v);
    if (r.ptr != end) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // An out-of-range result does not say which end was passed; the sign of magnitude does.
        // "1e400" has 1 + 400 = 401 and becomes infinity, "1e-400" has 1 - 400 = -399 and becomes
        // zero.
        v = magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
        if (negative) v = -v;
        return true;
    }
    return r.ec == std::errc();
}

}  // namespace

bool ParseDouble(std::string_view text, double& v) { return ParseFloating(text, v); }
bool ParseFloat(std::string_view text, float& v) { return ParseFloating(text, v); }

// A text that is exactly one UTF-16 unit is the character itself; otherwise it is tried as a
// decimal code. So "5" reads as the character '5' and "65" as 'A'. A character that needs a
// surrogate pair is two units and no number, and is refused, as is empty text.
bool ParseChar(std::string_view text, char16_t& v) {
    const auto converted = utf::Utf8ToUtf16(text);
    const std::u16string& units = converted.text;
    if (converted.valid && units.size() == 1) {
        v = units[0];
        return true;
    }
    std::uint64_t n;
    if (!ParseUnsigned(text, n) || n > 0xFFFF) return false;
    v = static_cast<char16_t>(n);
    return true;
}

namespace {

// Reading position in a date or time-span text.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool AtEnd() const { return i >= s.size(); }
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++i;
        return true;
    }
    bool TakeAny(std::string_view set, char& c) {
        if (AtEnd() || set.find(s[i]) == std::string_view::npos) return false;
        c = s[i++];
        return true;
    }
    void SkipSpaces() {
        while (!AtEnd() && s[i] == ' ') ++i;
    }
    // One of `set` (taken when present), then any spaces.
    void SkipSeparator(std::string_view set) {
        char ignored;
        TakeAny(set, ignored);
        SkipSpaces();
    }
    // Digits at the cursor: their value (saturated) and how many there were.
    int Number(std::int64_t& v) {
        const std::size_t start = i;
        v = 0;
        while (!AtEnd() && s[i] >= '0' && s[i] <= '9') {
            // Growth stops at 100000000000, so a run of any length stays below 10^12, far from
            // overflow, yet still above the limits its callers check. The remaining digits are
            // consumed and counted all the same.
            if (v < 100000000000LL) v = v * 10 + (s[i] - '0');
            ++i;
        }
        return static_cast<int>(i - start);
    }
    // Measures the whole run of digits, so "2020" asked for with at most 2 digits fails instead of
    // yielding 20. On failure the cursor returns to the start and v is untouched.
    bool NumberOf(int minDigits, int maxDigits, int& v) {
        const std::size_t start = i;
        std::int64_t n;
        const int count = Number(n);
        if (count < minDigits || count > maxDigits) {
            i = start;
            return false;
        }
        v = static_cast<int>(n);
        return true;
    }
    std::string_view Word() {
        const std::size_t start = i;
        while (!AtEnd() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
        return s.substr(start, i - start);
    }
};

constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
constexpr std::string_view kDays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// A full or three-letter English name: its index, or -1.
template <std::size_t N>
int NameIndex(std::string_view word, const std::string_view (&names)[N]) {
    // Shorter words are turned away first. Between three letters and the full name nothing
    // matches: "sep" and "september" do, "sept" does not.
    if (word.size() < 3) return -1;
    for (std::size_t k = 0; k < N; ++k)
        if (EqualsIgnoreCase(word, names[k]) || EqualsIgnoreCase(word, names[k].substr(0, 3)))
            return static_cast<int>(k);
    return -1;
}

// Gives 1 to 12, or 0 with the cursor put back when no month name stands there.
int MonthName(Cursor& c) {
    const std::size_t start = c.i;
    const int m = NameIndex(c.Word(), kMonths);
    if (m < 0) c.i = start;
    return m + 1;
}

// The number of digits written decides, not the value: "49" is 2049 and "50" is 1950, but "0049"
// stays year 49.
int FullYear(int y, int digits) {
    if (digits != 2) return y;
    return y <= 49 ? 2000 + y : 1900 + y;  // two-digit years up to 2049
}

// The date: y-M-d, y/M/d, M/d/y, d MMM y or MMM d[,] y.
bool ReadDate(Cursor& c, int& y, int& mo, int& d) {
    const std::size_t start = c.i;
    char sep;
    // Year first.
    if (c.NumberOf(4, 4, y) && c.TakeAny("-/.", sep) && c.NumberOf(1, 2, mo)) {
        // Taking sep again demands the same separator twice, so "2020-1/2" is not a date.
        if (c.Take(sep) && c.NumberOf(1, 2, d)) return true;
    }
    c.i = start;
    // Month and day first (the invariant order), then the year.
    int a;
    if (c.NumberOf(1, 2, a)) {
        const std::size_t afterNumber = c.i;
        if (c.TakeAny("-/.", sep) && c.NumberOf(1, 2, d) && c.Take(sep)) {
            const std::size_t yearStart = c.i;
            if (c.NumberOf(4, 4, y) || c.NumberOf(2, 2, y)) {
                y = FullYear(y, static_cast<int>(c.i - yearStart));
                mo = a;
                return true;
            }
        }
        // Day, then a month name.
        c.i = afterNumber;
        // Going back to just after the number lets "2 Jan 2020" and "2-Jan-2020" share one path,
        // with the number now read as the day.
        c.SkipSeparator("-");
        if ((mo = MonthName(c)) > 0) {
            c.SkipSeparator("-,");
            const std::size_t yearStart = c.i;
            if (c.NumberOf(4, 4, y) || c.NumberOf(2, 2, y)) {
                y = FullYear(y, static_cast<int>(c.i - yearStart));
                d = a;
                return true;
            }
        }
    }
    c.i = start;
    // A month name, the day, the year.
    if ((mo = MonthName(c)) > 0) {
        c.SkipSeparator("-");
        if (c.NumberOf(1, 2, d)) {
            c.SkipSeparator("-,");
            if (c.NumberOf(4, 4, y)) return true;
        }
    }
    c.i = start;
    return false;
}

// H:mm[:ss[.fffffff]] with an optional AM or PM; HH after the 'T' of the
// round-trip form.
bool ReadTime(Cursor& c, int& h, int& mi, int& s, bool twoDigitHour = false) {
    s = 0;
    if (!c.NumberOf(twoDigitHour ? 2 : 1, 2, h) || !c.Take(':') || !c.NumberOf(1, 2, mi)) return false;
    if (c.Take(':')) {
        if (!c.NumberOf(1, 2, s)) return false;
        if (c.Take('.')) {
            std::int64_t ignored;
            if (c.Number(ignored) == 0) return false;  // fractions of a second are not kept
        }
    }
    const std::size_t beforeDesignator = c.i;
    c.SkipSpaces();
    const std::string_view word = c.Word();
    const bool am = EqualsIgnoreCase(word, "am"), pm = EqualsIgnoreCase(word, "pm");
    if (am) {
        // 12 AM is midnight and becomes hour 0, while 12 PM stays 12. Hours above 12 contradict AM
        // and are refused, but "15:00 PM" is accepted as 15:00.
        if (h > 12) return false;
        if (h == 12) h = 0;
    } else if (pm) {
        if (h < 12) h += 12;
    } else {
        // The word may be a zone such as "GMT" or "Z", so it and the spaces before it are given
        // back for ReadZone.
        c.i = beforeDesignator;
    }
    return h <= 23 && mi <= 59 && s <= 59;
}

// Z, GMT, UTC, or an offset +hh[:mm] / +hhmm of at most 14 hours.
bool ReadZone(Cursor& c, int& offsetMinutes) {
    offsetMinutes = 0;
    const std::size_t start = c.i;
    if (c.Take('Z') || c.Take('z')) return true;
    const std::string_view word = c.Word();
    if (EqualsIgnoreCase(word, "gmt") || EqualsIgnoreCase(word, "utc")) return true;
    c.i = start;
    char sign;
    if (!c.TakeAny("+-", sign)) return false;
    int oh = 0, om = 0;
    const std::size_t digitsStart = c.i;
    std::int64_t n;
    const int count = c.Number(n);
    if (count == 4) {
        oh = static_cast<int>(n / 100);
        om = static_cast<int>(n % 100);
    } else if (count == 1 || count == 2) {
        oh = static_cast<int>(n);
        if (c.Take(':') && !c.NumberOf(2, 2, om)) return false;
    } else {
        c.i = digitsStart;
        return false;
    }
    if (om > 59 || oh * 60 + om > 14 * 60) return false;
    offsetMinutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
    return true;
}

}  // namespace

bool ParseDateTime(std::string_view text, JsonDateTime& v) {
    using namespace std::chrono;
    Cursor c{TrimWhitespace(text)};
    // A leading day name ("Thu, 02 Jan 2020 ...") must fit the date.
    int dayName = -1;
    {
        const std::size_t start = c.i;
        // The index counts from Sunday as 0, the same numbering as weekday::c_encoding, so the two
        // can be compared once the date is known.
        dayName = NameIndex(c.Word(), kDays);
        if (dayName >= 0) {
            c.Take(',');
            c.SkipSpaces();
        } else {
            c.i = start;
        }
    }
    int y, mo, d, h = 0, mi = 0, s = 0, offsetMinutes = 0;
    if (!ReadDate(c, y, mo, d)) {
        // The time may come first: "03:04:05 01/02/2020".
        if (!ReadTime(c, h, mi, s)) return false;
        c.SkipSpaces();
        if (!ReadDate(c, y, mo, d)) return false;
    } else if (!c.AtEnd()) {
        if (c.Take('T') || c.Take('t')) {
            // After 'T' a valid time with a two-digit hour is required; after a space the time is
            // optional.
            if (!ReadTime(c, h, mi, s, true)) return false;
        } else {
            c.SkipSpaces();
            const std::size_t start = c.i;
            if (!ReadTime(c, h, mi, s)) {
                c.i = start;
                // A failed ReadTime may have filled some of these. Clearing them and going back
                // lets a date followed directly by a zone, such as "2020-01-02 +02:00", count from
                // midnight.
                h = mi = s = 0;
            }
        }
        c.SkipSpaces();
        if (!c.AtEnd() && !ReadZone(c, offsetMinutes)) return false;
        c.SkipSpaces();
        if (!c.AtEnd()) return false;
    }
    // year_month_day::ok alone would accept years outside 1 to 9999; it is needed for the day,
    // refusing 30 February for example.
    if (y < 1 || y > 9999 || mo < 1 || mo > 12) return false;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!ymd.ok()) return false;
    if (dayName >= 0 && weekday(sys_days(ymd)).c_encoding() != static_cast<unsigned>(dayName)) return false;
    // The result is in UTC, so an offset to the east is subtracted: 03:04:05+02:00 becomes
    // 01:04:05.
    v = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
    return true;
}

// [-]d, [-][d.]h:mm[:ss[.fffffff]] or [-]d:h:mm:ss[.fffffff], within the
// range of 64-bit ticks of 100 ns.
bool ParseTimeSpan(std::string_view text, JsonTimeSpan& v) {
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kMaxDays = 10675199;
    Cursor c{TrimWhitespace(text)};
    const bool negative = c.Take('-');
    std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0, fraction = 0;
    std::int64_t parts[4];
    int count = 0;
    bool daysFirst = false;
    if (c.Number(parts[count++]) == 0) return false;
    if (c.Take('.')) {
        daysFirst = true;
        if (c.Number(parts[count++]) == 0) return false;
    }
    while (count < 4 && c.Take(':'))
        if (c.Number(parts[count++]) == 0) return false;
    const bool hasFraction = count > 1 && c.Take('.');
    if (hasFraction) {
        const std::size_t start = c.i;
        if (c.Number(fraction) == 0 || c.i - start > 7) return false;
        // Scales the digits to ticks: ".5" is multiplied by ten six times and becomes 5000000,
        // half a second.
        for (std::size_t k = c.i - start; k < 7; ++k) fraction *= 10;
    }
    if (!c.AtEnd()) return false;
    const int timeParts = count - (daysFirst ? 1 : 0);
    if (count == 1) {
        days = parts[0];
    } else if (daysFirst || count == 4) {
        // Days followed by '.' need at least hours and minutes, so "1.5" is refused and not read
        // as a day and a half.
        if (timeParts < 2 || (daysFirst && timeParts > 3)) return false;
        days = parts[0];
        hours = parts[1];
        minutes = parts[2];
        seconds = count > 3 ? parts[3] : 0;
    } else if (count == 3 && parts[0] > 23 && !hasFraction) {
        // Hours beyond a day make "24:00:00" read as d:hh:mm, 24 days.
        days = parts[0];
        hours = parts[1];
        minutes = parts[2];
    } else {
        hours = parts[0];
        minutes = parts[1];
        seconds = count > 2 ? parts[2] : 0;
    }
    if (hasFraction && timeParts < 3) return false;  // h:mm.f
    // These bounds come before the multiplication: with at most 10675199 days the total fits in 64
    // unsigned bits, and the exact signed limit can then be tested on it.
    if (days > kMaxDays || hours > 23 || minutes > 59 || seconds > 59) return false;
    const std::uint64_t total = ((static_cast<std::uint64_t>(days) * 24 + static_cast<std::uint64_t>(hours)) * 60 +
                                 static_cast<std::uint64_t>(minutes)) *
                                    60 * kTicksPerSecond +
                                static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
                                static_cast<std::uint64_t>(fraction);
    // The negative side reaches one tick further, as the smallest 64-bit value is -2^63.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
                                (negative ? 1 : 0);
    if (total > limit) return false;
    // Negating while still unsigned is well defined even for 2^63, which no signed value can hold
    // before the negation.
    v = JsonTimeSpan(negative ? static_cast<std::int64_t>(0 - total) : static_cast<std::int64_t>(total));
    return true;
}

namespace {

// The errors of the read under way on this thread.
struct ReadErrors {
    int depth = 0;
    std::size_t count = 0;
    std::size_t lastReadLines = 0;  // error lines the last whole read logged
};
thread_local ReadErrors t_readErrors;

// False when the line is one past the cap of the current read (then only counted).
bool TakeErrorLine() {
    ReadErrors& e = t_readErrors;
    if (e.depth == 0) return true;
    return ++e.count <= ReadErrorScope::kMaxReadErrors;
}

}  // namespace

// Only the outermost scope clears the count; a nested one must keep the errors gathered so far.
ReadErrorScope::ReadErrorScope() {
    if (t_readErrors.depth++ == 0) t_readErrors.count = 0;
}

ReadErrorScope::~ReadErrorScope() {
    ReadErrors& e = t_readErrors;
    if (--e.depth != 0) return;
    // Counts the lines really logged: the errors up to the cap, plus one for the closing summary.
    // Three errors past the cap therefore give kMaxReadErrors + 1.
    e.lastReadLines = std::min(e.count, kMaxReadErrors) + (e.count > kMaxReadErrors ? 1 : 0);
    if (e.count <= kMaxReadErrors) return;
    const std::size_t more = e.count - kMaxReadErrors;
    e.count = 0;
    // Goes straight to diagnostics, since the summary must not itself be held back or counted.
    diagnostics::LogError("... and " + std::to_string(more) + " more errors while reading this value");
}

void LogError(std::string_view message) {
    if (TakeErrorLine()) diagnostics::LogError(message);
}

std::size_t LastReadErrorLines() { return t_readErrors.lastReadLines; }
void ClearLastReadErrorLines() { t_readErrors.lastReadLines = 0; }

void LogConversionError(std::string_view field, std::string_view text) {
    // Asked before the message is built, so lines past the cap cost no string work.
    if (!TakeErrorLine()) return;
    std::string m = "Can't parse and match type for field: ";
    m += field;
    m += " with value '";
    m += text;
    m += '\'';
    diagnostics::LogError(m);
}

bool IsNullText(const JsonProperty& p) { return p.Value() == "null"; }

std::string_view ScalarInstanceType(const PropertyTree& tree) {
    for (const auto& e : tree.Properties())
        if (e.key == JsonSerializer::EncodedTypeKey) return e.property->Value();
    return {};
}

std::string ElementName(std::size_t index) { return "array[" + std::to_string(index) + "]"; }

// object must point to an instance laid out as d describes, because fields are reached through raw
// byte offsets. Scalars are read before subtrees, whatever their order in the text.
void ReadFieldsByDescription(const PropertyTree& tree, void* object, const JsonTypeDescription& d) {
    char* base = static_cast<char*>(object);
    for (const auto& e : tree.Properties())
        if (const JsonBoundField* b = d.FieldForKey(e.key)) {
            std::optional<JsonProperty> scratch;
            b->field->Access().ReadScalar(base + b->subobject, e.AsJson(scratch), *b->field);
        }
    for (const auto& e : tree.PropertyTrees())
        if (const JsonBoundField* b = d.FieldForKey(e.key))
            b->field->Access().ReadTree(base + b->subobject, *e.tree, *b->field);
}

void TreeOpen(JsonSerializationArgs& a, bool array) { a.tree->Open(array); }
void TreeClose(JsonSerializationArgs& a) { a.tree->Close(); }
void TreeKey(JsonSerializationArgs& a, std::string_view key) { a.tree->Key(key); }

// Takes the scalar's text from a.scratch, which the caller must have filled. A moved-from string
// has unspecified contents, so clearing it leaves scratch empty for the next scalar.
void TreeScalar(JsonSerializationArgs& a, JsonObjectType type) {
    std::string text = std::move(a.scratch);
    a.scratch.clear();
    // Dates, time spans and non-finite numbers are written quoted; the tree holds them as strings.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        // Only the outer quotes go: "\"NaN\"" with its 5 characters becomes the 3 of NaN.
        text = text.substr(1, text.size() - 2);
        type = JsonObjectType::String;
    }
    a.tree->Scalar(std::move(text), type);
}

// The tree holds the text itself, so unlike AppendString nothing is quoted or escaped here.
void TreeString(JsonSerializationArgs& a, std::string_view text) {
    a.tree->Scalar(std::string(text), JsonObjectType::String);
}

void TreeSubtree(JsonSerializationArgs& a, const PropertyTree& tree) { a.tree->Subtree(tree); }

}  // namespace detail

// Needs an open level. Arrays number their elements from the level's own counter; elsewhere the
// pending key is moved out, so each member needs a new key set before its value.
std::string JsonTreeWriter::NextKey() {
    Level& level = open_.back();
    if (level.tree->HasSequentialLayout()) return std::to_string(level.next++);
    return std::move(key_);
}

void JsonTreeWriter::Open(bool array) {
    auto tree = std::make_shared<PropertyTree>(array);
    if (open_.empty()) {
        if (root_) throw ArgumentException("The tree already has its root value");
        root_ = tree;
    } else {
        // The parent gets the tree before it is filled; both share the one object, so later values
        // show up there too. This must come before the push, since NextKey looks at the top level,
        // which is still the parent.
        open_.back().tree->AddPropertyTree(NextKey(), tree);
    }
    open_.push_back({std::move(tree)});
}

// Each call must match an earlier Open. The finished tree lives on in its parent or in root_.
void JsonTreeWriter::Close() { open_.pop_back(); }

void JsonTreeWriter::Scalar(std::string text, JsonObjectType type) {
    // With no level open there is nothing to hang a property on, as a tree's root must be an
    // object or an array.
    if (open_.empty())
        throw ArgumentException("A value written as a JSON scalar (" + text + ") makes no property tree");
    const std::string key = NextKey();
    open_.back().tree->AddProperty(key, std::make_shared<JsonProperty>(std::move(text), type));
}

// Stores the clone, not the caller's tree. As the root it opens no level, so the run is complete
// with it and a further value throws.
void JsonTreeWriter::Subtree(const PropertyTree& tree) {
    std::shared_ptr<PropertyTree> copy = tree.Clone();
    if (open_.empty()) {
        if (root_) throw ArgumentException("The tree already has its root value");
        root_ = std::move(copy);
        return;
    }
    open_.back().tree->AddPropertyTree(NextKey(), std::move(copy));
}

// Null when nothing has been written.
std::shared_ptr<PropertyTree> JsonTreeWriter::Result() { return root_; }

namespace Json {

std::shared_ptr<PropertyTree> ParseForDeserialization(std::string_view text) {
    detail::ClearLastReadErrorLines();  // a text that yields no tree reads nothing
    auto tree = GetPropertyTreeFromJson(text);
    // Called outside a ReadErrorScope this line is logged but not counted, so LastReadErrorLines
    // then stays at 0.
    if (!tree) detail::LogError("Can't deserialize as object");
    return tree;
}

std::size_t LastReadErrorLines() { return detail::LastReadErrorLines(); }

// The shared_ptr overload of DeserializeFromPropertyTree returns nullptr after this call, so it
// does not depend on Throw leaving by an exception.
void ThrowNullTree() {
    foundation::Exceptions::Throw(ArgumentNullException("Property tree cannot be null", std::string("propertyTree")));
}

}  // namespace Json

}  // namespace velmora::serialization
