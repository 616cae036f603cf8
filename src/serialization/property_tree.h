#pragma once
// One JSON object or array: scalar members and child trees, each in insertion
// order, with "/" paths, a merge rule for patches and change notification.
//
// Keys are string_views; a default-constructed view (null data) stands for a
// missing key and is an argument error. Argument and usage errors go through
// foundation::Exceptions: thrown, or reported and the call does nothing.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serialization/json_property.h"
#include "serialization/lazy_event.h"
#include "serialization/smart_property.h"

namespace velmora::serialization {

class PropertyTree;

struct PropertyEntry {
    std::string key;
    std::shared_ptr<SmartProperty> property;
};

struct PropertyTreeEntry {
    std::string key;
    std::shared_ptr<PropertyTree> tree;
};

class PropertyTree {
public:
    static constexpr char ConfigTreeSeparatorChar = '/';

    PropertyTree();
    explicit PropertyTree(bool sequentialLayout);
    virtual ~PropertyTree();
    PropertyTree(const PropertyTree&) = delete;
    PropertyTree& operator=(const PropertyTree&) = delete;

    // Scalars and child trees in insertion order.
    const std::vector<PropertyEntry>& Properties() const noexcept { return properties_; }
    const std::vector<PropertyTreeEntry>& PropertyTrees() const noexcept { return trees_; }
    std::size_t Count() const noexcept { return properties_.size() + trees_.size(); }

    // The tree is a JSON array; elements are keyed "0", "1", ...
    bool HasSequentialLayout() const noexcept { return sequential_; }
    void SetHasSequentialLayout(bool sequential) noexcept { sequential_ = sequential; }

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

    Event<>& ObjectChanged() { return objectChanged_.Get(); }
    virtual void OnObjectChanged();

    // A deep copy with fresh (unobserved) values.
    std::shared_ptr<PropertyTree> Clone() const;

    // Used by the reader: installs members known to be unique.
    void AssignMembers(std::vector<PropertyEntry>&& properties, std::vector<PropertyTreeEntry>&& trees);

private:
    struct Change {
        std::shared_ptr<SmartProperty> property;
        std::string oldValue;
    };
    struct KeyIndex;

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

    std::vector<PropertyEntry> properties_;
    std::vector<PropertyTreeEntry> trees_;
    mutable std::unique_ptr<KeyIndex> index_;
    LazyEvent<> objectChanged_;
    bool sequential_ = false;
    bool suppressChanged_ = false;
};

}  // namespace velmora::serialization
