// The lenient JSON reader.
#include <velmora/serialization/json_parser.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <functional>
#include <vector>

#include <velmora/foundation/exceptions.h>
#include <velmora/serialization/json_diagnostics.h>
#include <velmora/serialization/json_utility.h>
#include <velmora/support/errors.h>
#include <velmora/support/text.h>
#include <velmora/support/utf.h>

namespace velmora::serialization {

namespace {

using foundation::Exceptions;

constexpr char kEmpty[] = "";

// One character at s[i] as the support decoder sees it: a code point, or
// U+FFFD for an ill-formed sequence (which spans its maximal invalid subpart).
struct Character {
    char32_t code;
    std::size_t bytes;
    std::size_t units;  // UTF-16 code units
};

Character CharacterAt(std::string_view s, std::size_t i) {
    std::size_t next = i;
    const char32_t code = utf::DecodeUtf8(s, next);
    // DecodeUtf8 moves `next` past the sequence, which gives the byte count. Code points above
    // U+FFFF take a surrogate pair in UTF-16, hence two units.
    return {code, next - i, code > 0xFFFF ? 2u : 1u};
}

// Positions in messages count UTF-16 code units, as the text's readers see it.
std::size_t Utf16Position(std::string_view s, std::size_t byte) {
    // Walks from the start, so the cost grows with the position; it serves error messages. A
    // two-byte 'é' adds 1 unit and a four-byte emoji adds 2.
    std::size_t units = 0;
    for (std::size_t i = 0; i < byte && i < s.size();) {
        const Character c = CharacterAt(s, i);
        units += c.units;
        i += c.bytes;
    }
    return units;
}

// From 10 units before the position, at most 30 units, clipped to the text.
std::string Excerpt(std::string_view s, std::size_t position) {
    // The test keeps the unsigned subtraction from wrapping: position 4 starts at 0, position 25
    // at 15.
    const std::size_t from = position > 10 ? position - 10 : 0;
    std::size_t i = 0, units = 0;
    // Moves by whole characters, so the excerpt does not begin inside a multi-byte sequence.
    while (i < s.size() && units < from) {
        const Character c = CharacterAt(s, i);
        units += c.units;
        i += c.bytes;
    }
    const std::size_t begin = i;
    std::size_t taken = 0;
    while (i < s.size() && taken < 30) {
        const Character c = CharacterAt(s, i);
        taken += c.units;
        i += c.bytes;
    }
    return std::string(s.substr(begin, i - begin));
}

std::string CharAt(std::string_view s, std::size_t i) { return std::string(s.substr(i, CharacterAt(s, i).bytes)); }

std::uint32_t CodeAt(std::string_view s, std::size_t i) { return CharacterAt(s, i).code; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Hex4 takes the negative value as "no hexadecimal digit".
    return -1;
}

// Where an object stands between two members: no key yet, key read and colon awaited, or colon
// read and value awaited. Arrays stay at None.
enum class KeyState { None, Pending, Ready };

// Bytes that end an unquoted value: ',', '}', ']', ASCII white space, and '"'
// (which is an error there).
constexpr std::array<std::uint8_t, 256> MakeValueEnds() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c == ',' || c == '}' || c == ']' || c == '"' ||
                                         IsAsciiSpace(static_cast<char>(c));
    return t;
}
// Indexed by unsigned char: bytes from 0x80 up can be negative as plain char and would index
// before the table.
constexpr std::array<std::uint8_t, 256> kValueEnd = MakeValueEnds();

// The position of the first '"' or '\\' in p[i, n), or n; eight bytes at a time.
[[gnu::always_inline]] inline std::size_t QuoteOrBackslash(const char* p, std::size_t i, std::size_t n) {
    // The first constant has the value 1 in each byte, the second has each byte's top bit set.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // The word loop runs on little-endian machines alone, where the lowest byte of x is the first
    // in memory. The bound keeps the eight-byte load inside the text, and the byte loop below
    // takes the rest.
    while (std::endian::native == std::endian::little && i + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        // XOR turns a byte equal to the wanted character into zero, and the subtraction below then
        // raises the top bit of zero bytes. A borrow can wrongly flag a byte after a real match,
        // but not one before the first.
        const std::uint64_t q = x ^ (kOnes * '"');
        const std::uint64_t b = x ^ (kOnes * '\\');
        // The lowest flagged byte is exact (little-endian order).
        const std::uint64_t hit = (((q - kOnes) & ~q) | ((b - kOnes) & ~b)) & kHighs;
        // The top bit of byte k is bit 8k + 7: a quote as the third byte sets bit 23, and 23 / 8 =
        // 2 is its offset.
        if (hit) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
        i += 8;
    }
    while (i < n && p[i] != '"' && p[i] != '\\') ++i;
    return i;
}

// The keys of a large object being read: open addressing, no allocation per key.
class KeySet {
public:
    bool Contains(std::string_view key) const {
        // An empty table has no slot to look at, and the probe below would index into nothing.
        if (slots_.empty()) return false;
        // Linear probing, wrapping round through the mask. It ends because Insert keeps at least
        // half of the slots free.
        for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].data() == nullptr) return false;
            if (slots_[i] == key) return true;
        }
    }
    // key.data() is not null.
    void Insert(std::string_view key) {
        // Keeps the table at most half full: 64 slots take 32 keys, and the 33rd doubles them
        // since 33 * 2 > 64. The first insertion into an empty table grows it too.
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            // A null data pointer marks a free slot, which is why keys need a non-null one even
            // when they have no bytes.
            if (slots_[i].data() == nullptr) {
                slots_[i] = key;
                ++used_;
                return;
            }
            if (slots_[i] == key) return;
        }
    }

private:
    static std::size_t Hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }
    void Grow() {
        // Sizes are 64 and its doublings, so they stay powers of two and size - 1 works as the
        // probe mask.
        std::vector<std::string_view> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        // Insert counts the keys again. The new table is at most a quarter full after this, so
        // these insertions do not call Grow again.
        used_ = 0;
        for (const auto& k : old)
            if (k.data() != nullptr) Insert(k);
    }
    // The slots are views and own nothing: the key bytes, in the text, the arena or escaped_, must
    // outlive the set.
    std::vector<std::string_view> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// memcpy without the call for the short keys and values most documents have.
inline void CopyText(char* to, const char* from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        // Two eight-byte copies that may overlap cover any length from 8 to 16: for n = 11 they
        // write bytes 0-7 and 3-10.
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        // The same with four bytes: for n = 5 the copies write bytes 0-3 and 1-4.
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
    }
}

// memcmp(...) == 0 without the call for short texts.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) {
        std::uint64_t x, y, u, v;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(&u, a + n - 8, 8);
        std::memcpy(&v, b + n - 8, 8);
        // XOR leaves a bit wherever the texts differ. The first and last eight bytes together
        // cover the whole text, so zero means equal.
        return ((x ^ y) | (u ^ v)) == 0;
    }
    if (n >= 4) {
        std::uint32_t x, y, u, v;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return ((x ^ y) | (u ^ v)) == 0;
    }
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

inline bool SameKey(std::string_view a, std::string_view b) {
    // Length and first byte settle most mismatches cheaply. The test for an empty key comes first
    // because a[0] would not exist.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && SameBytes(a.data(), b.data(), a.size())));
}

// The decimal text of an array index, counted up in place.
class IndexDigits {
public:
    // The digits are right-aligned in the buffer and grow towards its front; the count starts as
    // the single digit 0.
    IndexDigits() noexcept { buf_[sizeof buf_ - 1] = '0'; }
    // first_ points into the object's own buffer, so a copy would go on pointing into the
    // original.
    IndexDigits(const IndexDigits&) = delete;
    IndexDigits& operator=(const IndexDigits&) = delete;

    // The view shows the live buffer and changes with Next(), so Store and AddTree copy the digits
    // before they keep them.
    std::string_view Text() const noexcept {
        return std::string_view(first_, static_cast<std::size_t>(buf_ + sizeof buf_ - first_));
    }
    void Next() noexcept {
        // Trailing nines become zeros and the digit before them goes up: 199 becomes 200. If all
        // digits were nines, a 1 is put in front: 99 becomes 100.
        char* p = buf_ + sizeof buf_;
        while (p != first_ && p[-1] == '9') *--p = '0';
        if (p == first_)
            *--first_ = '1';
        else
            ++p[-1];
    }

private:
    // Room for the 20 digits of the largest 64-bit index.
    char buf_[24] = {};
    char* first_ = buf_ + sizeof buf_ - 1;
};

// A child tree read but not yet installed.
struct PendingTree {
    std::string_view key;  // in the arena
    std::shared_ptr<PropertyTree> tree;
};

// A recursive reader: Container reads one object or array and calls itself for nested ones.
// Members of open levels share properties_ and trees_ as stacks, where a child's members lie above
// its parent's until Finish moves them into a tree. An instance reads one text, which must outlive
// it.
class Reader {
public:
    // The member buffers hold the open levels' members until each level ends
    // or gets its tree (kDirectFrom), so they stay small; nothing is kept
    // per thread.
    explicit Reader(std::string_view s)
        : s_(s), arenaRef_(s.size() * 4), allocator_(arenaRef_.get()), arena_(arenaRef_.get()) {
        // Guesses one scalar per 16 bytes of text within fixed limits: 8000 bytes reserve 500
        // places, 100 bytes the minimum of 16, and a huge text no more than 1024.
        properties_.reserve(std::clamp<std::size_t>(s.size() / 16, 16, kDirectFrom));
        trees_.reserve(std::clamp<std::size_t>(s.size() / 32, 8, kDirectFrom));
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::shared_ptr<PropertyTree> Run(std::size_t start, std::size_t& end) {
        bool array = false, opened = false;
        // The caller may start just behind an opening bracket. Reading then begins inside that
        // container, at depth 1, and must meet the matching closing bracket.
        if (start > 0 && (s_[start - 1] == '[' || s_[start - 1] == '{')) {
            opened = true;
            array = s_[start - 1] == '[';
        }
        auto tree = Container(start, array, opened, opened ? 1 : 0, nullptr);
        // The index of the closing bracket of the container that was read, or the text's length if
        // none was opened.
        end = end_;
        return tree;
    }

private:
    // Errors are out of line and cold: the reading loop stays small.
    [[noreturn, gnu::cold, gnu::noinline]] void Fail(std::size_t at, std::string_view what) {
        // `at` is a byte offset, while both the message and Excerpt work with UTF-16 units.
        const std::size_t pos = Utf16Position(s_, at);
        throw InvalidJsonFormatException("JSON error at '" + std::to_string(pos) + "' '" + Excerpt(s_, pos) +
                                         "': " + std::string(what));
    }
    [[noreturn, gnu::cold, gnu::noinline]] void Unexpected(std::size_t at) {
        const std::size_t pos = Utf16Position(s_, at);
        throw InvalidJsonFormatException("JSON error at '" + std::to_string(pos) + "' '" + Excerpt(s_, pos) +
                                         "': Read a '" + CharAt(s_, at) +
                                         "' character, but because currently not parsing neither key, nor value, "
                                         "this is not allowed.");
    }
    [[noreturn, gnu::cold, gnu::noinline]] void Incomplete() {
        Fail(s_.size(), "The text ended before the JSON was complete.");
    }
    [[noreturn, gnu::cold, gnu::noinline]] void TooDeep(std::size_t at) {
        Fail(at, "The JSON is nested deeper than " + std::to_string(JsonParser::MaxDepth) + " levels.");
    }
    [[gnu::cold, gnu::noinline]] static void DuplicateIndex(std::size_t index) {
        Exceptions::Throw(ArgumentException("An item with the same key has already been added. Key: " + IndexKey(index),
                                            std::string("key")));
    }

    // Reads the string whose opening quote is at i - 1; returns the index after
    // the closing quote. The view points into the text, or into escaped_ when
    // the string has escapes; both outlive the reader's pending members.
    std::size_t String(std::size_t i, std::string_view& view) {
        const std::size_t n = s_.size();
        const char* p = s_.data();
        // Most strings have no escape: the first hit is then the closing quote and the view refers
        // to the text without copying.
        std::size_t j = QuoteOrBackslash(p, i, n);
        if (j >= n) Incomplete();
        if (p[j] == '"') {
            view = std::string_view(p + i, j - i);
            return j + 1;
        }
        // The part before the first backslash is copied as it stands, and Unescape appends the
        // rest. Earlier strings in the list do not move, so views of them stay valid.
        std::string& out = escaped_.emplace_front(p + i, j - i);
        j = Unescape(j, out);
        view = out;
        return j;
    }

    // Continues an escaped string at the backslash at j; returns the index
    // after the closing quote.
    std::size_t Unescape(std::size_t j, std::string& out) {
        const std::size_t n = s_.size();
        const char* p = s_.data();
        for (;;) {
            // p[j] is a backslash
            if (j + 1 >= n) Incomplete();
            const char e = p[j + 1];
            j += 2;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = Hex4(j);
                    j += 4;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (j + 6 <= n && p[j] == '\\' && p[j + 1] == 'u') {
                            const std::uint32_t low = Hex4(j + 2);
                            if (low >= 0xDC00 && low <= 0xDFFF) {
                                // Joins the pair's ten-bit halves: D83D DE00 gives 0x10000 + (0x3D
                                // << 10) + 0x200 = 0x1F600.
                                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                                j += 6;
                            } else {
                                // j stays where it is, so the second escape is not swallowed with
                                // the unpaired surrogate but read on its own next.
                                unit = 0xFFFD;
                            }
                        } else {
                            unit = 0xFFFD;
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        unit = 0xFFFD;  // a lone surrogate has no UTF-8 form
                    }
                    utf::AppendUtf8(out, static_cast<char32_t>(unit));
                    break;
                }
                default: {
                    // j already lies behind the escape letter. The letter may begin a multi-byte
                    // character, so the message takes it through CharAt.
                    const std::size_t at = j - 1;
                    throw InvalidJsonFormatException("The incoming character '" + CharAt(s_, at) + "' (" +
                                                     std::to_string(CodeAt(s_, at)) +
                                                     ") is not a valid escaped character!");
                }
            }
            // Copies everything up to the next quote or backslash in one append. A quote ends the
            // string; a backslash satisfies the loop's condition at the top.
            const std::size_t run = j;
            j = QuoteOrBackslash(p, j, n);
            if (j >= n) Incomplete();
            out.append(p + run, j - run);
            if (p[j] == '"') return j + 1;
        }
    }

    std::uint32_t Hex4(std::size_t i) {
        std::uint32_t v = 0;
        // Fewer than four remaining characters fail just as a non-hexadecimal digit does, without
        // reading beyond the text.
        bool ok = i + 4 <= s_.size();
        for (std::size_t k = 0; ok && k < 4; ++k) {
            const int h = HexValue(s_[i + k]);
            ok = h >= 0;
            v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
        }
        if (!ok) {
            const std::string four(s_.substr(i, 4));
            throw InvalidJsonFormatException("The incoming unicode sequence '0x" + four +
                                             "' can not be parsed to an integer!");
        }
        return v;
    }

    static std::string IndexKey(std::size_t index) { return std::to_string(index); }

    // Members of the containers being read; each level owns the tail from its
    // base. A level with many members gets its tree early and appends to the
    // tree's own (heap) arrays from then on, so that large arrays and objects
    // are not held twice (in the scratch buffers and in the tree) at the end.
    struct Level {
        // The level's scalars are properties_ from this index to the end, and its child trees
        // trees_ from treeBase. That holds only while no deeper level has members pending, so each
        // level must cut the stacks back to its bases when it ends.
        std::size_t propertyBase;
        std::size_t treeBase;
        // Stays null until the level has 16 members and one more arrives; before that Claim
        // compares keys one by one.
        std::unique_ptr<KeySet> keys;  // for large objects
        // Null until Direct runs. Once set, new members go to it and no longer to the shared
        // stacks.
        std::shared_ptr<PropertyTree> tree;
    };
    static constexpr std::size_t kDirectFrom = 1024;  // pending members before the level gets its tree

    // Gives the level its tree and moves its pending members there.
    [[gnu::noinline]] void Direct(Level& level, bool array) {
        auto tree = PropertyTree::MakeInArena(allocator_, array);
        const std::size_t scalars = properties_.size() - level.propertyBase;
        const std::size_t trees = trees_.size() - level.treeBase;
        // The final counts are unknown here, so room for growth is reserved and no arena is
        // passed. Finish knows its exact counts and passes the arena.
        tree->ReserveMembers(std::max(scalars, kDirectFrom), std::max(trees, kDirectFrom), nullptr);
        for (std::size_t k = level.propertyBase; k < properties_.size(); ++k) tree->AppendScalar(properties_[k]);
        // Drops this level's tail and leaves the members of the enclosing levels in place.
        properties_.resize(level.propertyBase);
        for (std::size_t k = level.treeBase; k < trees_.size(); ++k)
            tree->AppendTree(trees_[k].key, std::move(trees_[k].tree));
        trees_.resize(level.treeBase);
        level.tree = std::move(tree);
    }
    [[gnu::always_inline]] void Pending(Level& level, bool array) {
        // Counts scalars and child trees together after each addition, so the 1024th member
        // triggers the move.
        if (properties_.size() - level.propertyBase + (trees_.size() - level.treeBase) >= kDirectFrom) [[unlikely]]
            Direct(level, array);
    }

    // True when the key is new at this level; otherwise raises the duplicate.
    [[gnu::always_inline]] bool Claim(Level& level, std::string_view key, bool asTree) {
        const std::size_t scalars = properties_.size() - level.propertyBase;
        const std::size_t trees = trees_.size() - level.treeBase;
        // Once the set exists it is the sole record searched. It has to hold the keys of members
        // that Direct has already moved out of the stacks; since it is built long before 1024
        // members, it does.
        if (level.keys) {
            if (level.keys->Contains(key)) return Clash(level, key, asTree);
            level.keys->Insert(key);
            return true;
        }
        const PropertyTree::StoredScalar* ps = properties_.data() + level.propertyBase;
        for (std::size_t i = 0; i < scalars; ++i)
            if (SameKey(ps[i].Key(), key)) return Clash(level, key, asTree);
        const PendingTree* ts = trees_.data() + level.treeBase;
        for (std::size_t i = 0; i < trees; ++i)
            if (SameKey(ts[i].key, key)) return Clash(level, key, asTree);
        // Up to here a scan is cheap. With 16 members present, the next new key builds the set
        // from them, and later keys are hashed.
        if (scalars + trees >= 16) {
            level.keys = std::make_unique<KeySet>();
            for (std::size_t i = 0; i < scalars; ++i) level.keys->Insert(ps[i].Key());
            for (std::size_t i = 0; i < trees; ++i) level.keys->Insert(ts[i].key);
            // The new key itself is not stored yet, so the loops above have missed it.
            level.keys->Insert(key);
        }
        return true;
    }

    // Raises the duplicate key (a scalar's or a tree's); false when the
    // exception handler lets the reader go on.
    [[gnu::noinline, gnu::cold]] bool Clash(const Level& level, std::string_view key, bool asTree) {
        // Finds out whether the earlier holder of the key is a scalar or a tree, as the message
        // depends on it. Only then does it matter where the member lies.
        bool clashProperty = false;
        for (std::size_t i = level.propertyBase; i < properties_.size() && !clashProperty; ++i)
            clashProperty = properties_[i].Key() == key;
        // After Direct the earlier scalars are in the level's tree and no longer in properties_.
        if (level.tree)
            for (const PropertyEntry& e : level.tree->Properties())
                if (e.key == key) clashProperty = true;
        // The caller has already found the key at this level, so if no scalar has it, a child tree
        // does.
        const bool clashTree = !clashProperty;
        if (clashTree && !asTree) {
            Exceptions::Throw(ArgumentException("A property with the same key '" + std::string(key) +
                                                    "' already exists in the property tree. Consider using "
                                                    "AddOrUpdateProperty method if you want different behaviour.",
                                                std::string("key")));
            return false;
        }
        if (clashProperty && asTree) {
            Exceptions::Throw(ArgumentException(
                "A property tree with the same key '" + std::string(key) + "' already exists in the property tree.",
                std::string("key")));
            return false;
        }
        Exceptions::Throw(ArgumentException(
            "An item with the same key has already been added. Key: " + std::string(key), std::string("key")));
        return false;
    }

    [[gnu::always_inline]] void AddScalar(Level& level, bool array, std::size_t index, std::size_t& lastIndex,
                                          std::string_view indexText, std::string_view key, std::string_view value,
                                          JsonObjectType type, const PropertyTree* model) {
        if (array) {
            // The index moves on at a comma. In [1 2] the second value still has index 0, equal to
            // the last one stored, and is reported; if the handler returns, that value is dropped.
            if (index == lastIndex) [[unlikely]] {
                DuplicateIndex(index);
                return;
            }
            lastIndex = index;
            Store(level, array, indexText, value, type, nullptr);
            return;
        }
        // Claim comes before Store, so a duplicate key leaves the first value in place.
        if (!Claim(level, key, false)) return;
        Store(level, array, key, value, type, model);
    }

    [[gnu::always_inline]] void AddTree(Level& level, bool array, std::size_t index, std::size_t& lastIndex,
                                        std::string_view indexText, std::string_view key,
                                        std::shared_ptr<PropertyTree>&& tree) {
        if (array) {
            if (index == lastIndex) [[unlikely]] {
                DuplicateIndex(index);
                return;
            }
            lastIndex = index;
            // The digits are copied because the next comma changes them in place, while the tree
            // keeps its key.
            PushTree(level, array, Copy(indexText), std::move(tree));
            return;
        }
        if (!Claim(level, key, true)) return;
        // The key may still refer to the text or to escaped_, neither of which the finished tree
        // can count on, so it is copied into the arena.
        PushTree(level, array, Copy(key), std::move(tree));
    }
    [[gnu::always_inline]] void PushTree(Level& level, bool array, std::string_view key,
                                         std::shared_ptr<PropertyTree>&& tree) {
        if (level.tree) {
            level.tree->AppendTree(key, std::move(tree));
            return;
        }
        trees_.push_back(PendingTree{key, std::move(tree)});
        Pending(level, array);
    }

    // The key and value, copied into the arena, as the level's next scalar.
    [[gnu::always_inline]] void Store(Level& level, bool array, std::string_view key, std::string_view value,
                                      JsonObjectType type, const PropertyTree* model) {
        PropertyTree::StoredScalar scalar;
        if (value.size() > PropertyTree::StoredScalar::kMostInline) [[unlikely]] {
            scalar = PropertyTree::CopyScalar(*arena_, key, value, type);
        } else {
            // Key and value are stored as one run with two lengths: key "id" and value "42" become
            // "id42" with sizes 2 and 2.
            const std::size_t n = key.size() + value.size();
            char* text = const_cast<char*>(kEmpty);
            // Before taking arena space, looks for the same pair in the previous element and, on a
            // match, shares its bytes.
            const char* same = model ? SameText(*model, level, key, value) : nullptr;
            if (same) {
                text = const_cast<char*>(same);
            } else if (n) {
                text = arena_->TakeText(n);
                CopyText(text, key.data(), key.size());
                CopyText(text + key.size(), value.data(), value.size());
            }
            scalar = PropertyTree::StoredScalar::Make(text, key.size(), value.size(), type, 0);
        }
        if (level.tree) {
            level.tree->AppendScalar(scalar);
            return;
        }
        properties_.push_back(scalar);
        Pending(level, array);
    }
    // The text of the model's scalar at the level's next place when it has
    // this key and value (the model was read from this text: same arena).
    const char* SameText(const PropertyTree& model, const Level& level, std::string_view key,
                         std::string_view value) const noexcept {
        // The number of scalars this level has so far is the position of the next one, and the
        // model is compared at that same position.
        const std::size_t at = level.tree ? level.tree->Properties().size() : properties_.size() - level.propertyBase;
        const PropertyTree::StoredScalar* m = model.StoredScalarAt(at);
        // Flags of 0 are what Store gives the scalars it lays out as key and value in one run;
        // other scalars are not compared.
        if (!m || m->flags != 0 || m->keySize != key.size() || m->valueSize != value.size() ||
            key.size() + value.size() == 0)
            return nullptr;
        // In [{"id":1,"kind":"a"},{"id":2,"kind":"a"}] the second "kind" shares the first one's
        // text, while "id" is copied because its value differs.
        if (!SameBytes(m->text, key.data(), key.size()) || !SameBytes(m->text + key.size(), value.data(), value.size()))
            return nullptr;
        return m->text;
    }
    // The level's last child tree so far.
    const PropertyTree* LastTree(const Level& level) const noexcept {
        if (level.tree) {
            const auto trees = level.tree->PropertyTrees();
            return trees.empty() ? nullptr : trees.back().tree.get();
        }
        // Returns the tree's own address, so it stays good when trees_ reallocates while the next
        // element is being read. Child trees of outer levels lie below the base and are not
        // considered.
        return trees_.size() > level.treeBase ? trees_.back().tree.get() : nullptr;
    }
    std::string_view Copy(std::string_view key) {
        // KeySet reads a null data pointer as a free slot, so a key without bytes still gets a
        // real address.
        if (key.empty()) return std::string_view(kEmpty, 0);
        char* text = arena_->TakeText(key.size());
        CopyText(text, key.data(), key.size());
        return std::string_view(text, key.size());
    }

    // Installs the level's members in a new tree.
    std::shared_ptr<PropertyTree> Finish(Level& level, bool array) {
        if (level.tree) {
            // Everything since Direct went straight to the tree.
            level.tree->ShrinkMembers();
            return std::move(level.tree);
        }
        auto tree = PropertyTree::MakeInArena(allocator_, array);
        const std::size_t count = properties_.size() - level.propertyBase;
        // The stack's tail is handed over with its exact count, so the tree's array needs no spare
        // room.
        if (count) tree->AssignScalars(properties_.data() + level.propertyBase, count, arena_);
        // After the cut the enclosing level's members are the tail again, as its own counts
        // require.
        properties_.resize(level.propertyBase);
        if (trees_.size() > level.treeBase) {
            tree->ReserveMembers(0, trees_.size() - level.treeBase, arena_);
            for (std::size_t k = level.treeBase; k < trees_.size(); ++k)
                tree->AppendTree(trees_[k].key, std::move(trees_[k].tree));
            trees_.resize(level.treeBase);
        }
        return tree;
    }

    // `model` is the previous element when the container is an array element:
    // scalars equal to its scalar at the same place (key and value) share its
    // text, as records in a list often repeat fields.
    std::shared_ptr<PropertyTree> Container(std::size_t i, bool array, bool opened, int depth,
                                            const PropertyTree* model) {
        const std::size_t n = s_.size();
        const char* p = s_.data();
        // The bases are the present ends of the stacks: whatever lies below belongs to enclosing
        // levels.
        Level level{properties_.size(), trees_.size(), nullptr, nullptr};
        KeyState keyState = KeyState::None;
        std::string_view key;
        std::string_view text;
        std::size_t index = 0;
        IndexDigits digits;
        // A value no element index takes in practice, meaning that nothing has been stored yet;
        // the first element at index 0 is thus no duplicate.
        std::size_t lastIndex = SIZE_MAX;
        JsonObjectType valueType = JsonObjectType::String;
        bool hasValue = false;  // text (of valueType) is the next scalar
        for (;;) {
            if (i >= n) {
                // Running out of text is accepted only outside any bracket and with no key left
                // open. A blank text therefore gives an empty object tree.
                if (opened || keyState != KeyState::None) Incomplete();
                end_ = n;
                return Finish(level, array);
            }
            const char c = p[i];
            switch (c) {
                case ' ':
                case '\n':
                case '\r':
                case '\t':
                case '\f':
                case '\v': ++i; break;
                case '"': {
                    // In an object the first string is the key and one after the colon is the
                    // value. Two strings with no colon between them are refused. In an array each
                    // string is a value.
                    if (!array && keyState == KeyState::None) {
                        i = String(i + 1, key);
                        keyState = KeyState::Pending;
                    } else if (array || keyState == KeyState::Ready) {
                        i = String(i + 1, text);
                        valueType = JsonObjectType::String;
                        hasValue = true;
                    } else {
                        Unexpected(i);
                    }
                    break;
                }
                case ':':
                    if (array || keyState != KeyState::Pending)
                        Fail(i, "Read a ':' character, but there is no key before it.");
                    keyState = KeyState::Ready;
                    ++i;
                    break;
                case ',':
                    if (array) {
                        // The index advances even if no value came before the comma: [1,,2] stores
                        // keys "0" and "2", and a trailing comma adds nothing.
                        ++index;
                        digits.Next();
                    } else {
                        // A key with no colon is an error here, but {"a":,"b":1} passes: the key
                        // "a" is forgotten and no member is made for it.
                        if (keyState == KeyState::Pending) Unexpected(i);
                        keyState = KeyState::None;
                    }
                    ++i;
                    break;
                case '{':
                case '[': {
                    const bool childArray = c == '[';
                    if (!array && keyState != KeyState::Ready) {
                        // Inside an opened object a bracket needs a key and colon before it.
                        // Outside any, it begins the document's value, and the text after that
                        // value is left to the caller, who learns its end from end_.
                        if (opened || keyState != KeyState::None) Unexpected(i);
                        // The top-level value is the result.
                        return Container(i + 1, childArray, true, depth + 1, nullptr);
                    }
                    // Checked before the recursion, so deep nesting ends in an exception and not
                    // in an exhausted stack.
                    if (depth + 1 > JsonParser::MaxDepth) TooDeep(i);
                    // Only array elements get a model, since neighbouring records are likely to
                    // repeat fields.
                    auto child = Container(i + 1, childArray, true, depth + 1, array ? LastTree(level) : nullptr);
                    // The child left end_ at its closing bracket, so reading resumes one character
                    // later.
                    i = end_ + 1;
                    AddTree(level, array, index, lastIndex, digits.Text(), key, std::move(child));
                    keyState = KeyState::None;
                    break;
                }
                case '}':
                case ']':
                    // The bracket must match the container's kind. A key still waiting for its
                    // colon is refused, as in {"a"}.
                    if (!opened || (c == ']') != array || keyState == KeyState::Pending) Unexpected(i);
                    end_ = i;
                    return Finish(level, array);
                default: {
                    if (!array && keyState != KeyState::Ready) Unexpected(i);
                    // An unquoted value runs to the next ending byte, and its characters are not
                    // checked until Classify sees the whole run. The switch has already taken the
                    // ending bytes, so the run is not empty.
                    std::size_t j = i;
                    while (j < n && kValueEnd[static_cast<unsigned char>(p[j])] == 0) ++j;
                    if (j < n && p[j] == '"')
                        Fail(j, "Read a '\"' character, but currently parsing unenquoted value, this is not allowed!");
                    text = std::string_view(p + i, j - i);
                    valueType = Classify(text);
                    hasValue = true;
                    i = j;
                    break;
                }
            }
            // Quoted and unquoted values meet here, so both are stored by the same call and clear
            // the key state alike.
            if (hasValue) {
                AddScalar(level, array, index, lastIndex, digits.Text(), key, text, valueType, model);
                keyState = KeyState::None;
                hasValue = false;
            }
        }
    }

    // Digits with no leading zero, optionally one fraction: the numbers most
    // documents have, checked here without the call.
    static bool PlainNumber(std::string_view v) noexcept {
        // False means "ask further", not "no number": 12.5 passes, while 0.5, -3 and 1e5 go on to
        // ClassifyOther.
        const std::size_t n = v.size();
        if (n == 0 || v[0] < '1' || v[0] > '9') return false;
        std::size_t i = 1;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == n) return true;
        // A dot must have a digit behind it, so "12." is left to the full check.
        if (v[i] != '.' || ++i == n) return false;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i;
        return i == n;
    }

    [[gnu::always_inline]] static JsonObjectType Classify(std::string_view v) {
        // The length decides which words are worth comparing, so most numbers skip the
        // comparisons.
        if (v.size() == 4) {
            if (v == "true") return JsonObjectType::Boolean;
            if (v == "null") return JsonObjectType::Null;
        } else if (v.size() == 5 && v == "false") {
            return JsonObjectType::Boolean;
        }
        if (PlainNumber(v)) return JsonObjectType::Number;
        return ClassifyOther(v);
    }
    [[gnu::noinline]] static JsonObjectType ClassifyOther(std::string_view v) {
        if (JsonUtility::IsValidJsonNumber(v)) return JsonObjectType::Number;
        diagnostics::LogError("The value " + std::string(v) +
                              " is not a proper unescaped value in JSON. This will throw exceptions in future updates");
        // A bare word such as abc is kept as a string after the log line, so one unquoted value
        // does not stop the read.
        return JsonObjectType::String;
    }

    // A view of the caller's text, which is neither copied nor owned.
    std::string_view s_;
    std::size_t end_ = 0;
    std::vector<PropertyTree::StoredScalar> properties_;
    std::vector<PendingTree> trees_;
    std::forward_list<std::string> escaped_;  // strings with escapes, at stable addresses
    // Declared before allocator_ and arena_, which are initialised from it. Members are
    // initialised in declaration order, so moving it below them would have them use it too early.
    ArenaRef arenaRef_;
    ArenaAllocator<PropertyTree> allocator_;
    TreeArena* arena_;
};

}  // namespace

std::shared_ptr<PropertyTree> JsonParser::ParseJsonToPropertyTree(std::string_view json, std::size_t start,
                                                                  std::size_t& end) {
    if (start > json.size()) {
        Exceptions::Throw(
            ArgumentOutOfRangeException("The start position lies beyond the end of the text.", std::string("start")));
        // Reached when the exception handler lets the call go on: the caller then gets an empty
        // tree and an end position inside the text's bounds.
        end = json.size();
        return std::make_shared<PropertyTree>();
    }
    if (json.size() > UINT32_MAX)
        throw InvalidJsonFormatException("The JSON text is longer than 4 GiB, more than the reader takes.");
    // The reader and its buffers last for this call alone.
    Reader reader(json);
    return reader.Run(start, end);
}

}  // namespace velmora::serialization
