#pragma once
// One JSON object or array: scalar members and child trees, each in insertion
// order, with "/" paths, a merge rule for patches and change notification.
//
// Keys are string_views; a default-constructed view (null data) stands for a
// missing key and is an argument error. Argument and usage errors go through
// foundation::Exceptions: thrown, or reported and the call does nothing.
//
// Storage: a scalar read from text is kept as its text and kind; its
// SmartProperty is made the first time someone asks for it (GetProperty, an
// entry's `property`) and is the same object from then on. Parsed and cloned
// trees keep their keys, text and members in one TreeArena per document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/serialization/json_property.h>
#include <velmora/serialization/lazy_event.h>
#include <velmora/serialization/smart_property.h>
#include <velmora/serialization/tree_arena.h>

namespace velmora::serialization {

class PropertyTree;

// A scalar member's SmartProperty, made on first use.
class PropertyHandle {
public:
    SmartProperty* get() const;
    SmartProperty* operator->() const { return get(); }
    SmartProperty& operator*() const { return *get(); }
    std::shared_ptr<SmartProperty> shared() const;
    operator std::shared_ptr<SmartProperty>() const { return shared(); }  // NOLINT: handle reads as the pointer

private:
    friend class PropertyTree;
    friend struct PropertyEntry;
    PropertyHandle(const PropertyTree* tree, std::size_t index) noexcept : tree_(tree), index_(index) {}
    const PropertyTree* tree_;
    std::size_t index_;
};

// One scalar member as iteration sees it. Value(), ObjectType() and AsJson()
// read the member without making its SmartProperty.
struct PropertyEntry {
    std::string_view key;
    PropertyHandle property;

    std::string_view Value() const;
    JsonObjectType ObjectType() const;
    // Whether the writer puts the value in quotes.
    bool EnquoteValue() const;
    // The member as a JsonProperty: its own, or a copy in scratch.
    const JsonProperty& AsJson(std::optional<JsonProperty>& scratch) const;
};

struct PropertyTreeEntry {
    std::string_view key;
    std::shared_ptr<PropertyTree> tree;
};

class PropertyTree {
    struct TreeSlot;

public:
    static constexpr char ConfigTreeSeparatorChar = '/';

    // Scalars in insertion order; entries are values (iterate by value or const&).
    class PropertyRange {
    public:
        class iterator {
        public:
            using iterator_concept = std::random_access_iterator_tag;
            using iterator_category = std::input_iterator_tag;
            using value_type = PropertyEntry;
            using difference_type = std::ptrdiff_t;
            using reference = PropertyEntry;
            iterator() = default;
            PropertyEntry operator*() const { return tree_->EntryAt(i_); }
            PropertyEntry operator[](difference_type n) const {
                return tree_->EntryAt(i_ + static_cast<std::size_t>(n));
            }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            iterator operator++(int) {
                iterator t = *this;
                ++i_;
                return t;
            }
            iterator& operator--() {
                --i_;
                return *this;
            }
            iterator operator--(int) {
                iterator t = *this;
                --i_;
                return t;
            }
            iterator& operator+=(difference_type n) {
                i_ += static_cast<std::size_t>(n);
                return *this;
            }
            iterator& operator-=(difference_type n) {
                i_ -= static_cast<std::size_t>(n);
                return *this;
            }
            friend iterator operator+(iterator a, difference_type n) { return a += n; }
            friend iterator operator+(difference_type n, iterator a) { return a += n; }
            friend iterator operator-(iterator a, difference_type n) { return a -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) {
                return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
            }
            friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }
            friend auto operator<=>(const iterator& a, const iterator& b) { return a.i_ <=> b.i_; }

        private:
            friend class PropertyRange;
            iterator(const PropertyTree* tree, std::size_t i) : tree_(tree), i_(i) {}
            const PropertyTree* tree_ = nullptr;
            std::size_t i_ = 0;
        };
        iterator begin() const { return iterator(tree_, 0); }
        iterator end() const { return iterator(tree_, size()); }
        std::size_t size() const noexcept;
        bool empty() const noexcept { return size() == 0; }
        PropertyEntry operator[](std::size_t i) const { return tree_->EntryAt(i); }
        PropertyEntry front() const { return tree_->EntryAt(0); }
        PropertyEntry back() const { return tree_->EntryAt(size() - 1); }

    private:
        friend class PropertyTree;
        explicit PropertyRange(const PropertyTree* tree) : tree_(tree) {}
        const PropertyTree* tree_;
    };

    // Child trees in insertion order.
    class PropertyTreeRange {
    public:
        class iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = PropertyTreeEntry;
            using difference_type = std::ptrdiff_t;
            using pointer = const PropertyTreeEntry*;
            using reference = const PropertyTreeEntry&;
            iterator() = default;
            reference operator*() const;
            pointer operator->() const { return &**this; }
            reference operator[](difference_type n) const { return *(*this + n); }
            iterator& operator++() {
                ++p_;
                return *this;
            }
            iterator operator++(int) {
                iterator t = *this;
                ++p_;
                return t;
            }
            iterator& operator--() {
                --p_;
                return *this;
            }
            iterator operator--(int) {
                iterator t = *this;
                --p_;
                return t;
            }
            iterator& operator+=(difference_type n) {
                p_ += n;
                return *this;
            }
            iterator& operator-=(difference_type n) {
                p_ -= n;
                return *this;
            }
            friend iterator operator+(iterator a, difference_type n) { return a += n; }
            friend iterator operator+(difference_type n, iterator a) { return a += n; }
            friend iterator operator-(iterator a, difference_type n) { return a -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) { return a.p_ - b.p_; }
            friend bool operator==(const iterator& a, const iterator& b) { return a.p_ == b.p_; }
            friend auto operator<=>(const iterator& a, const iterator& b) { return a.p_ <=> b.p_; }

        private:
            friend class PropertyTreeRange;
            explicit iterator(const TreeSlot* p) : p_(p) {}
            const TreeSlot* p_ = nullptr;
        };
        iterator begin() const;
        iterator end() const;
        std::size_t size() const noexcept;
        bool empty() const noexcept { return size() == 0; }
        const PropertyTreeEntry& operator[](std::size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }
        const PropertyTreeEntry& front() const { return *begin(); }
        const PropertyTreeEntry& back() const { return *(end() - 1); }

    private:
        friend class PropertyTree;
        explicit PropertyTreeRange(const PropertyTree* tree) : tree_(tree) {}
        const PropertyTree* tree_;
    };

    PropertyTree();
    explicit PropertyTree(bool sequentialLayout);
    // For MakeInArena only.
    struct ArenaTag {
    private:
        friend class PropertyTree;
        ArenaTag() = default;
    };
    PropertyTree(ArenaTag, bool sequentialLayout);
    // A tree allocated in the arena (the reader's and Clone's trees): the
    // allocator's copy in its control block keeps the arena alive.
    static std::shared_ptr<PropertyTree> MakeInArena(const ArenaAllocator<PropertyTree>& allocator,
                                                     bool sequentialLayout) {
        return std::allocate_shared<PropertyTree>(allocator, ArenaTag(), sequentialLayout);
    }
    virtual ~PropertyTree();
    PropertyTree(const PropertyTree&) = delete;
    PropertyTree& operator=(const PropertyTree&) = delete;

    // Scalars and child trees in insertion order.
    PropertyRange Properties() const noexcept { return PropertyRange(this); }
    PropertyTreeRange PropertyTrees() const noexcept { return PropertyTreeRange(this); }
    std::size_t Count() const noexcept { return scalars_.size() + trees_.size(); }

    // The tree is a JSON array; elements are keyed "0", "1", ...
    bool HasSequentialLayout() const noexcept { return scalars_.Tag(0); }
    void SetHasSequentialLayout(bool sequential) noexcept { scalars_.SetTag(0, sequential); }

    // Paths allowed in ContainsKey and ContainsPropertyKey; ContainsPropertyTreeKey
    // looks at this level only.
    bool ContainsKey(std::string_view key) const;
    bool ContainsPropertyKey(std::string_view key) const;
    bool ContainsPropertyTreeKey(std::string_view key) const;

    // Paths allowed. Missing: nullptr (a missing path head also logs a warning).
    std::shared_ptr<SmartProperty> GetProperty(std::string_view key) const;
    // The property's value, or defaultValue when there is none.
    std::string GetProperty(std::string_view key, std::string_view defaultValue) const;
    std::shared_ptr<PropertyTree> GetPropertyTree(std::string_view key) const;

    // Adds a String scalar.
    void AddProperty(std::string_view key, std::string value);
    void AddProperty(std::string_view key, std::shared_ptr<SmartProperty> property);
    // Sets the existing scalar's value (firing its events), otherwise adds.
    void AddOrUpdateProperty(std::string_view key, std::string value);
    bool RemoveProperty(std::string_view key);
    void AddPropertyTree(std::string_view key, std::shared_ptr<PropertyTree> tree);
    bool RemovePropertyTree(std::string_view key);

    // Merges a patch: child trees recursively, scalars by value. Value events
    // of changed scalars fire after the whole merge, in the order they changed;
    // ObjectChanged stays silent meanwhile.
    virtual void Update(const PropertyTree& patch);

    Event<>& ObjectChanged();
    virtual void OnObjectChanged();

    // A deep copy with fresh (unobserved) values.
    std::shared_ptr<PropertyTree> Clone() const;

    // Replaces the members with other's: the same property objects and
    // subtrees, shared.
    void ShareMembersOf(const PropertyTree& other);

    // A scalar member as stored, 16 bytes: its key and (until its
    // SmartProperty is made) its value text, one after the other. A value
    // longer than kMostInline has its length in the 8 bytes before the key.
    struct StoredScalar {
        static constexpr std::uint32_t kPromoted = 1;  // valueSize is an index into the promoted list
        static constexpr std::uint32_t kOwnsKey = 2;   // the key was allocated with new[]
        static constexpr std::uint32_t kLong = 4;      // the value's length is before the key
        static constexpr std::size_t kMostInline = (std::size_t{1} << 26) - 1;

        const char* text;
        std::uint32_t keySize;
        std::uint32_t valueSize : 26;
        std::uint32_t type : 3;
        std::uint32_t flags : 3;

        static StoredScalar Make(const char* text, std::size_t keySize, std::size_t valueSize, JsonObjectType type,
                                 std::uint32_t flags) noexcept {
            StoredScalar s;
            s.text = text;
            s.keySize = static_cast<std::uint32_t>(keySize);
            s.valueSize = static_cast<std::uint32_t>(valueSize) & kMostInline;
            s.type = static_cast<std::uint32_t>(type) & 7u;
            s.flags = flags & 7u;
            return s;
        }
        std::string_view Key() const noexcept { return {text, keySize}; }
        // The value text of a scalar that is not promoted.
        std::string_view Text() const noexcept {
            if (flags & kLong) {
                std::uint64_t n;
                std::memcpy(&n, text - sizeof n, sizeof n);
                return {text + keySize, static_cast<std::size_t>(n)};
            }
            return {text + keySize, valueSize};
        }
    };
    // The key and value copied into the arena, as a scalar to install.
    static StoredScalar CopyScalar(TreeArena& arena, std::string_view key, std::string_view value, JsonObjectType type);
    // Used by the reader and Clone on trees they build: install members known
    // to be new, their
    // text in the arena the tree was allocated from (which also gets the
    // exact-size member arrays).
    void AssignScalars(const StoredScalar* first, std::size_t count, TreeArena* arena) {
        scalars_.AssignTrivial(first, count, arena);
    }
    void AppendScalar(const StoredScalar& scalar) {
        scalars_.push_back(scalar);
        if (extras_) DropIndex();
    }
    void AppendTree(std::string_view key, std::shared_ptr<PropertyTree> tree) {
        trees_.push_back(TreeSlot{PropertyTreeEntry{key, std::move(tree)}});
        if (extras_) DropIndex();
    }
    void ReserveMembers(std::size_t scalars, std::size_t trees, TreeArena* arena) {
        scalars_.reserve(scalars, arena);
        trees_.reserve(trees, arena);
    }
    // The reader's view of a scalar as stored (null past the end).
    const StoredScalar* StoredScalarAt(std::size_t i) const noexcept {
        return i < scalars_.size() ? &scalars_[i] : nullptr;
    }
    // Gives back the heap capacity the appends left beyond the members.
    void ShrinkMembers() noexcept {
        scalars_.ShrinkToFit();
        trees_.ShrinkToFit();
    }

private:
    friend class PropertyHandle;
    friend struct PropertyEntry;

    static constexpr std::uint32_t kPromoted = StoredScalar::kPromoted;
    static constexpr std::uint32_t kOwnsKey = StoredScalar::kOwnsKey;
    using Scalar = StoredScalar;
    struct TreeSlot {
        static constexpr bool kRelocatable = true;  // a view and a shared_ptr
        PropertyTreeEntry entry;
    };
    struct Change {
        std::shared_ptr<SmartProperty> property;
        std::string oldValue;
    };
    struct KeyIndex;

    PropertyEntry EntryAt(std::size_t i) const noexcept {
        return PropertyEntry{scalars_[i].Key(), PropertyHandle(this, i)};
    }
    std::string_view ValueAt(std::size_t i) const noexcept {
        const Scalar& s = scalars_[i];
        if (s.flags & kPromoted) return promoted()[s.valueSize]->Value();
        return s.Text();
    }
    JsonObjectType TypeAt(std::size_t i) const noexcept {
        const Scalar& s = scalars_[i];
        return s.flags & kPromoted ? PromotedType(s.valueSize) : static_cast<JsonObjectType>(s.type);
    }
    bool EnquoteAt(std::size_t i) const noexcept {
        const Scalar& s = scalars_[i];
        return s.flags & kPromoted ? PromotedEnquote(s.valueSize)
                                   : s.type == static_cast<std::uint32_t>(JsonObjectType::String);
    }
    JsonObjectType PromotedType(std::size_t p) const noexcept;
    bool PromotedEnquote(std::size_t p) const noexcept;
    const std::shared_ptr<SmartProperty>& Promote(std::size_t i) const;
    // A fresh, unobserved copy of the scalar's property.
    std::shared_ptr<SmartProperty> CloneScalar(std::size_t i) const;
    void CloneInto(PropertyTree& copy, const ArenaAllocator<PropertyTree>& allocator) const;
    const char* OwnedKey(std::string_view key);
    void OwnTreeKeys();
    void ReleaseScalar(Scalar& s) noexcept;
    void ReleaseScalarAt(std::size_t i) noexcept;
    void ClearMembers() noexcept;

    // Index of the key at this level: >= 0 a scalar, < 0 a child tree (~i), or npos.
    static constexpr std::ptrdiff_t kMissing = PTRDIFF_MAX;
    std::ptrdiff_t Find(std::string_view key) const;
    void Indexed(std::string_view key, std::ptrdiff_t slot);
    void DropIndex() noexcept;
    bool CheckKey(std::string_view key) const;
    void Changed();
    void Merge(const PropertyTree& patch, std::vector<Change>& changes);
    // Splits at the first separator and finds the child named by the head.
    const PropertyTree* Descend(std::string_view key, std::string_view& rest, bool& headMissing) const;
    // The key, or a "/" path to it, names a member (a property when asked).
    bool ContainsOnPath(std::string_view key, bool propertiesOnly) const;

    mutable MemberVector<Scalar> scalars_;
    MemberVector<TreeSlot> trees_;
    // What few trees need, allocated on first use: the scalars' SmartProperty
    // objects made so far, the key index of a large tree, the change event.
    using Promoted = std::vector<std::shared_ptr<SmartProperty>>;
    struct Extras;
    mutable std::unique_ptr<Extras> extras_;
    Extras& Extra() const;
    Promoted& PromotedList() const;
    // The promoted list; only when some scalar is promoted.
    Promoted& promoted() const noexcept;
    bool HasIndex() const noexcept;
    // Flags, kept in the member arrays' spare bits: the array layout
    // (scalars_ 0), change events held back (scalars_ 1), some scalar key
    // allocated with new[] (trees_ 0), every non-empty child tree key
    // allocated with new[] (trees_ 1).
    bool SuppressChanged() const noexcept { return scalars_.Tag(1); }
    void SetSuppressChanged(bool on) noexcept { scalars_.SetTag(1, on); }
    bool OwnsKeys() const noexcept { return trees_.Tag(0); }
    void SetOwnsKeys() noexcept { trees_.SetTag(0, true); }
    bool TreeKeysOwned() const noexcept { return trees_.Tag(1); }
    void SetTreeKeysOwned(bool on) noexcept { trees_.SetTag(1, on); }
};

inline std::size_t PropertyTree::PropertyRange::size() const noexcept { return tree_->scalars_.size(); }
inline PropertyTree::PropertyTreeRange::iterator PropertyTree::PropertyTreeRange::begin() const {
    return iterator(tree_->trees_.data());
}
inline PropertyTree::PropertyTreeRange::iterator PropertyTree::PropertyTreeRange::end() const {
    return iterator(tree_->trees_.data() + tree_->trees_.size());
}
inline std::size_t PropertyTree::PropertyTreeRange::size() const noexcept { return tree_->trees_.size(); }
inline const PropertyTreeEntry& PropertyTree::PropertyTreeRange::iterator::operator*() const { return p_->entry; }

inline SmartProperty* PropertyHandle::get() const { return tree_->Promote(index_).get(); }
inline std::shared_ptr<SmartProperty> PropertyHandle::shared() const { return tree_->Promote(index_); }

inline std::string_view PropertyEntry::Value() const { return property.tree_->ValueAt(property.index_); }
inline JsonObjectType PropertyEntry::ObjectType() const { return property.tree_->TypeAt(property.index_); }
inline bool PropertyEntry::EnquoteValue() const { return property.tree_->EnquoteAt(property.index_); }

}  // namespace velmora::serialization
