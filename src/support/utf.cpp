/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: a decoder reads at pos and
 * moves it on, and an encoder appends the result. The conversion, checking and counting functions
 * are loops over these decoders, so they agree on where a broken sequence ends. The loops have no
 * step of their own for pos and end because every decode call advances it by at least one unit.
 * Decoders clear ok but never set it to true, so one flag can gather the result of a whole loop.
 */
#include <velmora/support/utf.h>

namespace velmora::utf {

char32_t DecodeUtf8(std::string_view text, std::size_t& pos, bool* ok) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so it
        // is consumed alone.
        ++pos;
        if (ok) *ok = false;
        return kReplacement;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        const unsigned char lower = k == 0 ? lo : 0x80;
        const unsigned char upper = k == 0 ? hi : 0xBF;
        // The offending byte stays unread because it may start the next character: E2 82 41 gives
        // one U+FFFD, then "A".
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
            pos = i;  // the maximal invalid subpart ends before this byte
            if (ok) *ok = false;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return cp;
}

char32_t DecodeUtf16(std::u16string_view text, std::size_t& pos, bool* ok) {
    const char16_t u = text[pos++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    // A high surrogate without a low one consumes just itself, so the following unit is decoded on
    // its own.
    if (u <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
        const char16_t low = text[pos++];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
    }
    if (ok) *ok = false;
    return kReplacement;
}

bool AppendUtf8(std::string& out, char32_t cp) {
    bool ok = true;
    // Replaced before the length is chosen, so U+FFFD takes the ordinary three-byte branch.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacement;
        ok = false;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return ok;
}

bool AppendUtf16(std::u16string& out, char32_t cp) {
    bool ok = true;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacement;
        ok = false;
    }
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Leaves 20 bits, ten per surrogate: 0x1F600 becomes 0xF600, split into D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    return ok;
}

Converted<std::u16string> Utf8ToUtf16(std::string_view text) {
    Converted<std::u16string> r;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    r.text.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) AppendUtf16(r.text, DecodeUtf8(text, pos, &r.valid));
    return r;
}

Converted<std::string> Utf16ToUtf8(std::u16string_view text) {
    Converted<std::string> r;
    // Just a starting size: one UTF-16 unit can need three bytes.
    r.text.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) AppendUtf8(r.text, DecodeUtf16(text, pos, &r.valid));
    return r;
}

Converted<std::string> SanitizeUtf8(std::string_view text) {
    Converted<std::string> r;
    r.text.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) AppendUtf8(r.text, DecodeUtf8(text, pos, &r.valid));
    return r;
}

bool IsValidUtf8(std::string_view text) {
    bool ok = true;
    for (std::size_t pos = 0; pos < text.size() && ok;) DecodeUtf8(text, pos, &ok);
    return ok;
}

bool IsValidUtf16(std::u16string_view text) {
    bool ok = true;
    for (std::size_t pos = 0; pos < text.size() && ok;) DecodeUtf16(text, pos, &ok);
    return ok;
}

std::size_t CodePointCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) DecodeUtf8(text, pos);
    return n;
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t n = 0;
    // A broken sequence counts as one unit, matching the single U+FFFD that Utf8ToUtf16 writes for
    // it.
    for (std::size_t pos = 0; pos < text.size();) n += DecodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
    return n;
}

}  // namespace velmora::utf
