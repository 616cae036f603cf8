#include "serialization/property_tree.h"

#include <unordered_map>

#include "foundation/exceptions.h"
#include "serialization/json_diagnostics.h"
#include "support/errors.h"

namespace velmora::serialization {

using foundation::Exceptions;

namespace {
constexpr std::size_t kIndexThreshold = 16;

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct KeyEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

std::string Quoted(std::string_view key) { return "'" + std::string(key) + "'"; }
}  // namespace

struct PropertyTree::KeyIndex {
    std::unordered_map<std::string, std::ptrdiff_t, KeyHash, KeyEq> slots;
};

PropertyTree::PropertyTree() = default;
PropertyTree::PropertyTree(bool sequentialLayout) : sequential_(sequentialLayout) {}
PropertyTree::~PropertyTree() = default;

void PropertyTree::DropIndex() noexcept { index_.reset(); }

std::ptrdiff_t PropertyTree::Find(std::string_view key) const {
    if (Count() <= kIndexThreshold) {
        for (std::size_t i = 0; i < properties_.size(); ++i)
            if (properties_[i].key == key) return static_cast<std::ptrdiff_t>(i);
        for (std::size_t i = 0; i < trees_.size(); ++i)
            if (trees_[i].key == key) return ~static_cast<std::ptrdiff_t>(i);
        return kMissing;
    }
    if (!index_) {
        index_ = std::make_unique<KeyIndex>();
        index_->slots.reserve(Count());
        for (std::size_t i = 0; i < properties_.size(); ++i)
            index_->slots.emplace(properties_[i].key, static_cast<std::ptrdiff_t>(i));
        for (std::size_t i = 0; i < trees_.size(); ++i)
            index_->slots.emplace(trees_[i].key, ~static_cast<std::ptrdiff_t>(i));
    }
    auto it = index_->slots.find(key);
    return it == index_->slots.end() ? kMissing : it->second;
}

void PropertyTree::Indexed(std::string_view key, std::ptrdiff_t slot) {
    if (index_) index_->slots.emplace(std::string(key), slot);
}

bool PropertyTree::CheckKey(std::string_view key) const {
    if (key.data() != nullptr) return true;
    Exceptions::Throw(ArgumentNullException("Value cannot be null. (Parameter 'key')", std::string("key")));
    return false;
}

void PropertyTree::Changed() {
    if (!suppressChanged_) OnObjectChanged();
}

void PropertyTree::OnObjectChanged() { objectChanged_.Raise(); }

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
    return trees_[static_cast<std::size_t>(~slot)].tree.get();
}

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

bool PropertyTree::ContainsPropertyTreeKey(std::string_view key) const {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    return slot != kMissing && slot < 0;
}

std::shared_ptr<SmartProperty> PropertyTree::GetProperty(std::string_view key) const {
    if (!CheckKey(key)) return nullptr;
    const std::string_view whole = key;
    const PropertyTree* t = this;
    for (;;) {
        const std::ptrdiff_t slot = t->Find(key);
        if (slot != kMissing && slot >= 0) return t->properties_[static_cast<std::size_t>(slot)].property;
        bool missing = false;
        std::string_view rest;
        t = t->Descend(key, rest, missing);
        if (!t) {
            if (missing)
                diagnostics::LogWarning("Requested path " + std::string(whole) + " cannot be resolved in property tree ");
            return nullptr;
        }
        key = rest;
    }
}

std::string PropertyTree::GetProperty(std::string_view key, std::string_view defaultValue) const {
    auto p = GetProperty(key);
    return p ? p->Value() : std::string(defaultValue);
}

std::shared_ptr<PropertyTree> PropertyTree::GetPropertyTree(std::string_view key) const {
    if (!CheckKey(key)) return nullptr;
    const std::string_view whole = key;
    const PropertyTree* t = this;
    for (;;) {
        const std::ptrdiff_t slot = t->Find(key);
        if (slot != kMissing && slot < 0) return t->trees_[static_cast<std::size_t>(~slot)].tree;
        bool missing = false;
        std::string_view rest;
        t = t->Descend(key, rest, missing);
        if (!t) {
            if (missing)
                diagnostics::LogWarning("Requested path " + std::string(whole) + " cannot be resolved in property tree ");
            return nullptr;
        }
        key = rest;
    }
}

void PropertyTree::AddProperty(std::string_view key, std::string value) {
    AddProperty(key, std::make_shared<JsonProperty>(std::move(value), JsonObjectType::String));
}

void PropertyTree::AddProperty(std::string_view key, std::shared_ptr<SmartProperty> property) {
    if (!CheckKey(key)) return;
    if (!property) {
        Exceptions::Throw(ArgumentNullException("Value cannot be null. (Parameter 'property')", std::string("property")));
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
    properties_.push_back(PropertyEntry{std::string(key), std::move(property)});
    Indexed(key, static_cast<std::ptrdiff_t>(properties_.size() - 1));
    Changed();
}

void PropertyTree::AddOrUpdateProperty(std::string_view key, std::string value) {
    if (!CheckKey(key)) return;
    const std::ptrdiff_t slot = Find(key);
    if (slot != kMissing && slot >= 0) {
        properties_[static_cast<std::size_t>(slot)].property->SetValue(std::move(value));
        Changed();
        return;
    }
    AddProperty(key, std::move(value));
}

bool PropertyTree::RemoveProperty(std::string_view key) {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    if (slot == kMissing || slot < 0) return false;
    properties_.erase(properties_.begin() + slot);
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
    trees_.push_back(PropertyTreeEntry{std::string(key), std::move(tree)});
    Indexed(key, ~static_cast<std::ptrdiff_t>(trees_.size() - 1));
    Changed();
}

bool PropertyTree::RemovePropertyTree(std::string_view key) {
    if (!CheckKey(key)) return false;
    const std::ptrdiff_t slot = Find(key);
    if (slot == kMissing || slot >= 0) return false;
    trees_.erase(trees_.begin() + ~slot);
    DropIndex();
    Changed();
    return true;
}

void PropertyTree::AssignMembers(std::vector<PropertyEntry>&& properties, std::vector<PropertyTreeEntry>&& trees) {
    properties_ = std::move(properties);
    trees_ = std::move(trees);
    DropIndex();
}

std::shared_ptr<PropertyTree> PropertyTree::Clone() const {
    auto copy = std::make_shared<PropertyTree>(sequential_);
    copy->properties_.reserve(properties_.size());
    for (const auto& p : properties_) copy->properties_.push_back(PropertyEntry{p.key, p.property->Clone()});
    copy->trees_.reserve(trees_.size());
    for (const auto& t : trees_) copy->trees_.push_back(PropertyTreeEntry{t.key, t.tree->Clone()});
    return copy;
}

void PropertyTree::Update(const PropertyTree& patch) {
    std::vector<Change> changes;
    Merge(patch, changes);
    for (auto& c : changes) c.property->SendUpdateEvent(c.oldValue);
}

void PropertyTree::Merge(const PropertyTree& patch, std::vector<Change>& changes) {
    if (&patch == this) return;
    struct Quiet {
        PropertyTree& t;
        bool was;
        ~Quiet() { t.suppressChanged_ = was; }
    } quiet{*this, suppressChanged_};
    suppressChanged_ = true;

    for (const auto& entry : patch.trees_) {
        const std::ptrdiff_t slot = Find(entry.key);
        if (slot != kMissing && slot < 0) {
            trees_[static_cast<std::size_t>(~slot)].tree->Merge(*entry.tree, changes);
            continue;
        }
        if (slot != kMissing) RemoveProperty(entry.key);
        AddPropertyTree(entry.key, entry.tree->Clone());
    }
    for (const auto& entry : patch.properties_) {
        const std::ptrdiff_t slot = Find(entry.key);
        if (slot != kMissing && slot < 0) {
            if (entry.property->Value() == "null") {
                RemovePropertyTree(entry.key);
                AddProperty(entry.key, entry.property->Clone());
            } else {
                diagnostics::LogWarning("The change from PropertyTree to Property is not supported for values other than 'null'!");
            }
        } else if (slot != kMissing) {
            const auto& mine = properties_[static_cast<std::size_t>(slot)].property;
            std::string old = mine->Value();
            const bool changed = mine->Update(entry.property->Value());
            // Keep the kind in step with the text, so the tree still writes valid JSON.
            auto* target = dynamic_cast<JsonProperty*>(mine.get());
            auto* source = dynamic_cast<const JsonProperty*>(entry.property.get());
            if (target && source) {
                target->SetObjectType(source->ObjectType());
                target->SetEnquoteValue(source->EnquoteValue());
            }
            if (changed) changes.push_back(Change{mine, std::move(old)});
        } else {
            AddProperty(entry.key, entry.property->Clone());
        }
    }
}

}  // namespace velmora::serialization
