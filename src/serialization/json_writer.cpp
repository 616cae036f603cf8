// Compact writer and string escaping.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_text.h>
#include <velmora/serialization/json_utility.h>
#include <velmora/support/utf.h>

namespace velmora::serialization {

namespace {

// 0 copy, 1 escape this byte, 2 lead byte of a multi-byte sequence.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    // Value-initialisation leaves each entry 0, so plain ASCII from 0x20 up is copied unless a
    // line below marks it.
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    t[0x7F] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
    return t;
}
constexpr std::array<std::uint8_t, 256> kClass = MakeClasses();

bool EscapedCodePoint(std::uint32_t cp) {
    return (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) || cp == 0x70F || cp == 0x17B4 ||
           cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF);
}

// Collects the writer's small pieces in blocks (the first one on the stack)
// and appends them to the string once, at its final size: growing the string
// step by step would copy a large document several times.
class Sink {
public:
    // Keeps a reference, so the string must outlive the sink. It is not touched before Finish, and
    // there is no flush on destruction.
    explicit Sink(std::string& out) : out_(out) {}
    // begin_, cur_ and end_ may point into local_ of this very object, so a memberwise copy would
    // write into the other sink's buffer.
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void push_back(char c) {
        if (cur_ == end_) Next();
        *cur_++ = c;
    }
    void append(const char* p, std::size_t n) {
        // Compares with the room left instead of forming cur_ + n, which could point past the
        // buffer.
        if (n <= static_cast<std::size_t>(end_ - cur_)) {
            std::memcpy(cur_, p, n);
            cur_ += n;
            return;
        }
        AppendAcross(p, n);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    // Appends everything written to the string.
    void Finish() {
        // The open buffer is not in full_ yet, so its bytes are counted apart and, being the
        // newest, are appended last.
        std::size_t total = static_cast<std::size_t>(cur_ - begin_);
        for (const auto& b : full_) total += b.size;
        out_.reserve(out_.size() + total);
        for (const auto& b : full_) out_.append(b.data.get(), b.size);
        out_.append(begin_, static_cast<std::size_t>(cur_ - begin_));
        // The open buffer is kept and rewound, so a later Finish appends only what was written
        // after this one.
        full_.clear();
        cur_ = begin_;
    }

private:
    // Fills the buffer to its end, moves on and repeats. For 3000 bytes into a fresh sink, 2048 go
    // to local_, Next moves them into a 64 KiB block, and the other 952 follow there.
    void AppendAcross(const char* p, std::size_t n) {
        while (n > 0) {
            if (cur_ == end_) Next();
            const std::size_t take = std::min(n, static_cast<std::size_t>(end_ - cur_));
            std::memcpy(cur_, p, take);
            cur_ += take;
            p += take;
            n -= take;
        }
    }

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    static constexpr std::size_t kLocal = 2048;
    static constexpr std::size_t kBlock = 64 * 1024;

    // Makes room once cur_ has reached end_. The first call trades the local buffer for a heap
    // block; later calls file the full block in full_, in writing order, and open a new one.
    void Next() {
        if (begin_ == local_) {
            // The local buffer's bytes move into the first heap block.
            auto first = std::unique_ptr<char[]>(new char[kBlock]);  // left uninitialised
            const std::size_t used = static_cast<std::size_t>(cur_ - begin_);
            std::memcpy(first.get(), local_, used);
            current_ = std::move(first);
            begin_ = current_.get();
            cur_ = begin_ + used;
            end_ = begin_ + kBlock;
            // The heap block is larger than the local one, so there is room now and nothing has to
            // be filed.
            if (cur_ != end_) return;
        }
        full_.push_back(Block{std::move(current_), static_cast<std::size_t>(cur_ - begin_)});
        current_ = std::unique_ptr<char[]>(new char[kBlock]);  // left uninitialised
        begin_ = cur_ = current_.get();
        end_ = begin_ + kBlock;
    }

    std::string& out_;
    char local_[kLocal];
    // These three describe the open buffer, which is local_ at first and current_ after the first
    // call of Next; current_ stays null until then.
    char* begin_ = local_;
    char* cur_ = local_;
    char* end_ = local_ + kLocal;
    std::unique_ptr<char[]> current_;
    std::vector<Block> full_;
};

template <class Out>
void AppendUnicodeEscape(Out& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char buf[6] = {
        '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(buf, 6);
}

// Whether any of the eight bytes at p is one kClass does not copy as it is:
// a control, '"', '\\', DEL or a byte of a multi-byte sequence.
bool NeedsLook(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::uint64_t x;
    // memcpy allows any alignment. Byte order does not matter, since only the presence of a hit is
    // reported and not its place.
    std::memcpy(&x, p, 8);
    // Sets the top bit of a byte that is zero. A borrow can also flag the byte above it, but only
    // when a real zero lies below, so the test for non-zero stays exact.
    const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // The same trick for bytes under 0x20: 0x1F - 0x20 wraps to 0xFF and sets the top bit, while
    // 0x20 - 0x20 gives 0. Bytes that had the top bit already are masked out here and caught by x
    // & kHighs.
    const std::uint64_t below20 = (x - kOnes * 0x20) & ~x & kHighs;
    return ((x & kHighs) | below20 | zeroIn(x ^ (kOnes * '"')) | zeroIn(x ^ (kOnes * '\\')) |
            zeroIn(x ^ (kOnes * 0x7F))) != 0;
}

// See Json::EscapeTo; Out is a std::string or a Sink.
template <class Out>
void EscapeInto(Out& out, std::string_view text) {
    const std::size_t n = text.size();
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        // Eight plain bytes at a time; otherwise byte by byte through them.
        if (i + 8 <= n && !NeedsLook(text.data() + i)) {
            i += 8;
            continue;
        }
        // A multi-byte sequence may carry i past stop. That is fine, as the outer loop goes on
        // from i wherever it is.
        const std::size_t stop = std::min(n, i + 8);
        while (i < stop) {
            const auto c = static_cast<unsigned char>(text[i]);
            const std::uint8_t k = kClass[c];
            if (k == 0) {
                ++i;
                continue;
            }
            if (k == 2) {
                bool ok = true;
                std::size_t next = i;
                const char32_t cp = utf::DecodeUtf8(text, next, &ok);
                if (!ok || !EscapedCodePoint(cp)) {
                    i = next;  // not UTF-8 (copied as it is), or a character that needs no escape
                    continue;
                }
                // The pending run has to go out before the escape to keep the order; setting run
                // to next then leaves out the original bytes.
                out.append(text.data() + run, i - run);
                AppendUnicodeEscape(out, cp);
                i = next;
                run = i;
                continue;
            }
            out.append(text.data() + run, i - run);
            switch (c) {
                case '"': out.append("\\\"", 2); break;
                case '\\': out.append("\\\\", 2); break;
                case '\b': out.append("\\b", 2); break;
                case '\f': out.append("\\f", 2); break;
                case '\n': out.append("\\n", 2); break;
                case '\r': out.append("\\r", 2); break;
                case '\t': out.append("\\t", 2); break;
                // The remaining controls and DEL have no short form.
                default: AppendUnicodeEscape(out, c); break;
            }
            ++i;
            run = i;
        }
    }
    out.append(text.data() + run, n - run);
}

void AppendQuoted(Sink& out, std::string_view text) {
    out.push_back('"');
    EscapeInto(out, text);
    out.push_back('"');
}

void WriteTree(Sink& out, const PropertyTree& tree);

// A value that is not enquoted is written exactly as stored, without escaping, so its text has to
// be a valid JSON token already.
void WriteScalar(Sink& out, const PropertyEntry& entry) {
    if (entry.EnquoteValue())
        AppendQuoted(out, entry.Value());
    else
        out.append(entry.Value());
}

// The element index of an array key ("0", "1", ...); keys that are no index
// sort after all indices.
std::uint64_t ElementIndex(std::string_view key) {
    // The whole key must be digits that fit 64 bits. "12" gives 12; "1a" stops early, "-1" and the
    // empty key do not parse, and a number too large sets ec, so these give UINT64_MAX.
    std::uint64_t index = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
    return ec == std::errc() && end == key.data() + key.size() && !key.empty() ? index : UINT64_MAX;
}

// An array holding both scalars and trees, written in element order so that
// reading it back gives every element its index again.
void WriteMixedArray(Sink& out, const PropertyTree& tree) {
    struct Element {
        std::uint64_t index;
        std::size_t scalar;  // SIZE_MAX: a tree
        const PropertyTreeEntry* child;
    };
    std::vector<Element> elements;
    elements.reserve(tree.Count());
    const auto scalars = tree.Properties();
    for (std::size_t i = 0; i < scalars.size(); ++i) elements.push_back({ElementIndex(scalars[i].key), i, nullptr});
    // The address of e is kept past this loop, so the range has to refer to entries stored in the
    // tree.
    for (const auto& e : tree.PropertyTrees()) elements.push_back({ElementIndex(e.key), SIZE_MAX, &e});
    // Stable, so elements with equal indices, such as the keys that are no index, stay in the
    // order they were collected: scalars before trees.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const Element& a, const Element& b) { return a.index < b.index; });
    out.push_back('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out.push_back(',');
        if (elements[i].scalar != SIZE_MAX)
            WriteScalar(out, scalars[elements[i].scalar]);
        else
            WriteTree(out, *elements[i].child->tree);
    }
    out.push_back(']');
}

// Recurses once per nesting level. Scalars are written before child trees, so an object's members
// come out grouped by kind.
void WriteTree(Sink& out, const PropertyTree& tree) {
    const bool array = tree.HasSequentialLayout();
    // Grouping by kind would change positions in an array: [{"a":1},2] would come out as
    // [2,{"a":1}].
    if (array && !tree.Properties().empty() && !tree.PropertyTrees().empty()) {
        WriteMixedArray(out, tree);
        return;
    }
    out.push_back(array ? '[' : '{');
    bool first = true;
    for (const auto& entry : tree.Properties()) {
        if (!first) out.push_back(',');
        first = false;
        // Array keys are dropped, because the position in the output stands for them.
        if (!array) {
            AppendQuoted(out, entry.key);
            out.push_back(':');
        }
        WriteScalar(out, entry);
    }
    for (const auto& entry : tree.PropertyTrees()) {
        if (!first) out.push_back(',');
        first = false;
        if (!array) {
            AppendQuoted(out, entry.key);
            out.push_back(':');
        }
        WriteTree(out, *entry.tree);
    }
    out.push_back(array ? ']' : '}');
}

}  // namespace

void Json::EscapeTo(std::string& out, std::string_view text) { EscapeInto(out, text); }

std::string Json::Escape(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() + 8);
    EscapeTo(out, text);
    return out;
}

// Adds the quotes only. Unlike AppendQuoted it does not escape, so raw text has to go through
// Escape before.
std::string Json::Enquote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

std::string Json::GetJsonFromPropertyTree(const PropertyTree& tree, bool prettyPrint) {
    std::string text = JsonParser::GetJsonFromPropertyTree(tree);
    return prettyPrint ? JsonUtility::PrettyPrintJson(text) : text;
}

// Parses from offset 0; what the parser stores in end is dropped.
std::shared_ptr<PropertyTree> Json::GetPropertyTreeFromJson(std::string_view text) {
    std::size_t end = 0;
    return JsonParser::ParseJsonToPropertyTree(text, 0, end);
}

// Appends after what out already holds. If WriteTree throws, out is unchanged, since the sink
// writes to it only in Finish.
void JsonParser::AppendJson(std::string& out, const PropertyTree& tree) {
    Sink sink(out);
    WriteTree(sink, tree);
    sink.Finish();
}

std::string JsonParser::GetJsonFromPropertyTree(const PropertyTree& tree) {
    std::string out;
    AppendJson(out, tree);
    return out;
}

}  // namespace velmora::serialization
