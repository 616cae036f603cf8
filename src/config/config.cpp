/*
 * Keeps typed objects in step with the configuration document they were read from. The caches hold
 * weak references, by subtree address for objects read from the document and by key for objects
 * handed out as defaults. Update merges a patch into the document, collects the live objects it
 * touches, writes the named fields into them and notifies those that really changed. The remaining
 * functions look up subtrees and write the log messages.
 */
#include <velmora/config/config.h>

#include <vector>

#include <velmora/config/config_tools.h>
#include <velmora/support/type_registry.h>

namespace velmora::config {

Config::Config() = default;

Config::Config(const std::shared_ptr<serialization::PropertyTree>& tree) {
    // A null tree leaves the config as the default constructor makes it.
    if (!tree) return;
    ShareMembersOf(*tree);
    SetHasSequentialLayout(tree->HasSequentialLayout());
}

std::shared_ptr<serialization::PropertyTree> Config::FindSubtree(std::string_view key) const {
    if (key.empty() || !ContainsKey(key)) return nullptr;
    return GetPropertyTree(key);
}

// Tries the name registered with the description, then the type registry, and last the compiler's
// own name, which may be hard to read but is there for any type.
std::string Config::TypeNameOf(std::type_index type, const serialization::JsonTypeDescription* description) {
    if (description && !description->RegisteredName().empty()) return description->RegisteredName();
    if (const auto registry = TypeRegistry::Current())
        if (const TypeInfo* info = registry->Find(type)) return info->QualifiedName();
    return type.name();
}

void Config::LogDefaulting(std::string_view key) {
    ConfigTools::LogInfo("Could not find property tree data under " + std::string(key) + ". Defaulting values!");
}

void Config::LogIncompatible(std::string_view requested, std::string_view cached) {
    ConfigTools::LogError("Requested property tree as type '" + std::string(requested) +
                          "' is incompatible with instance cache (type '" + std::string(cached) +
                          "'). This error might be caused because an incorrect type or property tree key was selected "
                          "for getting a deserialized property tree from Config.");
}

void Config::LogNoConfigKey(std::string_view type) {
    ConfigTools::LogError("Unable to retrieve config node key for config node of type '" + std::string(type) +
                          "'. Please provide config node explicitly for this type.");
}

std::size_t Config::LiveObjectCount() const {
    std::size_t n = 0;
    // Entries whose object is gone stay in the maps; they are skipped here, not removed.
    for (const auto& [tree, cached] : deserializedObjectsReferences_) n += cached.object.expired() ? 0 : 1;
    for (const auto& [key, cached] : defaultObjectsReferences_) n += cached.object.expired() ? 0 : 1;
    return n;
}

namespace {

// The fields as text, so that ApplyToObject can detect a change without a comparison for each
// type.
std::string Snapshot(const void* object, const serialization::JsonTypeDescription& d) {
    return serialization::JsonSerializer::SerializeFields(object, d);
}

void LogMissingField(std::string_view key, std::string_view type) {
    ConfigTools::LogError("Could not find field `" + std::string(key) + "` for object of type <" + std::string(type) +
                          ">");
}

}  // namespace

bool Config::ApplyToObject(const CachedObject& cached, const serialization::PropertyTree& patch) {
    // Without a description the fields cannot be located, so the object stays as it is and counts
    // as unchanged.
    if (!cached.description) return false;
    if (patch.ContainsPropertyKey(serialization::JsonSerializer::EncodedTypeKey)) return false;
    const serialization::JsonTypeDescription& d = *cached.description;
    const std::string before = Snapshot(cached.raw, d);
    char* base = static_cast<char*>(cached.raw);
    for (const auto& e : patch.PropertyTrees()) {
        // A key without a matching field is logged and skipped; the other fields are still
        // applied.
        const serialization::JsonBoundField* b = d.FieldForKey(e.key);
        if (!b) {
            LogMissingField(e.key, TypeNameOf(cached.type, cached.description));
            continue;
        }
        // The field's owner may start inside the object, so its byte offset is added before the
        // accessor reads into it.
        b->field->Access().ReadTree(base + b->subobject, *e.tree, *b->field);
    }
    for (const auto& e : patch.Properties()) {
        const serialization::JsonBoundField* b = d.FieldForKey(e.key);
        if (!b) {
            LogMissingField(e.key, TypeNameOf(cached.type, cached.description));
            continue;
        }
        // Declared outside the call so that it outlives ReadScalar, whose argument may refer to
        // it.
        std::optional<serialization::JsonProperty> scratch;
        b->field->Access().ReadScalar(base + b->subobject, e.AsJson(scratch), *b->field);
    }
    // A patch that sets 5 where the object already holds 5 gives equal texts, and no notification
    // follows.
    return Snapshot(cached.raw, d) != before;
}

void Config::Update(const serialization::PropertyTree& patch) {
    // Must come first: the subtrees looked up below have to hold the merged values.
    serialization::PropertyTree::Update(patch);
    // Collect first: handlers of UpdatedExternally may request nodes.
    struct Target {
        // Keeps the object, and so the raw pointer in cached, valid until its turn, even if an
        // earlier handler drops the last other reference.
        std::shared_ptr<void> alive;
        CachedObject cached;
        std::shared_ptr<serialization::PropertyTree> patch;
    };
    std::vector<Target> targets;
    for (const auto& e : patch.PropertyTrees()) {
        auto subtree = ContainsPropertyTreeKey(e.key) ? GetPropertyTree(e.key) : nullptr;
        if (!subtree) continue;
        auto it = deserializedObjectsReferences_.find(subtree.get());
        // The map is keyed by address, which a new tree can reuse after the old one is freed.
        // Comparing the locked weak reference proves that the entry belongs to this very tree.
        if (it != deserializedObjectsReferences_.end() && it->second.tree.lock() == subtree) {
            if (auto alive = it->second.object.lock()) targets.push_back({alive, it->second, e.tree});
            continue;
        }
        // A node handed out as defaults before the document had the key
        // follows the new subtree from now on.
        auto d = defaultObjectsReferences_.find(e.key);
        if (d == defaultObjectsReferences_.end()) continue;
        if (auto alive = d->second.object.lock()) {
            CachedObject moved = d->second;
            moved.tree = subtree;
            deserializedObjectsReferences_.insert_or_assign(subtree.get(), moved);
            // The whole subtree serves as the patch, since an object made of defaults has taken
            // nothing from the document yet.
            targets.push_back({alive, moved, subtree});
        }
        defaultObjectsReferences_.erase(d);
    }
    for (const auto& t : targets) {
        // An object that declines external updates keeps its field values too, not just its
        // silence. One without a notification is updated without a report.
        if (t.cached.notification && !t.cached.notification->WantsExternalUpdates()) continue;
        const auto current = t.cached.tree.lock();
        // A handler run earlier in this loop may have replaced the subtree.
        if (!current) continue;
        if (ApplyToObject(t.cached, *MergedFields(*current, *t.patch)) && t.cached.notification)
            t.cached.notification->RaiseUpdatedExternally();
    }
}

std::shared_ptr<serialization::PropertyTree> Config::MergedFields(const serialization::PropertyTree& document,
                                                                  const serialization::PropertyTree& patch) {
    // The fields the patch names, each read whole from the merged document:
    // a list, a dictionary or an object behind a pointer then holds what the
    // document holds, not just the patch's elements.
    auto fields = std::make_shared<serialization::PropertyTree>(document.HasSequentialLayout());
    const auto take = [&](std::string_view key) {
        // The first entry for a key wins, so a key the patch names twice is taken once.
        if (fields->ContainsPropertyTreeKey(key) || fields->ContainsPropertyKey(key)) return;
        if (document.ContainsPropertyTreeKey(key)) {
            fields->AddPropertyTree(key, document.GetPropertyTree(key));
            return;
        }
        // A key the document does not hold adds nothing. With a document of a=1 and b=2 and a
        // patch naming a, the result holds a=1 alone, and the object's b is not touched.
        for (const auto& e : document.Properties())
            if (e.key == key) {
                fields->AddProperty(key, e.property);
                return;
            }
    };
    for (const auto& e : patch.PropertyTrees()) take(e.key);
    for (const auto& e : patch.Properties()) take(e.key);
    return fields;
}

}  // namespace velmora::config
