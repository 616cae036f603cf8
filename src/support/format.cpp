#include <velmora/support/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <velmora/support/errors.h>
#include <velmora/support/utf.h>

namespace velmora {

namespace {

[[noreturn]] void BadFormat() { throw FormatException("Input string was not in a correct format."); }
[[noreturn]] void BadSpecifier() { throw FormatException("Format specifier was invalid."); }

// A decimal number: value = 0.d1d2d3... * 10^scale. Digits carry no leading
// or trailing zeros; zero has none (and scale 0). A double never needs more
// than 767 significant digits, plus three looked at for rounding.
struct Number {
    static constexpr int kCapacity = 800;
    bool negative = false;
    bool floating = false;  // floating values keep the sign of a zero
    // Place of the decimal point relative to the first digit: 123.45 is held as 12345 with scale
    // 3, and 0.05 as 5 with scale -1.
    int scale = 0;
    int count = 0;
    // Left uninitialised, so entries from count onwards must not be read directly.
    char digits[kCapacity];

    bool IsZero() const { return count == 0; }
    // Positions outside the stored digits read as '0'. This restores stripped zeros (1200 is
    // stored as 12 with scale 4) and lets rounding code probe past the end.
    char At(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }
    void StripZeros() {
        while (count > 0 && digits[count - 1] == '0') --count;
        if (count == 0) scale = 0;
    }
};

// The digits of plain decimal text [b, e), with an optional '.'.
void Load(Number& n, const char* b, const char* e) {
    n.count = 0;
    int intDigits = 0, leadingZeros = 0;
    bool seenPoint = false;
    for (; b != e; ++b) {
        const char c = *b;
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenPoint) ++intDigits;
        // Digits beyond the capacity are dropped, but integer ones were already counted above, so
        // the magnitude stays right.
        if (n.count == 0 && c == '0')
            ++leadingZeros;
        else if (n.count < Number::kCapacity)
            n.digits[n.count++] = c;
    }
    // leadingZeros covers zeros on both sides of the point, so the scale can go below zero: 0.05
    // gives 1 - 2 = -1.
    n.scale = intDigits - leadingZeros;
    n.StripZeros();
}

// "d.ddde+XX" from std::to_chars in scientific form.
void LoadScientific(Number& n, const char* b, const char* e) {
    const char* x = std::find(b, e, 'e');
    int exponent = 0;
    const char* p = x + 1;
    // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    if (p < e && *p == '+') ++p;
    std::from_chars(p, e, exponent);
    Load(n, b, x);
    if (!n.IsZero()) n.scale = n.scale + exponent;
}

// Keeps `keep` leading digits, adding one to the last when `up`.
void Cut(Number& n, int keep, bool up) {
    // The cut falls before the first digit and nothing remains. keep == 0 with `up` is let
    // through, because 0.7 cut to no decimals must become 1.
    if (keep < 0 || (keep == 0 && !up)) {
        n.count = 0;
        n.scale = 0;
        return;
    }
    if (keep >= n.count) return;
    n.count = keep;
    if (up) {
        // A carry turns trailing nines into zeros, which are not stored, so they are dropped and
        // the digit before them is raised: 1299 kept to three digits becomes 13 with scale 4,
        // which is 1300.
        int i = keep - 1;
        while (i >= 0 && n.digits[i] == '9') --i;
        // The kept digits were all nines, or none were kept. The carry becomes a single 1 one
        // place higher: 9.99 kept to two digits goes from scale 1 to digit 1 with scale 2, which
        // is 10.
        if (i < 0) {
            n.digits[0] = '1';
            n.count = 1;
            ++n.scale;
            return;
        }
        ++n.digits[i];
        n.count = i + 1;
    }
    n.StripZeros();
}

// Rounds half away from zero on the digits held.
void RoundNumber(Number& n, int pos) { Cut(n, pos, pos >= 0 && pos < n.count && n.digits[pos] >= '5'); }

void FromUnsigned(Number& n, unsigned long long v, bool negative) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    n.negative = negative;
    n.floating = false;
    Load(n, buf, r.ptr);
}

// The shortest digits that read back to the same value.
void ShortestDigits(Number& n, double v, bool isFloat) {
    char buf[40];
    const auto r = isFloat ? std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<float>(v)),
                                           std::chars_format::scientific)
                           : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    n.negative = std::signbit(v);
    n.floating = true;
    LoadScientific(n, buf, r.ptr);
}

// Digits of the exact binary value of |v|, rounded half away from zero to
// `count` significant digits, or to `count` digits after the point.
// std::to_chars rounds exact ties to even, so it is asked for three more
// digits than kept; only when those read "500" and the text is not exact is
// the exact expansion written out.
void ExactDigits(Number& n, double v, int count, bool significant) {
    n.negative = std::signbit(v);
    n.floating = true;
    n.count = 0;
    n.scale = 0;
    const double a = std::fabs(v);
    // The bit count below needs a set bit in m, which zero does not have.
    if (a == 0) return;
    // a = m * 2^e with m odd: the exact value ends -e digits after the point.
    const auto bits = std::bit_cast<std::uint64_t>(a);
    int be = static_cast<int>(bits >> 52);
    std::uint64_t m = bits & ((1ULL << 52) - 1);
    // Subnormals share the exponent of the smallest normal number and lack the implied leading
    // bit, which other values get added here.
    if (be == 0)
        be = 1;
    else
        m |= 1ULL << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. Counting the trailing zero bits
    // into e makes m odd, and 2^-k has exactly k decimals: 0.375 is 3 * 2^-3 and ends after three
    // digits.
    const int e = be - 1075 + std::countr_zero(m);
    const int exactFraction = e < 0 ? -e : 0;
    constexpr int kExtra = 3;
    constexpr int kMaxSignificant = 767;  // every double is exact with this many
    char buf[1500];
    if (!significant) {
        // Asking for exactFraction digits instead of count keeps a huge precision from outgrowing
        // buf; AppendFixed adds the missing zeros later.
        if (count >= exactFraction) {  // nothing to round
            const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, exactFraction);
            Load(n, buf, r.ptr);
            return;
        }
        // When the cap applies the text is exact and its digits decide alone: 2.5 to no decimals
        // asks for one digit, sees the 5 and gives 3, where to_chars asked for none would give 2.
        int request = std::min(count + kExtra, exactFraction);
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, request);
        Load(n, buf, r.ptr);
        // Digits to keep, counted from the first significant one. For 0.0004 with three decimals
        // this is -3 + 3 = 0, and since the digit there is 4 the value becomes zero.
        int keep = n.scale + count;
        bool up = n.At(keep) >= '5';
        // A shown 500 may itself have been rounded up from below the half. 2.675 is stored as
        // 2.67499999..., so two decimals first show 2.67500; the exact text has a 4 after 2.67,
        // and the result is 2.67.
        if (request < exactFraction && n.At(keep) == '5' && n.At(keep + 1) == '0' && n.At(keep + 2) == '0') {
            r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, exactFraction);
            Load(n, buf, r.ptr);
            keep = n.scale + count;
            up = n.At(keep) >= '5';
        }
        if (keep < 0) up = false;
        Cut(n, keep, up);
        return;
    }
    // The cap keeps the text within buf and the digits within Number for large precisions. One
    // digit stands before the point, hence request - 1 below.
    const int request = std::min(count + kExtra, kMaxSignificant);
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, request - 1);
    LoadScientific(n, buf, r.ptr);
    const int shownLowest = n.scale - request;  // power of ten of the last digit shown
    // The text is exact when its last digit lies at or below the value's own last digit: 10^e with
    // a fraction, the units for an integer. 2.5 to one digit shows 2.500, so shownLowest is 1 - 4
    // = -3, below e = -1.
    const bool exact = request == kMaxSignificant || (e < 0 ? shownLowest <= e : shownLowest <= 0);
    bool up = n.At(count) >= '5';
    if (!exact && n.At(count) == '5' && n.At(count + 1) == '0' && n.At(count + 2) == '0') {
        r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, kMaxSignificant - 1);
        LoadScientific(n, buf, r.ptr);
        up = n.At(count) >= '5';
    }
    Cut(n, count, up);
}

// minDigits is a minimum, filled with leading zeros: exponent 5 with minDigits 2 and `plus` gives
// E+05. A minus is written whatever `plus` says.
void AppendExponent(std::string& out, int exponent, char e, int minDigits, bool plus) {
    out.push_back(e);
    if (exponent < 0)
        out.push_back('-');
    else if (plus)
        out.push_back('+');
    char buf[12];
    const auto r = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    const int len = static_cast<int>(r.ptr - buf);
    if (len < minDigits) out.append(static_cast<std::size_t>(minDigits - len), '0');
    out.append(buf, r.ptr);
}

// Integer part (groups of three when `groups`), then `fraction` digits.
void AppendFixed(std::string& out, const Number& n, int fraction, bool groups) {
    // A positive scale is also the number of integer digits; with zero or less the value is below
    // one and gets a single 0.
    if (n.scale > 0) {
        for (int i = 0; i < n.scale; ++i) {
            // A comma goes before a digit when a multiple of three digits remain, this one
            // included: in 1234567 at i = 1 (six left) and i = 4 (three left).
            if (groups && i > 0 && (n.scale - i) % 3 == 0) out.push_back(',');
            out.push_back(n.At(i));
        }
    } else {
        out.push_back('0');
    }
    if (fraction > 0) {
        out.push_back('.');
        // i counts decimals written and n.scale + i is the index of the matching digit. 0.05 with
        // three decimals has scale -1: one leading zero, then index 0 gives the 5, then one zero
        // of padding, so 0.050.
        int i = 0;
        // Zeros before the first digit, the digits, then zeros.
        const int lead = std::min(fraction, std::max(0, -n.scale));
        out.append(static_cast<std::size_t>(lead), '0');
        i = lead;
        for (; i < fraction && n.scale + i < n.count; ++i) out.push_back(n.At(n.scale + i));
        if (i < fraction) out.append(static_cast<std::size_t>(fraction - i), '0');
    }
}

// Expects n rounded to fraction + 1 digits, since further digits are dropped. Digits 125 with
// scale 3 and fraction 2 give 1.25E+002.
void AppendScientific(std::string& out, const Number& n, int fraction, char e) {
    out.push_back(n.IsZero() ? '0' : n.digits[0]);
    if (fraction > 0) {
        out.push_back('.');
        const int shown = std::min(fraction, std::max(0, n.count - 1));
        out.append(n.digits + 1, static_cast<std::size_t>(shown));
        if (shown < fraction) out.append(static_cast<std::size_t>(fraction - shown), '0');
    }
    // The scale has the point before the first digit and this form has it after, hence the - 1.
    // Zero has scale 0 and would otherwise show exponent -1.
    AppendExponent(out, n.IsZero() ? 0 : n.scale - 1, e, 3, true);
}

// "G": fixed unless the number has more than `maxDigits` integer digits or
// its exponent is below -4.
void AppendGeneral(std::string& out, const Number& n, int maxDigits, char e) {
    int digPos = n.scale;
    // The exponent is scale - 1: 0.0001 has scale -3 and stays fixed, 0.00001 has scale -4 and
    // prints as 1E-05.
    const bool scientific = digPos > maxDigits || digPos < -3;
    if (scientific) digPos = 1;
    int d = 0;
    if (digPos > 0) {
        for (; d < digPos; ++d) out.push_back(n.At(d));
    } else {
        out.push_back('0');
    }
    // The point is written when digits remain or zeros must come first: 0.05 has digPos -1, so one
    // zero goes between the point and the 5. Zero and whole numbers get no point.
    if (d < n.count || digPos < 0) {
        out.push_back('.');
        if (digPos < 0) out.append(static_cast<std::size_t>(-digPos), '0');
        out.append(n.digits + d, static_cast<std::size_t>(n.count - d));
    }
    if (scientific) AppendExponent(out, n.scale - 1, e, 2, true);
}

// A standard format: one letter, then at most nine digits of precision.
// False for a custom format; throws for ten or more digits.
bool ParseStandard(std::string_view specifier, char& kind, int& precision) {
    // -1 stands for no precision, which callers tell apart from an explicit 0: F gives two
    // decimals, F0 none. `kind` is not written when the result is false.
    precision = -1;
    if (specifier.empty()) return false;
    const char c = specifier[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    int p = 0;
    for (std::size_t i = 1; i < specifier.size(); ++i) {
        const char ch = specifier[i];
        if (ch < '0' || ch > '9') return false;
        // Tested before multiplying: below this bound p * 10 + 9 is at most 999999999, which fits
        // an int.
        if (p >= 100000000) BadSpecifier();
        p = p * 10 + (ch - '0');
    }
    if (specifier.size() > 1) precision = p;
    kind = c;
    return true;
}

// Start of section `section` (0 positive, 1 negative, 2 zero) of a custom
// format; 0 when the format has no such section or it is empty.
std::size_t FindSection(std::string_view f, int section) {
    if (section == 0) return 0;
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i++];
        // Quoted and escaped characters are stepped over, so a ';' among them does not end a
        // section. An unclosed quote runs to the end of the format.
        if (c == '\'' || c == '"') {
            while (i < f.size() && f[i++] != c) {
            }
        } else if (c == '\\') {
            if (i < f.size()) ++i;
        } else if (c == ';') {
            // In "0;(0);-" section 1 starts at index 2 and section 2 at index 6. In "0;;-" section
            // 1 is empty, so the first section stands in for it.
            if (--section != 0) continue;
            if (i < f.size() && f[i] != ';') return i;
            return 0;
        }
    }
    return 0;
}

constexpr std::string_view kPerMille = "\xE2\x80\xB0";

bool PerMilleAt(std::string_view f, std::size_t i) { return f.substr(i, kPerMille.size()) == kPerMille; }

// Custom numeric formats: 0 # . , % per-mille E0 E+0 E-0 'literal' "literal"
// \x and up to three sections (positive;negative;zero).
void AppendCustom(std::string& out, Number& n, std::string_view f) {
    int digitCount, decimalPos, firstDigit, lastDigit, thousandPos, thousandCount = 0, scaleAdjust;
    bool scientific, thousandSeps;
    std::size_t section = FindSection(f, n.IsZero() ? 2 : n.negative ? 1 : 0);
    for (;;) {
        digitCount = 0;
        decimalPos = -1;
        firstDigit = 0x7FFFFFFF;
        lastDigit = 0;
        scientific = false;
        thousandPos = -1;
        thousandSeps = false;
        scaleAdjust = 0;
        std::size_t i = section;
        while (i < f.size() && f[i] != ';') {
            const char c = f[i++];
            switch (c) {
                case '#': ++digitCount; break;
                case '0':
                    if (firstDigit == 0x7FFFFFFF) firstDigit = digitCount;
                    ++digitCount;
                    lastDigit = digitCount;
                    break;
                case '.':
                    if (decimalPos < 0) decimalPos = digitCount;
                    break;
                case ',':
                    if (digitCount > 0 && decimalPos < 0) {
                        if (thousandPos >= 0) {
                            if (thousandPos == digitCount) {
                                ++thousandCount;
                                break;
                            }
                            thousandSeps = true;
                        }
                        thousandPos = digitCount;
                        thousandCount = 1;
                    }
                    break;
                case '%': scaleAdjust += 2; break;
                case '\'':
                case '"':
                    while (i < f.size() && f[i++] != c) {
                    }
                    break;
                case '\\':
                    if (i < f.size()) ++i;
                    break;
                case 'E':
                case 'e':
                    if ((i < f.size() && f[i] == '0') ||
                        (i + 1 < f.size() && (f[i] == '+' || f[i] == '-') && f[i + 1] == '0')) {
                        while (++i < f.size() && f[i] == '0') {
                        }
                        scientific = true;
                    }
                    break;
                default:
                    if (PerMilleAt(f, i - 1)) {
                        scaleAdjust += 3;
                        i += kPerMille.size() - 1;
                    }
                    break;
            }
        }
        if (decimalPos < 0) decimalPos = digitCount;
        if (thousandPos >= 0) {
            if (thousandPos == decimalPos)
                scaleAdjust -= thousandCount * 3;
            else
                thousandSeps = true;
        }
        if (!n.IsZero()) {
            n.scale += scaleAdjust;
            RoundNumber(n, scientific ? digitCount : n.scale + digitCount - decimalPos);
            if (n.IsZero()) {
                // Rounded away entirely: the zero section, when there is one.
                const std::size_t zero = FindSection(f, 2);
                if (zero != section) {
                    section = zero;
                    continue;
                }
            }
        } else {
            n.scale = 0;
        }
        break;
    }

    firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
    lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
    int digPos, adjust;
    if (scientific) {
        digPos = decimalPos;
        adjust = 0;
    } else {
        digPos = std::max(n.scale, decimalPos);
        adjust = n.scale - decimalPos;
    }
    // Separators follow the digits at positions 4, 7, 10... counted from
    // the point, up to the number of integer digits written.
    const int groupedDigits = std::max(firstDigit, digPos + std::min(adjust, 0));
    const auto separatorAfter = [&](int pos) {
        return thousandSeps && pos > 1 && (pos - 1) % 3 == 0 && pos - 1 < groupedDigits;
    };

    if (n.negative && section == 0 && !n.IsZero()) out.push_back('-');
    bool decimalWritten = false;
    int cur = 0;
    std::size_t i = section;
    while (i < f.size() && f[i] != ';') {
        const char c = f[i++];
        if (adjust > 0 && (c == '#' || c == '0' || c == '.')) {
            while (adjust > 0) {
                out.push_back(cur < n.count ? n.digits[cur++] : '0');
                if (separatorAfter(digPos)) out.push_back(',');
                --digPos;
                --adjust;
            }
        }
        switch (c) {
            case '#':
            case '0': {
                char ch;
                if (adjust < 0) {
                    ++adjust;
                    ch = digPos <= firstDigit ? '0' : 0;
                } else {
                    ch = cur < n.count ? n.digits[cur++] : digPos > lastDigit ? '0' : 0;
                }
                if (ch) {
                    out.push_back(ch);
                    if (separatorAfter(digPos)) out.push_back(',');
                }
                --digPos;
                break;
            }
            case '.':
                if (digPos != 0 || decimalWritten) break;
                if (lastDigit < 0 || (decimalPos < digitCount && cur < n.count)) {
                    out.push_back('.');
                    decimalWritten = true;
                }
                break;
            case ',': break;
            case '\'':
            case '"':
                while (i < f.size() && f[i] != c) out.push_back(f[i++]);
                if (i < f.size()) ++i;
                break;
            case '\\':
                if (i < f.size()) {
                    // The whole character, also when it takes several bytes.
                    std::size_t len = 1;
                    const auto lead = static_cast<unsigned char>(f[i]);
                    if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                    len = std::min(len, f.size() - i);
                    out.append(f.substr(i, len));
                    i += len;
                }
                break;
            case 'E':
            case 'e': {
                bool plus = false;
                int zeros = 0;
                if (scientific) {
                    if (i < f.size() && f[i] == '0') {
                        ++zeros;
                    } else if (i + 1 < f.size() && f[i] == '+' && f[i + 1] == '0') {
                        plus = true;
                    } else if (i + 1 < f.size() && f[i] == '-' && f[i + 1] == '0') {
                    } else {
                        out.push_back(c);
                        break;
                    }
                    while (++i < f.size() && f[i] == '0') ++zeros;
                    zeros = std::min(zeros, 10);
                    AppendExponent(out, n.IsZero() ? 0 : n.scale - decimalPos, c, zeros, plus);
                    scientific = false;
                } else {
                    out.push_back(c);
                    if (i < f.size()) {
                        if (f[i] == '+' || f[i] == '-') out.push_back(f[i++]);
                        while (i < f.size() && f[i] == '0') out.push_back(f[i++]);
                    }
                }
                break;
            }
            default: out.push_back(c); break;
        }
    }
}

// A standard or custom format applied to the digits of an integer.
void AppendIntegerNumber(std::string& out, Number& n, std::string_view specifier) {
    char kind = 'G';
    int precision = -1;
    if (!specifier.empty() && !ParseStandard(specifier, kind, precision)) {
        AppendCustom(out, n, specifier);
        return;
    }
    // Clearing bit 0x20 makes an ASCII letter upper case; ParseStandard accepts no other kind of
    // character. The case given still picks the exponent letter.
    const char upper = static_cast<char>(kind & ~0x20);
    const bool lower = kind != upper;
    const auto sign = [&] {
        if (n.negative && !n.IsZero()) out.push_back('-');
    };
    switch (upper) {
        case 'D': {
            sign();
            const int digits = std::max(n.scale, 1);
            // The sign does not count towards the precision: -42 with D5 is -00042.
            if (precision > digits) out.append(static_cast<std::size_t>(precision - digits), '0');
            if (n.IsZero()) out.push_back('0');
            for (int i = 0; i < n.scale; ++i) out.push_back(n.At(i));
            return;
        }
        case 'F':
        case 'N': {
            const int p = precision < 0 ? 2 : precision;
            sign();
            AppendFixed(out, n, p, upper == 'N');
            return;
        }
        case 'P': {
            const int p = precision < 0 ? 2 : precision;
            // Adding 2 to the scale multiplies by 100. Zero has to keep scale 0.
            if (!n.IsZero()) n.scale += 2;
            sign();
            AppendFixed(out, n, p, true);
            out += " %";
            return;
        }
        case 'C': {
            const int p = precision < 0 ? 2 : precision;
            const bool neg = n.negative && !n.IsZero();
            if (neg) out.push_back('(');
            out += "\xC2\xA4";  // the invariant currency sign
            AppendFixed(out, n, p, true);
            if (neg) out.push_back(')');
            return;
        }
        case 'E': {
            const int p = precision < 0 ? 6 : precision;
            RoundNumber(n, p + 1);
            sign();
            AppendScientific(out, n, p, lower ? 'e' : 'E');
            return;
        }
        case 'G':
        case 'R': {
            // Without a precision the bound is far above the 20 digits of a 64-bit value, so
            // integers stay in plain digits. G3 turns 12345 into 123 with scale 5, which exceeds 3
            // and prints as 1.23E+04.
            int maxDigits = 1 << 30;
            if (precision > 0) {
                RoundNumber(n, precision);
                maxDigits = precision;
            }
            sign();
            AppendGeneral(out, n, maxDigits, lower ? 'e' : 'E');
            return;
        }
        default: BadSpecifier();
    }
}

// The precision is a minimum width: 255 with X4 is 00FF, and longer values are not cut.
void AppendHex(std::string& out, unsigned long long bits, int precision, bool lower) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    const int len = static_cast<int>(r.ptr - buf);
    if (precision > len) out.append(static_cast<std::size_t>(precision - len), '0');
    for (const char* p = buf; p != r.ptr; ++p) out.push_back(lower ? *p : static_cast<char>(*p >= 'a' ? *p - 32 : *p));
}

unsigned long long MaskBits(unsigned long long v, int bytes) {
    // Negative narrow values arrive sign-extended to 64 bits, and the mask cuts them back, so an
    // 8-bit -1 prints as FF. Eight bytes return early because a shift by 64 is undefined.
    return bytes >= 8 ? v : (v & ((1ULL << (bytes * 8)) - 1));
}

bool IsPlainInteger(std::string_view specifier) {
    return specifier.empty() || (specifier.size() == 1 && (specifier[0] == 'G' || specifier[0] == 'g' ||
                                                           specifier[0] == 'D' || specifier[0] == 'd'));
}

bool IsHex(std::string_view specifier) { return !specifier.empty() && (specifier[0] == 'X' || specifier[0] == 'x'); }

void AppendHexSpecifier(std::string& out, unsigned long long bits, std::string_view specifier) {
    char kind;
    int precision;
    if (!ParseStandard(specifier, kind, precision)) {
        // "x" followed by other text is a custom format.
        Number n;
        FromUnsigned(n, bits, false);
        AppendCustom(out, n, specifier);
        return;
    }
    AppendHex(out, bits, precision, kind == 'x');
}

// The formatted cases, apart from the plain one so that it keeps a small frame.
[[gnu::noinline]] void AppendSignedFormatted(std::string& out, long long v, std::string_view specifier, int bytes) {
    const bool negative = v < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(v)
                                                  : static_cast<unsigned long long>(v);
    if (IsHex(specifier)) {
        char kind;
        int precision;
        if (ParseStandard(specifier, kind, precision)) {
            AppendHex(out, MaskBits(static_cast<unsigned long long>(v), bytes), precision, kind == 'x');
            return;
        }
    }
    Number n;
    FromUnsigned(n, magnitude, negative);
    AppendIntegerNumber(out, n, specifier);
}

[[gnu::noinline]] void AppendUnsignedFormatted(std::string& out, unsigned long long v, std::string_view specifier,
                                               int bytes) {
    if (IsHex(specifier)) {
        AppendHexSpecifier(out, MaskBits(v, bytes), specifier);
        return;
    }
    Number n;
    FromUnsigned(n, v, false);
    AppendIntegerNumber(out, n, specifier);
}

// No format, "G", "R" (precision none): the shortest round trip.
bool IsPlainShortest(std::string_view specifier) {
    return specifier.empty() || (specifier.size() == 1 && (specifier[0] == 'G' || specifier[0] == 'g' ||
                                                           specifier[0] == 'R' || specifier[0] == 'r'));
}

// The shortest round trip of a value "G" writes in fixed notation, written by
// std::to_chars in its fixed form: from 1E-04 up to the integers a double
// (float) still holds exactly, the texts agree, since no shorter digits
// followed by zeros read back to such a value. False for other values.
template <class T>
bool AppendPlainFixed(std::string& out, T v) {
    constexpr T kExactIntegers = sizeof(T) == sizeof(float) ? T(16777216) : T(9007199254740992.0);
    const T a = std::fabs(v);
    if (!(a >= T(1e-4) && a < kExactIntegers)) return false;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    out.append(buf, r.ptr);
    return true;
}

}  // namespace

namespace format_detail {

void AppendSigned(std::string& out, long long v, std::string_view specifier, int bytes) {
    if (!IsPlainInteger(specifier)) return AppendSignedFormatted(out, v, specifier, bytes);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, unsigned long long v, std::string_view specifier, int bytes) {
    if (!IsPlainInteger(specifier)) return AppendUnsignedFormatted(out, v, specifier, bytes);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendDouble(std::string& out, double v, std::string_view specifier, bool isFloat) {
    if (IsPlainShortest(specifier) &&
        (isFloat ? AppendPlainFixed(out, static_cast<float>(v)) : AppendPlainFixed(out, v)))
        return;
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return;
    }
    Number n;
    // Shortest round trip: no format, "G", "G0", "R" (any precision).
    char kind = 'G';
    int precision = -1;
    if (!specifier.empty() && !ParseStandard(specifier, kind, precision)) {
        // Custom formats see 15 significant digits of a double, 7 of a float.
        ExactDigits(n, v, isFloat ? 7 : 15, true);
        AppendCustom(out, n, specifier);
        return;
    }
    const char upper = static_cast<char>(kind & ~0x20);
    const char e = kind == upper ? 'E' : 'e';
    const auto sign = [&] {
        if (n.negative) out.push_back('-');
    };
    switch (upper) {
        case 'G':
        case 'R':
            if (upper == 'G' && precision > 0) {
                ExactDigits(n, v, precision, true);
                sign();
                AppendGeneral(out, n, precision, e);
            } else {
                ShortestDigits(n, v, isFloat);
                sign();
                // Plain digits up to the digits a round trip may need.
                AppendGeneral(out, n, std::max(n.count, isFloat ? 9 : 17), e);
            }
            return;
        case 'F':
        case 'N': {
            const int p = precision < 0 ? 2 : precision;
            ExactDigits(n, v, p, false);
            sign();
            AppendFixed(out, n, p, upper == 'N');
            return;
        }
        case 'P': {
            const int p = precision < 0 ? 2 : precision;
            ExactDigits(n, v, p > 999999997 ? p : p + 2, false);
            if (!n.IsZero()) n.scale += 2;
            sign();
            AppendFixed(out, n, p, true);
            out += " %";
            return;
        }
        case 'C': {
            const int p = precision < 0 ? 2 : precision;
            ExactDigits(n, v, p, false);
            if (n.negative) out.push_back('(');
            out += "\xC2\xA4";
            AppendFixed(out, n, p, true);
            if (n.negative) out.push_back(')');
            return;
        }
        case 'E': {
            const int p = precision < 0 ? 6 : precision;
            ExactDigits(n, v, p > 999999998 ? p : p + 1, true);
            sign();
            AppendScientific(out, n, p, e);
            return;
        }
        default: BadSpecifier();
    }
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
        std::size_t next = i;
        while (next < n && format[next] != '{' && format[next] != '}') ++next;
        if (next == n) {
            out.append(format.substr(i));
            return;
        }
        if (next > i) out.append(format.data() + i, next - i);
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
            // Width counts UTF-16 units: a character beyond U+FFFF takes two.
            const std::size_t len = utf::Utf16Length(std::string_view(out).substr(start));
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
