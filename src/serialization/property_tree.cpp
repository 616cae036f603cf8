/*
 * Stores a document node as a list of scalars and a list of child trees, and supplies the arena
 * memory that parsed or cloned documents live in. A scalar stays plain text until a caller asks
 * for its property object; Promote then creates one and the scalar refers to it from there on.
 * Lookups, path walks, edits and merges go through Find, whose signed result tells scalar from
 * child tree. Edits must keep three things in step: the lazily built key index, the flags saying
 * who owns the key bytes, and the promoted list. Update merges first and sends value events
 * afterwards.
 */
#include <velmora/serialization/property_tree.h>

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <velmora/foundation/exceptions.h>
#include <velmora/serialization/json_diagnostics.h>
#include <velmora/support/errors.h>

namespace velmora::serialization {

using foundation::Exceptions;

namespace {
// Up to 16 members are found by scanning; the 17th makes Find build a hash index.
constexpr std::size_t kIndexThreshold = 16;
constexpr char kEmpty[] = "";

std::string Quoted(std::string_view key) { return "'" + std::string(key) + "'"; }

// The exact type is tested first because that is cheaper than dynamic_cast, which then covers
// derived classes. The result is null for other kinds of SmartProperty.
const JsonProperty* AsJsonPointer(const SmartProperty& p) {
    if (typeid(p) == typeid(JsonProperty)) return static_cast<const JsonProperty*>(&p);
    return dynamic_cast<const JsonProperty*>(&p);
}
}  // namespace

// ---- TreeArena

namespace {
// Room for the chunk's own fields, and no less than the strictest standard alignment, so that the
// data behind the header of an aligned chunk is aligned as well.
constexpr std::size_t kChunkHeader = alignof(std::max_align_t) > 2 * sizeof(void*) ? alignof(std::max_align_t)
                                                                                   : 2 * sizeof(void*);
}  // namespace

// Free standard chunks by size (4 KiB, 8 KiB, ... 64 KiB), for this thread.
// Trivially destructible, so arenas freed late in the thread's exit (by
// thread-local or static objects) still find it; a separate thread-local
// object gives the chunks back when the thread ends.
struct TreeArena::ChunkCache {
    static constexpr std::size_t kClasses = 5;
    static_assert(kFirst << (kClasses - 1) == kMost);
    // One singly linked list per size class, chained through Chunk::next.
    Chunk* free[kClasses] = {};
    // Sum of Chunk::size over the lists, headers not counted; Keep holds it at or below
    // kCachedMost.
    std::size_t bytes = 0;
    bool armed = false;  // the thread's drainer exists
    bool gone = false;   // the thread is ending: chunks go straight to the heap

    struct Drainer {
        ~Drainer() {
            ChunkCache& cache = Cache();
            cache.Drain();
            // Set after draining, so that chunks from arenas destroyed later in the thread's exit
            // are refused by Keep; nothing would free them any more.
            cache.gone = true;
        }
    };

    // Index of the class with exactly this size, or kClasses for none. 8 KiB gives 1; 5000 bytes
    // stop at the 8 KiB class, do not match it, and give 5.
    static std::size_t ClassOf(std::size_t size) noexcept {
        std::size_t c = 0;
        while (c < kClasses && (kFirst << c) < size) ++c;
        return c < kClasses && (kFirst << c) == size ? c : kClasses;
    }
    // Returns null when the class has no chunk. The size field of a returned chunk is still right,
    // but next is stale and has to be set by the caller.
    Chunk* Take(std::size_t size) noexcept {
        const std::size_t c = ClassOf(size);
        if (c >= kClasses || !free[c]) return nullptr;
        Chunk* chunk = free[c];
        free[c] = chunk->next;
        bytes -= size;
        return chunk;
    }
    // On true the cache owns the chunk; on false it stays with the caller, who has to free it.
    bool Keep(Chunk* chunk) noexcept {
        const std::size_t c = ClassOf(chunk->size);
        if (gone || c >= kClasses || bytes + chunk->size > kCachedMost) return false;
        // The drainer is created with the first chunk kept, so a thread that caches nothing
        // registers no destructor.
        if (!armed) {
            armed = true;
            thread_local Drainer drainer;
            static_cast<void>(drainer);
        }
        chunk->next = free[c];
        free[c] = chunk;
        bytes += chunk->size;
        return true;
    }
    // The reference walks each list head down to null, so the lists are empty and usable
    // afterwards. ReleaseCachedChunks relies on this in the middle of a thread's life.
    void Drain() noexcept {
        for (Chunk*& list : free)
            while (list) {
                Chunk* next = list->next;
                ::operator delete(list);
                list = next;
            }
        bytes = 0;
    }
};

// constinit rules out dynamic initialisation, and the assertion rules out a destructor at thread
// exit; together they let late destructors reach the cache.
TreeArena::ChunkCache& TreeArena::Cache() noexcept {
    static_assert(std::is_trivially_destructible_v<ChunkCache>);
    thread_local constinit ChunkCache cache;
    return cache;
}

// Gives back raw memory only. No destructor of an object placed in the arena runs here, so these
// objects must be gone already.
TreeArena::~TreeArena() {
    ChunkCache& cache = Cache();
    // The list runs from the newest chunk to the first; reversed, the cache
    // keeps the first ones (lowest in the C heap) and the rest go back.
    // Chunks kept from the end of a large document would hold the heap's top
    // and keep everything below them from going back to the system.
    Chunk* oldest = nullptr;
    while (chunks_) {
        Chunk* next = chunks_->next;
        chunks_->next = oldest;
        oldest = chunks_;
        chunks_ = next;
    }
    std::size_t room = kCachedMost > cache.bytes ? kCachedMost - cache.bytes : 0;
    while (oldest) {
        Chunk* next = oldest->next;
        // The size tells where a chunk came from: above kMost it was mapped, 0 marks a block with
        // a chunk of its own, and anything else is a standard chunk that may be cached.
        if (oldest->size > kMost) {
            Unmap(oldest);
        } else if (oldest->size == 0 || room < oldest->size || !cache.Keep(oldest)) {
            ::operator delete(oldest);
        } else {
            room -= oldest->size;
        }
        oldest = next;
    }
}

void TreeArena::ReleaseCachedChunks() noexcept { Cache().Drain(); }

// A kMapped chunk at a kMapped boundary (so that it can be one huge page),
// or null when the system gives none.
TreeArena::Chunk* TreeArena::Map() noexcept {
    // Twice the size is mapped because a range of 2 * kMapped contains an aligned piece of kMapped
    // wherever it starts; the rest is unmapped again.
    void* p = ::mmap(nullptr, 2 * kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // Rounds up to the boundary, which needs kMapped to be a power of two. For a start at kMapped
    // + 4096 the piece begins at 2 * kMapped, so kMapped - 4096 bytes go in front and 4096 behind.
    const std::uintptr_t aligned = (at + kMapped - 1) & ~static_cast<std::uintptr_t>(kMapped - 1);
    if (aligned > at) ::munmap(p, aligned - at);
    if (aligned + kMapped < at + 2 * kMapped)
        ::munmap(reinterpret_cast<void*>(aligned + kMapped), at + kMapped - aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), kMapped, MADV_HUGEPAGE);
#endif
    auto* c = reinterpret_cast<Chunk*>(aligned);
    // Leaves out the header, so that cur_ + size in TakeSlow is exactly the end of the mapping.
    c->size = kMapped - kChunkHeader;
    return c;
}

void TreeArena::Unmap(Chunk* chunk) noexcept { ::munmap(static_cast<void*>(chunk), kMapped); }

// Serves a request from a new chunk, trying in turn a mapped one, one for this block alone, and a
// cached or new standard one. Except for the block with its own chunk, the rest of the previous
// chunk is given up.
void* TreeArena::TakeSlow(std::size_t n, std::size_t align) {
    // The data of a heap chunk starts at max_align_t alignment only, and the large-block path
    // returns that start unadjusted.
    if (align > alignof(std::max_align_t)) throw std::bad_alloc();
    if (mapped_ && n <= kMapped / 4) {
        if (Chunk* c = Map()) {
            c->next = chunks_;
            chunks_ = c;
            cur_ = reinterpret_cast<std::uintptr_t>(c) + kChunkHeader;
            end_ = cur_ + c->size;
            // Rounds up to a multiple of align, a power of two: 0x1008 with align 16 becomes
            // 0x1010. The quarter limit on n leaves room for this shift.
            const std::uintptr_t p = (cur_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
            cur_ = p + n;
            return reinterpret_cast<void*>(p);
        }
        // Falls back to heap chunks, so that the following requests do not repeat the failing
        // system call.
        mapped_ = false;
    }
    // Limits what is wasted when a chunk is left early. With next_ at 8 KiB, 3000 bytes exceed the
    // limit of 2048 and get their own chunk.
    if (n > (mapped_ ? kMapped : next_) / 4) {
        // A large block gets a chunk of its own; the current one stays open.
        auto* c = static_cast<Chunk*>(::operator new(kChunkHeader + n));
        c->next = chunks_;
        // 0 keeps the destructor from offering this odd-sized chunk to the cache.
        c->size = 0;
        chunks_ = c;
        return reinterpret_cast<char*>(c) + kChunkHeader;
    }
    Chunk* c = Cache().Take(next_);
    if (!c) {
        c = static_cast<Chunk*>(::operator new(kChunkHeader + next_));
        c->size = next_;
    }
    c->next = chunks_;
    chunks_ = c;
    cur_ = reinterpret_cast<std::uintptr_t>(c) + kChunkHeader;
    end_ = cur_ + next_;
    // Small documents stay small and large ones need few chunks: sizes double up to kMost and then
    // stay there.
    if (next_ < kMost) next_ = next_ * 2 > kMost ? kMost : next_ * 2;
    const std::uintptr_t p = (cur_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    cur_ = p + n;
    return reinterpret_cast<void*>(p);
}

// ---- members

struct PropertyTree::KeyIndex {
    // The views point at the members' own key bytes, so those must stay in place while the index
    // exists. Values use the slot encoding of Find.
    std::unordered_map<std::string_view, std::ptrdiff_t> slots;
};

// Parts that many trees do without, kept behind one pointer so that the tree itself stays within
// the size asserted below.
struct PropertyTree::Extras {
    Promoted promoted;
    std::unique_ptr<KeyIndex> index;
    LazyEvent<> objectChanged;
};

// Reached from const members too, so a call that only reads can still allocate and write to the
// tree.
PropertyTree::Extras& PropertyTree::Extra() const {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}
PropertyTree::Promoted& PropertyTree::PromotedList() const { return Extra().promoted; }
// Requires extras_ to exist. Callers check kPromoted on a scalar first or have just called
// PromotedList.
PropertyTree::Promoted& PropertyTree::promoted() const noexcept { return extras_->promoted; }
bool PropertyTree::HasIndex() const noexcept { return extras_ && extras_->index; }
Event<>& PropertyTree::ObjectChanged() { return Extra().objectChanged.Get(); }

PropertyTree::PropertyTree() : PropertyTree(false) {}
PropertyTree::PropertyTree(bool sequentialLayout) { SetHasSequentialLayout(sequentialLayout); }
PropertyTree::PropertyTree(ArenaTag, bool sequentialLayout) { SetHasSequentialLayout(sequentialLayout); }
static_assert(sizeof(void*) != 8 || sizeof(PropertyTree) <= 48, "a parsed document holds one per object");
PropertyTree::~PropertyTree() { ClearMembers(); }

// Copies the key bytes without a terminator; the length travels separately. The caller owns the
// result until it is stored in a member, and must compare it with kEmpty before deleting. The flag
// is set before the allocation, which does no harm if that throws, since ReleaseScalar looks at
// each scalar's own flag.
const char* PropertyTree::OwnedKey(std::string_view key) {
    if (key.empty()) return kEmpty;
    SetOwnsKeys();
    char* p = new char[key.size()];
    std::memcpy(p, key.data(), key.size());
    return p;
}

// Copies the child tree keys that point into a document, so that every
// non-empty one is owned from now on.
void PropertyTree::OwnTreeKeys() {
    // One flag covers all child tree keys, so owned and borrowed ones must not be mixed.
    if (TreeKeysOwned()) return;
    std::vector<const char*> copies;
    copies.reserve(trees_.size());
    // All copies are made before a slot is changed, so a failed allocation leaves the tree as it
    // was. The reserve above keeps push_back from throwing after a key was allocated.
    try {
        for (const auto& t : trees_) copies.push_back(OwnedKey(t.entry.key));
    } catch (...) {
        for (const char* c : copies)
            if (c != kEmpty) delete[] c;
        throw;
    }
    // The index holds views of the old key bytes; the next Find that needs one builds it from the
    // copies.
    DropIndex();
    for (std::size_t i = 0; i < trees_.size(); ++i)
        trees_[i].entry.key = std::string_view(copies[i], trees_[i].entry.key.size());
    SetTreeKeysOwned(true);
}

// The key stands at the start of text, so text is the pointer to delete. Clearing the flag
// prevents a second delete if the scalar is released again.
void PropertyTree::ReleaseScalar(Scalar& s) noexcept {
    if (s.flags & kOwnsKey) delete[] s.text;
    s.flags = s.flags & ~kOwnsKey;
}

// Frees what scalar i holds but leaves its slot in scalars_; the caller erases that. The promoted
// list has no gaps, so a removed place is filled from its end.
void PropertyTree::ReleaseScalarAt(std::size_t i) noexcept {
    Scalar& s = scalars_[i];
    if (s.flags & kPromoted) {
        // The last promoted property moves into the freed place.
        const std::uint32_t at = s.valueSize;
        // For a promoted scalar valueSize is its place in the list. With A, B, C promoted and A
        // removed, C moves to place 0, the scalar that said 2 now says 0, and the last place is
        // popped.
        const auto last = static_cast<std::uint32_t>(promoted().size() - 1);
        if (at != last) {
            promoted()[at] = std::move(promoted()[last]);
            for (auto& other : scalars_)
                if ((other.flags & kPromoted) && other.valueSize == last) {
                    other.valueSize = at;
                    break;
                }
        }
        promoted().pop_back();
    }
    ReleaseScalar(s);
}

// Keys are freed while the members still hold their pointers, and only where the tree owns them;
// others belong to the memory the document was built in.
void PropertyTree::ClearMembers() noexcept {
    if (OwnsKeys())
        for (auto& s : scalars_) ReleaseScalar(s);
    if (TreeKeysOwned())
        for (auto& t : trees_)
            if (!t.entry.key.empty()) delete[] t.entry.key.data();
    SetTreeKeysOwned(false);
    scalars_.clear();
    if (!trees_.empty()) {
        DropScope scope;
        trees_.clear();
    }
    // Only the list and the index go. The Extras object stays because subscribers to ObjectChanged
    // must outlast a change of contents.
    if (extras_) {
        extras_->promoted.clear();
        extras_->index.reset();
    }
}

// A promoted property that is no JsonProperty has no JSON type; it counts as a string, and
// PromotedEnquote has it quoted to match.
JsonObjectType PropertyTree::PromotedType(std::size_t p) const noexcept {
    const JsonProperty* json = AsJsonPointer(*promoted()[p]);
    return json ? json->ObjectType() : JsonObjectType::String;
}

bool PropertyTree::PromotedEnquote(std::size_t p) const noexcept {
    const JsonProperty* json = AsJsonPointer(*promoted()[p]);
    return json ? json->EnquoteValue() : true;
}

// Turns scalar i into a shared property object, once; later calls return the same one. The scalar
// keeps its key, while the value lives in the object from now on. The reference points into the
// promoted list, so it does not survive the list growing.
const std::shared_ptr<SmartProperty>& PropertyTree::Promote(std::size_t i) const {
    Scalar& s = scalars_[i];
    if (s.flags & kPromoted) return promoted()[s.valueSize];
    const auto type = static_cast<JsonObjectType>(s.type);
    Promoted& list = PromotedList();
    // The place in the list is stored in valueSize, so it must stay within the range of that
    // field.
    if (list.size() >= Scalar::kMostInline) throw std::length_error("too many properties taken from one tree");
    list.push_back(std::make_shared<JsonProperty>(std::string(s.Text()), type));
    // Must come after Text() was read, since valueSize changes its meaning from text length to
    // list place. kLong describes a stored text and is cleared with it. If anything above throws,
    // the scalar is still plain text.
    s.valueSize = static_cast<std::uint32_t>(list.size() - 1);
    s.flags = (s.flags & ~Scalar::kLong) | kPromoted;
    return list.back();
}

// Gives an independent property without promoting the source, so a merge leaves its patch as it
// was.
std::shared_ptr<SmartProperty> PropertyTree::CloneScalar(std::size_t i) const {
    const Scalar& s = scalars_[i];
    if (s.flags & kPromoted) return promoted()[s.valueSize]->Clone();
    return std::make_shared<JsonProperty>(std::string(s.Text()), static_cast<JsonObjectType>(s.type));
}

// The result refers either to the promoted property or to scratch, so the caller must keep both
// alive while using it. A property of another kind is represented by a JsonProperty made from its
// value alone.
const JsonProperty& PropertyEntry::AsJson(std::optional<JsonProperty>& scratch) const {
    const PropertyTree& t = *property.tree_;
    const PropertyTree::Scalar& s = t.scalars_[property.index_];
    if (s.flags & PropertyTree::kPromoted) {
        const SmartProperty& p = *t.promoted()[s.valueSize];
        if (const JsonProperty* json = AsJsonPointer(p)) return *json;
        return scratch.emplace(p.Value());
    }
    return scratch.emplace(std::string(s.Text()), static_cast<JsonObjectType>(s.type));
}

// ---- lookup

void PropertyTree::DropIndex() noexcept {
    if (extras_) extras_->index.reset();
}

// Returns i for scalar i, ~i for child tree i (so tree 0 is -1 and tree 1 is -2), or kMissing.
// kMissing has to be compared first, as a check of the sign alone would not tell it apart.
std::ptrdiff_t PropertyTree::Find(std::string_view key) const {
    if (Count() <= kIndexThreshold) {
        for (std::size_t i = 0; i < scalars_.size(); ++i)
            if (scalars_[i].Key() == key) return static_cast<std::ptrdiff_t>(i);
        for (std::size_t i = 0; i < trees_.size(); ++i)
            if (trees_[i].entry.key == key) return ~static_cast<std::ptrdiff_t>(i);
        return kMissing;
    }
    auto& index = Extra().index;
    if (!index) {
        index = std::make_unique<KeyIndex>();
        index->slots.reserve(Count());
        // emplace keeps an existing entry, so for a repeated key the first one wins, and scalars
        // win over trees, just as in the scan above.
        for (std::size_t i = 0; i < scalars_.size(); ++i)
            index->slots.emplace(scalars_[i].Key(), static_cast<std::ptrdiff_t>(i));
        for (std::size_t i = 0; i < trees_.size(); ++i)
            index->slots.emplace(trees_[i].entry.key, ~static_cast<std::ptrdiff_t>(i));
    }
    auto it = index->slots.find(key);
    return it == index->slots.end() ? kMissing : it->second;
}

// Adds to an index that exists; otherwise the next Find that needs one reads all members anyway.
// The key must be the view stored in the member, not the caller's, because the index keeps it.
void PropertyTree::Indexed(std::string_view key, std::ptrdiff_t slot) {
    if (HasIndex()) extras_->index->slots.emplace(key, slot);
}

// A null key is a view without data, such as a default-constructed string_view; "" passes. Callers
// test the result too, so they stop even if Throw returns.
bool PropertyTree::CheckKey(std::string_view key) const {
    if (key.data() != nullptr) return true;
    Exceptions::Throw(ArgumentNullException("Value cannot be null. (Parameter 'key')", std::string("key")));
    return false;
}

void PropertyTree::Changed() {
    if (!SuppressChanged()) OnObjectChanged();
}

void PropertyTree::OnObjectChanged() {
    // Without extras_ there can be no subscriber, since ObjectChanged creates it.
    if (extras_) extras_->objectChanged.Raise();
}

// Takes one step along a path: returns the child tree named before the first separator and puts
// what follows into rest. Null with headMissing unset means that key has no separator; with it
// set, the head is absent or names a scalar, which cannot be entered.
const PropertyTree* PropertyTree::Descend(std::string_view key, std::string_view& rest, bool& headMissing) const {
    const std::size_t cut = key.find(ConfigTreeSeparatorChar);
    if (cut == std::string_view::npos) return nullptr;
    const std::string_view head = key.substr(0, cut);
    rest = key.substr(cut + 1);
    const std::ptrdiff_t slot = Find(head);
    if (slot == kMissing || slot >= 0) {
        headMissing = true;
        return nullptr;
    }
    return trees_[static_cast<std::size_t>(~slot)].entry.tree.get();
}

// At each level the whole remaining key is tried before it is split, so a member whose own key
// contains the separator is found first. With propertiesOnly a child tree of that name does not
// count, and the search goes on to the split.
bool PropertyTree::ContainsOnPath(std::string_view key, bool propertiesOnly) const {
    if (!CheckKey(key)) return false;
    const PropertyTree* t = this;
    for (;;) {
        const std::ptrdiff_t slot = t->Find(key);
        if (slot != kMissing && (!propertiesOnly || slot >= 0)) return true;
        bool missing = false;
        std::string_view rest;
        t = t->Descend(key, rest, missing);
        if (!t) return false;
        key = rest;
    }
}

bool PropertyTree::ContainsKey(std::string_view key) const { return ContainsOnPath(key, false); }

bool PropertyTree::ContainsPropertyKey(std::string_view key) const { return ContainsOnPath(key, true); }

// Looks at direct children only; the key is not split into a path.
bool PropertyTree::ContainsPropertyTreeKey(std::string_view key) const {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    return slot != kMissing && slot < 0;
}

// Returns the object the tree itself uses, so a value set through it shows in the tree. The scalar
// is promoted by this call.
std::shared_ptr<SmartProperty> PropertyTree::GetProperty(std::string_view key) const {
    if (!CheckKey(key)) return nullptr;
    const std::string_view whole = key;
    const PropertyTree* t = this;
    for (;;) {
        const std::ptrdiff_t slot = t->Find(key);
        if (slot != kMissing && slot >= 0) return t->Promote(static_cast<std::size_t>(slot));
        bool missing = false;
        std::string_view rest;
        t = t->Descend(key, rest, missing);
        if (!t) {
            // Only a path whose head cannot be entered is logged; a plain key that is absent gives
            // null silently.
            if (missing)
                diagnostics::LogWarning("Requested path " + std::string(whole) +
                                        " cannot be resolved in property tree ");
            return nullptr;
        }
        key = rest;
    }
}

// The default stands in for an absent property only; an existing empty value is returned as it is.
std::string PropertyTree::GetProperty(std::string_view key, std::string_view defaultValue) const {
    auto p = GetProperty(key);
    return p ? p->Value() : std::string(defaultValue);
}

// Hands out the child itself and not a copy, so edits to it show in this tree.
std::shared_ptr<PropertyTree> PropertyTree::GetPropertyTree(std::string_view key) const {
    if (!CheckKey(key)) return nullptr;
    const std::string_view whole = key;
    const PropertyTree* t = this;
    for (;;) {
        const std::ptrdiff_t slot = t->Find(key);
        if (slot != kMissing && slot < 0) return t->trees_[static_cast<std::size_t>(~slot)].entry.tree;
        bool missing = false;
        std::string_view rest;
        t = t->Descend(key, rest, missing);
        if (!t) {
            if (missing)
                diagnostics::LogWarning("Requested path " + std::string(whole) +
                                        " cannot be resolved in property tree ");
            return nullptr;
        }
        key = rest;
    }
}

// ---- changes

void PropertyTree::AddProperty(std::string_view key, std::string value) {
    AddProperty(key, std::make_shared<JsonProperty>(std::move(value), JsonObjectType::String));
}

// Stores the caller's object without copying it. The key is taken literally, not as a path, and
// must not be in use by a scalar or a child tree.
void PropertyTree::AddProperty(std::string_view key, std::shared_ptr<SmartProperty> property) {
    if (!CheckKey(key)) return;
    if (!property) {
        Exceptions::Throw(
            ArgumentNullException("Value cannot be null. (Parameter 'property')", std::string("property")));
        return;
    }
    const std::ptrdiff_t slot = Find(key);
    if (slot != kMissing && slot < 0) {
        Exceptions::Throw(ArgumentException("A property with the same key " + Quoted(key) +
                                                " already exists in the property tree. Consider using "
                                                "AddOrUpdateProperty method if you want different behaviour.",
                                            std::string("key")));
        return;
    }
    if (slot != kMissing) {
        Exceptions::Throw(ArgumentException(
            "An item with the same key has already been added. Key: " + std::string(key), std::string("key")));
        return;
    }
    Promoted& list = PromotedList();
    if (list.size() >= Scalar::kMostInline) throw std::length_error("too many properties in one tree");
    list.push_back(std::move(property));
    const char* text = OwnedKey(key);
    try {
        // Such a scalar has no text value: its value size is the place in the list, just filled by
        // push_back. kEmpty is not marked as owned, so it is not deleted.
        scalars_.push_back(Scalar::Make(text, key.size(), list.size() - 1, JsonObjectType::String,
                                        kPromoted | (text != kEmpty ? kOwnsKey : 0)));
    } catch (...) {
        if (text != kEmpty) delete[] text;
        list.pop_back();
        throw;
    }
    // Uses the stored key, because the caller's view may end with this call.
    Indexed(scalars_.back().Key(), static_cast<std::ptrdiff_t>(scalars_.size() - 1));
    Changed();
}

void PropertyTree::AddOrUpdateProperty(std::string_view key, std::string value) {
    if (!CheckKey(key)) return;
    const std::ptrdiff_t slot = Find(key);
    if (slot != kMissing && slot >= 0) {
        // The existing object is changed in place, so whoever got it from GetProperty sees the new
        // value.
        Promote(static_cast<std::size_t>(slot))->SetValue(std::move(value));
        Changed();
        return;
    }
    // If the key names a child tree, the error comes from AddProperty.
    AddProperty(key, std::move(value));
}

bool PropertyTree::RemoveProperty(std::string_view key) {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    if (slot == kMissing || slot < 0) return false;
    // Before the erase, while the slot still tells which key and promoted place to free.
    ReleaseScalarAt(static_cast<std::size_t>(slot));
    scalars_.erase(scalars_.begin() + slot);
    // Slots behind the erased one moved down by one, so the numbers in the index are out of date.
    DropIndex();
    Changed();
    return true;
}

void PropertyTree::AddPropertyTree(std::string_view key, std::shared_ptr<PropertyTree> tree) {
    if (!CheckKey(key)) return;
    if (!tree) {
        Exceptions::Throw(ArgumentNullException("Value cannot be null. (Parameter 'tree')", std::string("tree")));
        return;
    }
    const std::ptrdiff_t slot = Find(key);
    if (slot != kMissing && slot >= 0) {
        Exceptions::Throw(ArgumentException(
            "A property tree with the same key " + Quoted(key) + " already exists in the property tree.",
            std::string("key")));
        return;
    }
    if (slot != kMissing) {
        Exceptions::Throw(ArgumentException(
            "An item with the same key has already been added. Key: " + std::string(key), std::string("key")));
        return;
    }
    // The new key is owned, and the ownership flag holds for all of them, so borrowed keys are
    // copied first.
    OwnTreeKeys();
    const char* text = OwnedKey(key);
    try {
        trees_.push_back(TreeSlot{PropertyTreeEntry{std::string_view(text, key.size()), std::move(tree)}});
    } catch (...) {
        if (text != kEmpty) delete[] text;
        throw;
    }
    // push_back put the tree at the end, so the slots already in the index keep their numbers.
    Indexed(trees_.back().entry.key, ~static_cast<std::ptrdiff_t>(trees_.size() - 1));
    Changed();
}

bool PropertyTree::RemovePropertyTree(std::string_view key) {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    if (slot == kMissing || slot >= 0) return false;
    auto it = trees_.begin() + ~slot;
    // The key must be freed before the erase drops the only pointer to it. A borrowed key is left
    // to the document's memory.
    if (TreeKeysOwned() && !it->entry.key.empty()) delete[] it->entry.key.data();
    trees_.erase(it);
    DropIndex();
    Changed();
    return true;
}

// Afterwards both trees hold the same property objects and the same child trees, so a later change
// to one of these shows in both. That requires promoting all scalars of other. No change event is
// raised here.
void PropertyTree::ShareMembersOf(const PropertyTree& other) {
    if (&other == this) return;
    // Build first, then swap in: other may be a subtree of this one.
    MemberVector<Scalar> scalars;
    MemberVector<TreeSlot> trees;
    Promoted promoted;
    // Frees the keys built so far; the vectors release the shared pointers by themselves.
    const auto drop = [&] {
        for (auto& s : scalars) ReleaseScalar(s);
        for (auto& t : trees)
            if (!t.entry.key.empty()) delete[] t.entry.key.data();
    };
    try {
        // With the room reserved, push_back does not allocate, so a key just copied cannot be lost
        // between the two calls.
        scalars.reserve(other.scalars_.size());
        promoted.reserve(other.scalars_.size());
        for (std::size_t i = 0; i < other.scalars_.size(); ++i) {
            promoted.push_back(other.Promote(i));
            const std::string_view key = other.scalars_[i].Key();
            const char* text = OwnedKey(key);
            scalars.push_back(Scalar::Make(text, key.size(), promoted.size() - 1, JsonObjectType::String,
                                           kPromoted | (text != kEmpty ? kOwnsKey : 0)));
        }
        trees.reserve(other.trees_.size());
        for (const auto& t : other.trees_) {
            const char* text = OwnedKey(t.entry.key);
            try {
                trees.push_back(TreeSlot{PropertyTreeEntry{std::string_view(text, t.entry.key.size()), t.entry.tree}});
            } catch (...) {
                if (text != kEmpty) delete[] text;
                throw;
            }
        }
    } catch (...) {
        drop();
        throw;
    }
    // May destroy other if it was held by this tree, so other is not read after this point.
    ClearMembers();
    SetOwnsKeys();
    // Set after ClearMembers, which resets this flag. The new tree keys are all own copies or
    // empty.
    SetTreeKeysOwned(true);
    scalars_.swap(scalars);
    trees_.swap(trees);
    if (!promoted.empty()) PromotedList().swap(promoted);
}

// ---- copies and merges

PropertyTree::StoredScalar PropertyTree::CopyScalar(TreeArena& arena, std::string_view key, std::string_view value,
                                                    JsonObjectType type) {
    const std::size_t n = key.size() + value.size();
    if (value.size() > StoredScalar::kMostInline) {
        // A value too long for the size field has its length in the eight bytes before the key.
        // The pointer is set behind them, so the key is read the same way in both layouts.
        char* at = arena.TakeText(sizeof(std::uint64_t) + n) + sizeof(std::uint64_t);
        // Copied with memcpy because text in the arena need not be aligned for a 64-bit integer.
        const std::uint64_t length = value.size();
        std::memcpy(at - sizeof length, &length, sizeof length);
        std::memcpy(at, key.data(), key.size());
        std::memcpy(at + key.size(), value.data(), value.size());
        return StoredScalar::Make(at, key.size(), 0, type, StoredScalar::kLong);
    }
    // With both parts empty nothing is written below, so the constant behind the const_cast stays
    // untouched.
    char* text = n ? arena.TakeText(n) : const_cast<char*>(kEmpty);
    if (!key.empty()) std::memcpy(text, key.data(), key.size());
    if (!value.empty()) std::memcpy(text + key.size(), value.data(), value.size());
    return StoredScalar::Make(text, key.size(), value.size(), type, 0);
}

// Fills copy, which must be empty, and recurses once per nesting level. Keys and plain values go
// into the arena; the ownership flags stay off, so ClearMembers leaves these bytes alone.
void PropertyTree::CloneInto(PropertyTree& copy, const ArenaAllocator<PropertyTree>& allocator) const {
    TreeArena& arena = *allocator.arena;
    copy.scalars_.reserve(scalars_.size(), &arena);
    for (std::size_t i = 0; i < scalars_.size(); ++i) {
        const Scalar& s = scalars_[i];
        if (s.flags & kPromoted) {
            const char* key = s.keySize ? arena.TakeText(s.keySize) : kEmpty;
            if (s.keySize) std::memcpy(const_cast<char*>(key), s.text, s.keySize);
            // A promoted value may be of any SmartProperty kind, so it clones itself; a copy of
            // the key text alone would lose it.
            copy.PromotedList().push_back(promoted()[s.valueSize]->Clone());
            copy.scalars_.push_back(
                Scalar::Make(key, s.keySize, copy.promoted().size() - 1, JsonObjectType::String, kPromoted));
        } else {
            copy.scalars_.push_back(CopyScalar(arena, s.Key(), s.Text(), static_cast<JsonObjectType>(s.type)));
        }
    }
    copy.trees_.reserve(trees_.size(), &arena);
    for (const auto& t : trees_) {
        const std::string_view key = t.entry.key;
        const char* text = key.empty() ? kEmpty : arena.TakeText(key.size());
        std::memcpy(const_cast<char*>(text), key.data(), key.size());
        auto child = MakeInArena(allocator, t.entry.tree->HasSequentialLayout());
        t.entry.tree->CloneInto(*child, allocator);
        copy.trees_.push_back(TreeSlot{PropertyTreeEntry{std::string_view(text, key.size()), std::move(child)}});
    }
}

// All nodes of the copy share one arena. Subscribers to ObjectChanged are not carried over.
std::shared_ptr<PropertyTree> PropertyTree::Clone() const {
    const ArenaRef arena;
    const ArenaAllocator<PropertyTree> allocator(arena.get());
    auto copy = MakeInArena(allocator, HasSequentialLayout());
    CloneInto(*copy, allocator);
    return copy;
}

// Events go out after the whole merge, so handlers see the finished tree. Each change holds a
// shared pointer, which keeps its property alive even if a handler removes it from the tree.
void PropertyTree::Update(const PropertyTree& patch) {
    std::vector<Change> changes;
    Merge(patch, changes);
    for (auto& c : changes) c.property->SendUpdateEvent(c.oldValue);
}

void PropertyTree::Merge(const PropertyTree& patch, std::vector<Change>& changes) {
    // A tree merged into itself has nothing to change, and the loops below must not run over lists
    // they modify.
    if (&patch == this) return;
    // Restores the earlier setting on each way out, exceptions included. Adding and removing
    // members would otherwise raise ObjectChanged for half-merged states.
    struct Quiet {
        PropertyTree& t;
        bool was;
        ~Quiet() { t.SetSuppressChanged(was); }
    } quiet{*this, SuppressChanged()};
    SetSuppressChanged(true);

    for (const auto& slot : patch.trees_) {
        const PropertyTreeEntry& entry = slot.entry;
        const std::ptrdiff_t at = Find(entry.key);
        // Trees on both sides are merged member by member, so keys the patch does not mention
        // survive.
        if (at != kMissing && at < 0) {
            trees_[static_cast<std::size_t>(~at)].entry.tree->Merge(*entry.tree, changes);
            continue;
        }
        // A scalar gives way to a tree of the same key. The patch's tree is cloned, so the two
        // documents share nothing afterwards.
        if (at != kMissing) RemoveProperty(entry.key);
        AddPropertyTree(entry.key, entry.tree->Clone());
    }
    for (std::size_t i = 0; i < patch.scalars_.size(); ++i) {
        const std::string_view key = patch.scalars_[i].Key();
        const std::string_view value = patch.ValueAt(i);
        const std::ptrdiff_t at = Find(key);
        if (at != kMissing && at < 0) {
            // Only the text null may replace a tree: the tree is removed and a scalar takes its
            // key. With any other value the tree stays and the change is logged.
            if (value == "null") {
                RemovePropertyTree(key);
                AddProperty(key, patch.CloneScalar(i));
            } else {
                diagnostics::LogWarning(
                    "The change from PropertyTree to Property is not supported for values other than 'null'!");
            }
        } else if (at != kMissing) {
            const auto mineAt = static_cast<std::size_t>(at);
            // An unobserved scalar that already matches stays as text.
            if (!(scalars_[mineAt].flags & kPromoted) && ValueAt(mineAt) == value &&
                TypeAt(mineAt) == patch.TypeAt(i) && EnquoteAt(mineAt) == patch.EnquoteAt(i))
                continue;
            const auto& mine = Promote(mineAt);
            // Copied before Update overwrites it; the event needs the old value.
            std::string old = mine->Value();
            const bool changed = mine->Update(std::string(value));
            // Keep the kind in step with the text, so the tree still writes valid JSON.
            if (auto* target = dynamic_cast<JsonProperty*>(mine.get())) {
                // A source that is no JsonProperty reports String only as a fallback, so its kind
                // must not be imposed on the target.
                const bool sourceIsJson = !(patch.scalars_[i].flags & kPromoted) ||
                                          AsJsonPointer(*patch.promoted()[patch.scalars_[i].valueSize]) != nullptr;
                if (sourceIsJson) {
                    target->SetObjectType(patch.TypeAt(i));
                    target->SetEnquoteValue(patch.EnquoteAt(i));
                }
            }
            // The answer of Update decides whether an event is due; the kind set above does not
            // count towards it.
            if (changed) changes.push_back(Change{mine, std::move(old)});
        } else {
            AddProperty(key, patch.CloneScalar(i));
        }
    }
}

}  // namespace velmora::serialization
