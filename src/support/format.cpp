#include "support/format.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "support/errors.h"
#include "support/utf.h"

namespace velmora {

namespace {

[[noreturn]] void BadFormat() { throw FormatException("Input string was not in a correct format."); }
[[noreturn]] void BadSpecifier() { throw FormatException("Format specifier was invalid."); }

// Decimal digits in place (no allocation): at most 20 digits of an integer,
// 17 of a double, and one more from rounding up.
class Digits {
public:
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    char& operator[](std::size_t i) { return d_[i]; }
    char operator[](std::size_t i) const { return d_[i]; }
    char back() const { return d_[n_ - 1]; }
    void push_back(char c) {
        if (n_ < kCapacity) d_[n_++] = c;
    }
    void pop_back() { --n_; }
    void clear() { n_ = 0; }
    void resize(std::size_t n) { n_ = std::min(n, n_); }
    void assign(const char* b, const char* e) {
        n_ = 0;
        while (b != e) push_back(*b++);
    }
    void erase_front(std::size_t k) {
        std::memmove(d_, d_ + k, n_ - k);
        n_ -= k;
    }
    void push_front(char c) {
        if (n_ == kCapacity) --n_;
        std::memmove(d_ + 1, d_, n_);
        d_[0] = c;
        ++n_;
    }

private:
    static constexpr std::size_t kCapacity = 40;
    char d_[kCapacity];
    std::size_t n_ = 0;
};

// A decimal number: value = 0.digits * 10^exp, digits without leading or
// trailing zeros (empty for zero).
struct Decimal {
    bool negative = false;
    Digits digits;
    int exp = 0;
    bool IsZero() const { return digits.empty(); }
};

void Trim(Decimal& d) {
    std::size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
    d.digits.erase_front(lead);
    d.exp -= static_cast<int>(lead);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exp = 0;
}

Decimal FromUnsigned(unsigned long long v, bool negative) {
    Decimal d;
    d.negative = negative;
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    d.digits.assign(buf, r.ptr);
    d.exp = static_cast<int>(d.digits.size());
    Trim(d);
    return d;
}

// Digits of a finite double: `precision` significant digits, or the
// shortest text that reads back to the same value when precision is 0.
Decimal FromDouble(double v, int precision) {
    Decimal d;
    d.negative = std::signbit(v);
    char buf[64];
    auto r = precision > 0 ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, precision - 1)
                           : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    d.exp = exponent + 1;
    Trim(d);
    return d;
}

// Rounds half away from zero to `keep` leading digits.
void RoundDigits(Decimal& d, int keep) {
    if (keep < 0) {
        d.digits.clear();
        Trim(d);
        return;
    }
    if (static_cast<std::size_t>(keep) >= d.digits.size()) return;
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            d.digits.push_front('1');
            ++d.exp;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    Trim(d);
}
void RoundFraction(Decimal& d, int fractionDigits) { RoundDigits(d, d.exp + fractionDigits); }

char DigitAt(const Decimal& d, int i) {  // i-th digit after the point of 0.digits
    return i >= 0 && static_cast<std::size_t>(i) < d.digits.size() ? d.digits[static_cast<std::size_t>(i)] : '0';
}

// Digits with a ',' between groups of three.
std::string Grouped(const std::string& digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Integer part with optional groups of three, then `fraction` digits.
void AppendFixed(std::string& out, const Decimal& d, int fraction, bool groups) {
    if (d.exp <= 0) out.push_back('0');
    for (int i = 0; i < d.exp; ++i) {
        if (groups && i > 0 && (d.exp - i) % 3 == 0) out.push_back(',');
        out.push_back(DigitAt(d, i));
    }
    if (fraction > 0) {
        out.push_back('.');
        for (int i = 0; i < fraction; ++i) out.push_back(DigitAt(d, d.exp + i));
    }
}

void AppendExponent(std::string& out, int exponent, char e, int minDigits, bool plus) {
    out.push_back(e);
    if (exponent < 0)
        out.push_back('-');
    else if (plus)
        out.push_back('+');
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

void AppendScientific(std::string& out, const Decimal& d, int fraction, char e, int minExp, bool trimZeros) {
    out.push_back(DigitAt(d, 0));
    int shown = fraction;
    if (trimZeros) shown = std::max(0, static_cast<int>(d.digits.size()) - 1);
    if (shown > 0) {
        out.push_back('.');
        for (int i = 1; i <= shown; ++i) out.push_back(DigitAt(d, i));
    }
    AppendExponent(out, d.IsZero() ? 0 : d.exp - 1, e, minExp, true);
}

// "G": fixed unless the exponent is -5 or below, or reaches `threshold`.
void AppendGeneral(std::string& out, const Decimal& d, int threshold, char e) {
    const int exponent = d.IsZero() ? 0 : d.exp - 1;
    if (exponent > -5 && exponent < threshold) {
        AppendFixed(out, d, std::max(0, static_cast<int>(d.digits.size()) - d.exp), false);
    } else {
        AppendScientific(out, d, 0, e, 2, true);
    }
}

struct Standard {
    char kind = 0;  // upper or lower case letter
    int precision = -1;
};

bool ParseStandard(std::string_view specifier, Standard& s) {
    if (specifier.empty()) return false;
    const char c = specifier[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    if (specifier.size() > 1) {
        int p = 0;
        for (char ch : specifier.substr(1)) {
            if (ch < '0' || ch > '9') return false;
            p = p * 10 + (ch - '0');
            if (p > 999999999) return false;
        }
        s.precision = p;
    }
    s.kind = c;
    return true;
}

// Custom numeric formats: 0 # . , % ‰ 'literal' "literal" \x and ; sections.
void AppendCustom(std::string& out, Decimal d, std::string_view specifier) {
    // Pick the section: positive;negative;zero.
    std::string_view sections[3];
    int count = 0;
    {
        std::size_t start = 0;
        char quote = 0;
        for (std::size_t i = 0; i <= specifier.size(); ++i) {
            const char c = i < specifier.size() ? specifier[i] : ';';
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
                continue;
            }
            if (c == ';' || i == specifier.size()) {
                if (count < 3) sections[count++] = specifier.substr(start, i - start);
                start = i + 1;
            }
        }
    }
    std::string_view section = sections[0];
    bool useSign = true;
    if (d.negative && count >= 2 && !sections[1].empty()) {
        section = sections[1];
        useSign = false;
    }

    // Scan the section: digit placeholders, point, grouping, scaling, percent.
    int intDigits = 0, minInt = 0, fracDigits = 0, minFrac = 0, scale = 0;
    bool point = false, groups = false;
    int firstZero = -1;
    {
        int pendingCommas = 0;
        char quote = 0;
        for (std::size_t i = 0; i < section.size(); ++i) {
            const char c = section[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            switch (c) {
                case '\'':
                case '"': quote = c; break;
                case '\\': ++i; break;
                case '0':
                case '#':
                    if (pendingCommas) {
                        groups = true;
                        pendingCommas = 0;
                    }
                    if (point) {
                        ++fracDigits;
                        if (c == '0') minFrac = fracDigits;
                    } else {
                        if (c == '0' && firstZero < 0) firstZero = intDigits;
                        ++intDigits;
                    }
                    break;
                case '.':
                    if (!point) {
                        scale -= 3 * pendingCommas;
                        pendingCommas = 0;
                        point = true;
                    }
                    break;
                case ',':
                    if (!point && intDigits > 0) ++pendingCommas;
                    break;
                case '%': scale += 2; break;
                default: break;
            }
        }
        if (!point) scale -= 3 * pendingCommas;
        minInt = firstZero < 0 ? 0 : intDigits - firstZero;
    }
    if (!d.IsZero()) d.exp += scale;
    RoundFraction(d, fracDigits);
    if (d.IsZero() && count >= 3 && !sections[2].empty()) {
        section = sections[2];
        // The zero section formats a plain zero with its own placeholders.
        Decimal zero;
        AppendCustom(out, zero, section);
        return;
    }
    if (d.negative && useSign && !d.IsZero()) out.push_back('-');

    // Integer digits, most significant first, with the extra leading digits
    // going to the first placeholder.
    std::string intText;
    for (int i = 0; i < d.exp; ++i) intText.push_back(DigitAt(d, i));
    if (static_cast<int>(intText.size()) < minInt) intText.insert(0, static_cast<std::size_t>(minInt) - intText.size(), '0');
    if (groups) intText = Grouped(intText);
    std::string fracText;
    for (int i = 0; i < fracDigits; ++i) fracText.push_back(DigitAt(d, d.exp + i));
    while (static_cast<int>(fracText.size()) > minFrac && !fracText.empty() && fracText.back() == '0') fracText.pop_back();

    bool intDone = false, inFraction = false;
    char quote = 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out.push_back(c);
            continue;
        }
        switch (c) {
            case '\'':
            case '"': quote = c; break;
            case '\\':
                if (i + 1 < section.size()) out.push_back(section[++i]);
                break;
            case '0':
            case '#':
                if (!inFraction && !intDone) {
                    out += intText;
                    intDone = true;
                }
                break;
            case ',': break;
            case '.':
                if (!inFraction) {
                    if (!intDone) {
                        out += intText;
                        intDone = true;
                    }
                    if (!fracText.empty()) {
                        out.push_back('.');
                        out += fracText;
                    }
                    inFraction = true;
                }
                break;
            default: out.push_back(c); break;
        }
    }
}

void AppendDecimal(std::string& out, Decimal d, std::string_view specifier, bool isInteger, int defaultG) {
    Standard s;
    if (!ParseStandard(specifier, s)) {
        if (specifier.empty()) {
            s.kind = 'G';
        } else {
            AppendCustom(out, std::move(d), specifier);
            return;
        }
    }
    const char upper = static_cast<char>(s.kind & ~0x20);
    const bool lower = s.kind != upper;
    const auto sign = [&](const Decimal& x) {
        if (x.negative && !x.IsZero()) out.push_back('-');
    };
    switch (upper) {
        case 'D': {
            if (!isInteger) BadSpecifier();
            sign(d);
            std::string digits;
            for (int i = 0; i < d.exp; ++i) digits.push_back(DigitAt(d, i));
            if (digits.empty()) digits = "0";
            if (s.precision > static_cast<int>(digits.size()))
                out.append(static_cast<std::size_t>(s.precision) - digits.size(), '0');
            out += digits;
            return;
        }
        case 'F':
        case 'N': {
            const int p = s.precision < 0 ? 2 : s.precision;
            RoundFraction(d, p);
            sign(d);
            AppendFixed(out, d, p, upper == 'N');
            return;
        }
        case 'P': {
            const int p = s.precision < 0 ? 2 : s.precision;
            if (!d.IsZero()) d.exp += 2;
            RoundFraction(d, p);
            sign(d);
            AppendFixed(out, d, p, true);
            out += " %";
            return;
        }
        case 'C': {
            const int p = s.precision < 0 ? 2 : s.precision;
            RoundFraction(d, p);
            const bool neg = d.negative && !d.IsZero();
            if (neg) out.push_back('(');
            out += "\xC2\xA4";  // the invariant currency sign
            AppendFixed(out, d, p, true);
            if (neg) out.push_back(')');
            return;
        }
        case 'E': {
            const int p = s.precision < 0 ? 6 : s.precision;
            RoundDigits(d, p + 1);
            sign(d);
            AppendScientific(out, d, p, lower ? 'e' : 'E', 3, false);
            return;
        }
        case 'G':
        case 'R': {
            int threshold = defaultG;
            if (upper == 'G' && s.precision > 0) {
                RoundDigits(d, s.precision);
                threshold = s.precision;
            } else if (isInteger) {
                threshold = 1 << 30;
            }
            sign(d);
            AppendGeneral(out, d, threshold, lower ? 'e' : 'E');
            return;
        }
        default: BadSpecifier();
    }
}

void AppendHex(std::string& out, unsigned long long bits, int precision, bool lower) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
    if (precision > static_cast<int>(digits.size())) out.append(static_cast<std::size_t>(precision) - digits.size(), '0');
    for (char c : digits) out.push_back(lower ? c : static_cast<char>(c >= 'a' ? c - 32 : c));
}

unsigned long long MaskBits(unsigned long long v, int bytes) {
    return bytes >= 8 ? v : (v & ((1ULL << (bytes * 8)) - 1));
}

// Plain decimal text of an integer without a format: the common case.
bool AppendPlainInteger(std::string& out, long long v, std::string_view specifier) {
    if (!specifier.empty() && !(specifier.size() == 1 && (specifier[0] == 'G' || specifier[0] == 'g' || specifier[0] == 'D' || specifier[0] == 'd')))
        return false;
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
    return true;
}

}  // namespace

namespace format_detail {

void AppendSigned(std::string& out, long long v, std::string_view specifier, int bytes) {
    if (AppendPlainInteger(out, v, specifier)) return;
    if (!specifier.empty() && (specifier[0] == 'X' || specifier[0] == 'x')) {
        Standard s;
        if (!ParseStandard(specifier, s)) BadSpecifier();
        AppendHex(out, MaskBits(static_cast<unsigned long long>(v), bytes), s.precision, specifier[0] == 'x');
        return;
    }
    const bool negative = v < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    AppendDecimal(out, FromUnsigned(magnitude, negative), specifier, true, 0);
}

void AppendUnsigned(std::string& out, unsigned long long v, std::string_view specifier, int bytes) {
    if (specifier.empty() || (specifier.size() == 1 && (specifier[0] == 'G' || specifier[0] == 'g' || specifier[0] == 'D' || specifier[0] == 'd'))) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        return;
    }
    if (specifier[0] == 'X' || specifier[0] == 'x') {
        Standard s;
        if (!ParseStandard(specifier, s)) BadSpecifier();
        AppendHex(out, MaskBits(v, bytes), s.precision, specifier[0] == 'x');
        return;
    }
    AppendDecimal(out, FromUnsigned(v, false), specifier, true, 0);
}

void AppendDouble(std::string& out, double v, std::string_view specifier, bool isFloat) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return;
    }
    const int threshold = isFloat ? 7 : 15;
    Standard s;
    const bool standard = ParseStandard(specifier, s);
    if (standard && (s.kind == 'X' || s.kind == 'x' || s.kind == 'D' || s.kind == 'd')) BadSpecifier();
    int digits = 0;  // shortest round trip
    if (!specifier.empty() && !standard) {
        digits = threshold;  // custom formats show at most this many digits
    } else if (standard) {
        const char upper = static_cast<char>(s.kind & ~0x20);
        if (upper == 'F' || upper == 'N' || upper == 'P' || upper == 'C' || upper == 'E' ||
            (upper == 'G' && s.precision > 0))
            digits = 17;
    }
    Decimal d;
    if (isFloat && digits == 0) {
        // Shortest text of the float itself, not of its widened double.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<float>(v)), std::chars_format::scientific);
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        d = FromDouble(back, 0);
        d.negative = std::signbit(v);
        if (d.IsZero()) d.exp = 0;
    } else {
        d = FromDouble(v, digits);
    }
    if (specifier.empty() && d.IsZero() && d.negative) {
        out += "-0";
        return;
    }
    AppendDecimal(out, std::move(d), specifier, false, threshold);
}

void AppendPointer(std::string& out, const void* p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    out += buf;
}

void AppendUtf16(std::string& out, std::u16string_view s) { out += utf::Utf16ToUtf8(s).text; }
void AppendCodePoint(std::string& out, char32_t c) { utf::AppendUtf8(out, c); }

}  // namespace format_detail

void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy the literal run up to the next brace.
        std::size_t next = format.find_first_of("{}", i);
        if (next == std::string_view::npos) {
            out.append(format.substr(i));
            return;
        }
        out.append(format.substr(i, next - i));
        i = next;
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            BadFormat();
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        ++i;  // past '{'
        // Index.
        if (i >= n || format[i] < '0' || format[i] > '9') BadFormat();
        std::size_t index = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + static_cast<std::size_t>(format[i] - '0');
            if (index >= 1000000) BadFormat();
            ++i;
        }
        while (i < n && format[i] == ' ') ++i;
        // Alignment.
        bool left = false;
        std::size_t width = 0;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ') ++i;
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || format[i] < '0' || format[i] > '9') BadFormat();
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + static_cast<std::size_t>(format[i] - '0');
                if (width >= 1000000) BadFormat();
                ++i;
            }
            while (i < n && format[i] == ' ') ++i;
        }
        // Format string, up to the closing brace.
        std::string_view specifier;
        if (i < n && format[i] == ':') {
            const std::size_t start = ++i;
            while (i < n && format[i] != '}') {
                if (format[i] == '{') BadFormat();
                ++i;
            }
            specifier = format.substr(start, i - start);
        }
        if (i >= n || format[i] != '}') BadFormat();
        ++i;
        if (index >= args.size())
            throw FormatException(
                "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
        const std::size_t start = out.size();
        args[index].AppendTo(out, specifier);
        if (width > 0) {
            const std::size_t len = utf::CodePointCount(std::string_view(out).substr(start));
            if (len < width) {
                if (left)
                    out.append(width - len, ' ');
                else
                    out.insert(start, width - len, ' ');
            }
        }
    }
}

}  // namespace velmora
