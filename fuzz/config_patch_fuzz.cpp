// A configuration document and a patch (two JSON texts split at the first
// NUL byte). The counter-patch is built as ConfigTools builds it, stored as
// text and read back; the patched document with the counter-patch merged
// back must be the original again, except for null members standing for
// keys only the patch had. The patch may have holes in its arrays; the
// document may not (see HasHoles).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include <velmora/config/config_tools.h>
#include "quiet_engine.h"
#include <velmora/serialization/json_text.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/errors.h>

namespace {

using velmora::serialization::JsonObjectType;
using velmora::serialization::JsonProperty;
using velmora::serialization::PropertyTree;
namespace Json = velmora::serialization::Json;

const velmora::serialization::SmartProperty* FindScalar(const PropertyTree& tree, std::string_view key) {
    for (const auto& e : tree.Properties())
        if (e.key == key) return e.property.get();
    return nullptr;
}

bool IsNull(const velmora::serialization::SmartProperty& p) {
    const auto* json = dynamic_cast<const JsonProperty*>(&p);
    return json && json->ObjectType() == JsonObjectType::Null;
}

JsonObjectType KindOf(const velmora::serialization::SmartProperty& p) {
    const auto* json = dynamic_cast<const JsonProperty*>(&p);
    return json ? json->ObjectType() : JsonObjectType::String;
}

// Drops the null scalars of `restored` whose keys `original` does not have.
void DropAddedNulls(PropertyTree& restored, const PropertyTree& original) {
    std::vector<std::string> added;
    for (const auto& e : restored.Properties())
        if (IsNull(*e.property) && !FindScalar(original, e.key) && !original.ContainsPropertyTreeKey(e.key))
            added.emplace_back(e.key);
    for (const auto& key : added) restored.RemoveProperty(key);
    for (const auto& e : restored.PropertyTrees())
        if (original.ContainsPropertyTreeKey(e.key)) DropAddedNulls(*e.tree, *original.GetPropertyTree(e.key));
}

// Same members with the same kinds and values; member order is not compared.
bool Same(const PropertyTree& a, const PropertyTree& b) {
    if (a.HasSequentialLayout() != b.HasSequentialLayout() || a.Properties().size() != b.Properties().size() ||
        a.PropertyTrees().size() != b.PropertyTrees().size())
        return false;
    for (const auto& e : a.Properties()) {
        const auto* other = FindScalar(b, e.key);
        if (!other || other->Value() != e.property->Value() || KindOf(*other) != KindOf(*e.property)) return false;
    }
    for (const auto& e : a.PropertyTrees())
        if (!b.ContainsPropertyTreeKey(e.key) || !Same(*e.tree, *b.GetPropertyTree(e.key))) return false;
    return true;
}

// Whether an array of the tree lacks a position ("[,1]" is read as element 1
// alone). JSON text cannot hold such an array, so no counter-patch written as
// text can bring one back; the shipped document is checked for them apart.
bool HasHoles(const PropertyTree& tree) {
    if (tree.HasSequentialLayout()) {
        std::vector<bool> seen(tree.Count(), false);
        const auto mark = [&](std::string_view key) {
            const auto index = std::strtoull(std::string(key).c_str(), nullptr, 10);
            if (index >= seen.size()) return false;
            seen[index] = true;
            return true;
        };
        for (const auto& e : tree.Properties())
            if (!mark(e.key)) return true;
        for (const auto& e : tree.PropertyTrees())
            if (!mark(e.key)) return true;
    }
    for (const auto& e : tree.PropertyTrees())
        if (HasHoles(*e.tree)) return true;
    return false;
}

std::shared_ptr<PropertyTree> Read(std::string_view text) {
    try {
        return Json::GetPropertyTreeFromJson(text);
    } catch (const velmora::Exception&) {
        return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& engine = velmora::fuzz::QuietEngine();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const auto document = Read(input.substr(0, split));
    const auto patch = Read(input.substr(split + 1));
    engine.GetConsole().Clear();
    // ApplyPatch refuses a patch that is no object; the document is one too.
    if (!document || !patch || document->HasSequentialLayout() || patch->HasSequentialLayout() || HasHoles(*document))
        return 0;

    using velmora::config::ConfigTools;
    const auto counterText = Json::GetJsonFromPropertyTree(
        *ConfigTools::ThreeWayMerge(*patch, document.get(), document.get()));
    const auto counter = Read(counterText);
    if (!counter) {
        std::fprintf(stderr, "counter-patch does not read back: %s\n", counterText.c_str());
        std::abort();
    }
    auto restored = document->Clone();
    restored->Update(*patch);
    ConfigTools::RestoreScalars(*restored, *counter);
    restored->Update(*counter);
    DropAddedNulls(*restored, *document);
    if (!Same(*restored, *document)) {
        std::fprintf(stderr, "original: %s\ncounter-patch: %s\nrestored: %s\n",
                     Json::GetJsonFromPropertyTree(*document).c_str(), counterText.c_str(),
                     Json::GetJsonFromPropertyTree(*restored).c_str());
        std::abort();
    }
    engine.GetConsole().Clear();
    return 0;
}
