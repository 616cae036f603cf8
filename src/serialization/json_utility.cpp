/*
 * Checks text against the JSON number grammar and re-indents compact JSON, both in a single
 * forward scan without building a tree. The two functions are independent and keep no state
 * between calls. The printer does not validate its input; it only tracks nesting depth and whether
 * it is inside a string.
 */
#include <velmora/serialization/json_utility.h>

namespace velmora::serialization {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool JsonUtility::IsValidJsonNumber(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    if (s[i] == '0') {
        // A leading zero must stand alone: for "01" the scan stops at index 1 and the final length
        // comparison fails.
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && IsDigit(s[i])) ++i;
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        ++i;
        if (i >= n || !IsDigit(s[i])) return false;
        while (i < n && IsDigit(s[i])) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= n || !IsDigit(s[i])) return false;
        while (i < n && IsDigit(s[i])) ++i;
    }
    return i == n;
}

std::string JsonUtility::PrettyPrintJson(std::string_view json) {
    std::string out;
    out.reserve(json.size() + json.size() / 2);
    int indent = 0;
    bool inString = false;
    auto newLine = [&] {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
    };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            // A quote is escaped only after an odd run of backslashes; two backslashes before it
            // are one escaped backslash, so the string ends there.
            std::size_t slashes = 0;
            while (slashes < i && json[i - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) inString = !inString;
            out.push_back(c);
            continue;
        }
        if (inString) {
            out.push_back(c);
            continue;
        }
        switch (c) {
            case '{':
            case '[':
                out.push_back(c);
                ++indent;
                newLine();
                break;
            case '}':
            case ']':
                // Lowered before the line break so that the closer aligns with its opener's line.
                // An empty object still gets a line containing one tab between its braces.
                --indent;
                newLine();
                out.push_back(c);
                break;
            case ',':
                out.push_back(c);
                newLine();
                break;
            case ':': out.append(": "); break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace velmora::serialization
