#pragma once
// UTF-8 / UTF-16 conversion and code-point iteration. Broken input never
// fails: each ill-formed sequence becomes U+FFFD and the result says so.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::utf {

inline constexpr char32_t kReplacement = U'\uFFFD';

template <class S>
struct Converted {
    S text;
    bool valid = true;  // false when some input was replaced by U+FFFD
};

// Decodes one code point at `pos` and advances `pos` past it. An ill-formed
// sequence yields kReplacement and consumes its maximal invalid subpart.
// `ok` is set false on such a sequence. `pos` must be < text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos, bool* ok = nullptr);
char32_t DecodeUtf16(std::u16string_view text, std::size_t& pos, bool* ok = nullptr);

// Appends the encoding of `cp`; surrogates and values above U+10FFFF are
// written as U+FFFD (returns false then).
bool AppendUtf8(std::string& out, char32_t cp);
bool AppendUtf16(std::u16string& out, char32_t cp);

Converted<std::u16string> Utf8ToUtf16(std::string_view text);
Converted<std::string> Utf16ToUtf8(std::u16string_view text);
// Re-encodes UTF-8 text with every ill-formed sequence replaced.
Converted<std::string> SanitizeUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);
bool IsValidUtf16(std::u16string_view text);

// Number of code points (each ill-formed sequence counts as one).
std::size_t CodePointCount(std::string_view text);
// Number of UTF-16 code units the text takes once converted.
std::size_t Utf16Length(std::string_view text);

// Iterates the code points of UTF-8 text: for (char32_t c : CodePoints(s)).
class CodePoints {
public:
    explicit CodePoints(std::string_view text) : text_(text) {}

    class iterator {
    public:
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { Load(); }
        char32_t operator*() const { return current_; }
        iterator& operator++() {
            pos_ = next_;
            Load();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }
        // Byte offset of the current code point and whether it was well formed.
        std::size_t Offset() const { return pos_; }
        bool IsValid() const { return ok_; }

    private:
        void Load() {
            ok_ = true;
            if (pos_ < text_.size()) {
                next_ = pos_;
                current_ = DecodeUtf8(text_, next_, &ok_);
            }
        }
        std::string_view text_;
        std::size_t pos_ = 0;
        std::size_t next_ = 0;
        char32_t current_ = 0;
        bool ok_ = true;
    };

    iterator begin() const { return iterator(text_, 0); }
    iterator end() const { return iterator(text_, text_.size()); }

private:
    std::string_view text_;
};

}  // namespace velmora::utf
