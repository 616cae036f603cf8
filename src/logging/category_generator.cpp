/*
 * Turns the compiler's text for a function into a dotted name, and that name into the list of its
 * prefixes that category rules are matched against. ForFunction runs both steps and keeps the
 * result in a process-wide table keyed by the address of the text, not its characters. Lookups
 * probe the table without a lock; inserts go through one mutex.
 */
#include <velmora/logging/category_generator.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::logging {

namespace {

// Removes "<...>" groups (template arguments, "<lambda()>") from a segment.
std::string StripTemplates(std::string_view s) {
    // Counts nesting, so "Map<K, List<V>>" gives "Map". A '>' outside a group is kept.
    std::string out;
    int depth = 0;
    for (char c : s) {
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (depth == 0)
            out.push_back(c);
    }
    return out;
}

}  // namespace

// Cuts the signature at both ends, then joins the segments with dots. "void
// Ns::Type<int>::Run(int)" is cut to "Ns::Type<int>::Run" and gives "Ns.Type.Run".
std::string CategoryGenerator::SourceName(std::string_view fn) {
    // The qualified name ends at the first '(' outside template brackets, and
    // starts after the last space before it (return type, "static", "virtual"),
    // or after a '*' or '&' of the return type.
    int angle = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < fn.size(); ++i) {
        const char c = fn[i];
        if (c == '<') ++angle;
        if (c == '>' && angle > 0) --angle;
        if (c == '(' && angle == 0) {
            // "(anonymous namespace)" is part of the name, not a parameter list.
            if (fn.substr(i).starts_with("(anonymous namespace)")) {
                // The text has 21 characters; adding 20 lands on its ')' and the loop's own
                // increment steps past it.
                i += 20;
                continue;
            }
            open = i;
            break;
        }
    }
    // Without a parameter list open is still npos, and the whole text is taken.
    std::string_view qualified = fn.substr(0, open);
    angle = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '<') ++angle;
        if (c == '>' && angle > 0) --angle;
        // The last match wins, so "static void Ns::F" starts at "Ns". The space inside "(anonymous
        // namespace)" must not count, or the name would be cut there.
        if (c == ' ' && angle == 0 && !qualified.substr(0, i).ends_with("anonymous")) start = i + 1;
        // clang binds a returned pointer or reference to the name: "const char *Ns::F()".
        if ((c == '*' || c == '&') && angle == 0 && i + 1 < qualified.size() &&
            (std::isalpha(static_cast<unsigned char>(qualified[i + 1])) || qualified[i + 1] == '_'))
            start = i + 1;
    }
    qualified = qualified.substr(start);

    std::string out;
    angle = 0;
    std::size_t segStart = 0;
    const auto flush = [&](std::string_view seg) {
        std::string s = StripTemplates(seg);
        // A segment that was only a template group is empty by now and adds no dot.
        if (s.empty() || s == "{anonymous}" || s == "(anonymous namespace)") return;
        if (!out.empty()) out.push_back('.');
        out += s;
    };
    for (std::size_t i = 0; i + 1 < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '<') ++angle;
        if (c == '>' && angle > 0) --angle;
        if (angle == 0 && c == ':' && qualified[i + 1] == ':') {
            flush(qualified.substr(segStart, i - segStart));
            segStart = i + 2;
            ++i;
        }
    }
    if (segStart < qualified.size()) flush(qualified.substr(segStart));
    return out;
}

// "Ns.Type.Run" has two dots and gives "Ns", "Ns.Type" and "Ns.Type.Run"; "Type.Run" has one and
// gives just "Type".
CategoryList CategoryGenerator::FromSourceName(std::string_view name) {
    CategoryList list;
    if (name.empty()) return list;
    const std::size_t firstDot = name.find('.');
    const bool hasNamespace = firstDot != std::string_view::npos &&
                              name.find('.', firstDot + 1) != std::string_view::npos;
    if (!hasNamespace) {
        list.emplace_back(name.substr(0, firstDot));
        return list;
    }
    for (std::size_t pos = name.find('.'); pos != std::string_view::npos; pos = name.find('.', pos + 1))
        list.emplace_back(name.substr(0, pos));
    list.emplace_back(name);
    return list;
}

namespace {

// Open addressing on the function-name pointer; entries are never removed.
constexpr std::size_t kSlots = 4096;
struct Slot {
    std::atomic<const char*> key{nullptr};
    std::atomic<const CategoryList*> value{nullptr};
};
struct Cache {
    Slot slots[kSlots];
    std::mutex m;                                                   // writers only
    std::map<const char*, std::unique_ptr<CategoryList>> overflow;  // when the table is full
    std::vector<std::unique_ptr<CategoryList>> owned;
};
Cache& TheCache() {
    static Cache* cache = new Cache();  // lists are handed out until process exit
    return *cache;
}
std::size_t Hash(const char* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    // The mask works as a modulo only while kSlots is a power of two.
    return static_cast<std::size_t>(v >> 20) & (kSlots - 1);
}
const CategoryList kEmpty;

}  // namespace

const CategoryList* CategoryGenerator::ForFunction(const char* fn) {
    if (!fn || !*fn) return nullptr;
    Cache& c = TheCache();
    const std::size_t h = Hash(fn);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& s = c.slots[(h + i) & (kSlots - 1)];
        const char* k = s.key.load(std::memory_order_acquire);
        if (k == fn) return s.value.load(std::memory_order_acquire);
        // Since entries stay for good, the first free slot proves that the pointer is not in the
        // table.
        if (!k) break;
    }
    std::lock_guard lock(c.m);
    auto list = std::make_unique<CategoryList>(FromSourceName(SourceName(fn)));
    const CategoryList* result = list->empty() ? &kEmpty : list.get();
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& s = c.slots[(h + i) & (kSlots - 1)];
        const char* k = s.key.load(std::memory_order_relaxed);
        // Another thread may have added the same pointer between the unlocked search and the lock.
        if (k == fn) return s.value.load(std::memory_order_relaxed);
        if (!k) {
            // The value goes in before the key: a reader that sees the key through its acquire
            // load is then sure to see the value too.
            s.value.store(result, std::memory_order_relaxed);
            s.key.store(fn, std::memory_order_release);
            if (result != &kEmpty) c.owned.push_back(std::move(list));
            return result;
        }
    }
    // With all slots taken, each call for such a pointer searches the whole table and then takes
    // the lock.
    auto& slot = c.overflow[fn];
    if (!slot) slot = std::move(list);
    return slot->empty() ? &kEmpty : slot.get();
}

}  // namespace velmora::logging
