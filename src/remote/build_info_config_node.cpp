#include <velmora/remote/build_info_config_node.h>

#include <charconv>
#include <cstdio>

#include <velmora/support/format.h>

namespace velmora::remote {

namespace {

using namespace std::chrono;

// Reads 1..maxDigits digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int& out) {
    // The cap on digits makes an overlong number fail at the next separator: in "20245-01-01" the
    // year reads as 2024 and Expect then meets 5 instead of the dash.
    std::size_t end = pos;
    while (end < text.size() && end - pos < static_cast<std::size_t>(maxDigits) && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end - pos < static_cast<std::size_t>(minDigits)) return false;
    std::from_chars(text.data() + pos, text.data() + end, out);
    pos = end;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<BuildTimestamp> Make(int y, int mo, int d, int h, int mi, int s) {
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the calendar lacks, such as 2023-02-29. Negative values need no check, as
    // ReadNumber takes digits only.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return sys_days(date) + hours(h) + minutes(mi) + seconds(s);
}

}  // namespace

BuildTimestamp MinBuildDateTime() { return sys_days(year{1} / 1 / 1); }

std::string FormatInvariantDateTime(BuildTimestamp value) {
    const auto dayPoint = floor<days>(value);
    const year_month_day date(dayPoint);
    const hh_mm_ss time(value - dayPoint);
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d %02d:%02d:%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<BuildTimestamp> ParseInvariantDateTime(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::size_t pos = 0;
    // A slash anywhere in the text selects the month-first form.
    if (text.find('/') != std::string_view::npos) {
        if (!ReadNumber(text, pos, 1, 2, mo) || !Expect(text, pos, '/') || !ReadNumber(text, pos, 1, 2, d) ||
            !Expect(text, pos, '/') || !ReadNumber(text, pos, 4, 4, y))
            return std::nullopt;
    } else {
        if (!ReadNumber(text, pos, 4, 4, y) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, 2, mo) ||
            !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, 2, d))
            return std::nullopt;
    }
    // A date alone means midnight. Once anything follows it, the full time is required and nothing
    // may come after that, so "2024-05-01T" is refused.
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
        ++pos;
        if (!ReadNumber(text, pos, 1, 2, h) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, 2, mi) ||
            !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, 2, s) || pos != text.size())
            return std::nullopt;
    }
    return Make(y, mo, d, h, mi, s);
}

BuildTimestamp BuildInfoConfigNode::DateTime() const {
    return ParseInvariantDateTime(dateTimeText).value_or(MinBuildDateTime());
}

void BuildInfoConfigNode::UpdateBuildInfo(const std::string& productName, const std::string& buildVersion,
                                          std::int32_t buildNumber, const std::string& buildDate,
                                          BuildTimestamp buildDateTime) {
    version = buildVersion;
    build = buildNumber;
    dateTimeText = FormatInvariantDateTime(buildDateTime);
    infoString = productName + " (" + buildVersion + " build:" + std::to_string(buildNumber) + " (" + buildDate + "))";
}

}  // namespace velmora::remote
