/*
 * Holds one process-wide, mutex-guarded list of immutable entries; a replacement swaps the
 * pointer, so entries already handed out stay valid and unchanged.
 */
#include <velmora/config/config_node_catalogue.h>

#include <algorithm>

namespace velmora::config {

namespace {

struct CatalogueState {
    std::mutex m;
    std::vector<std::shared_ptr<const ConfigNodeType>> types;
};

CatalogueState& State() {
    // Built on first use, so registration during static initialisation works too.
    static CatalogueState state;
    return state;
}

}  // namespace

void ConfigNodeCatalogue::Add(ConfigNodeType type) {
    auto& s = State();
    std::lock_guard lock(s.m);
    auto entry = std::make_shared<const ConfigNodeType>(std::move(type));
    // Keeps keys unique and their order stable: adding A, B, then A again leaves the new A first.
    auto it = std::find_if(s.types.begin(), s.types.end(), [&](const auto& t) { return t->key == entry->key; });
    if (it != s.types.end())
        *it = std::move(entry);
    else
        s.types.push_back(std::move(entry));
}

std::shared_ptr<const ConfigNodeType> ConfigNodeCatalogue::FindByKey(std::string_view key) {
    auto& s = State();
    std::lock_guard lock(s.m);
    for (const auto& t : s.types)
        if (t->key == key) return t;
    return nullptr;
}

std::vector<std::shared_ptr<const ConfigNodeType>> ConfigNodeCatalogue::All() {
    auto& s = State();
    std::lock_guard lock(s.m);
    // The copy is made under the lock; later registrations don't alter it.
    return s.types;
}

}  // namespace velmora::config
