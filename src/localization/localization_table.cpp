/*
 * Rows and columns stay in a vector in the order they were added, while a hash map gives the
 * position of each key or language in it.
 */
#include <velmora/localization/localization_table.h>

namespace velmora::localization {

bool LocalizationTable::Add(std::string key, std::string text) {
    if (index_.contains(key)) return false;
    // The size before the append is the new entry's position. The key is copied here because the
    // next line moves it away.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(text));
    return true;
}

const std::string* LocalizationTable::Find(std::string_view key) const {
    const auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

bool LocalizationTables::Add(std::string language, LocalizationTable table) {
    if (!index_.emplace(language, columns_.size()).second) return false;
    columns_.emplace_back(std::move(language), std::move(table));
    return true;
}

const LocalizationTable* LocalizationTables::Find(std::string_view language) const {
    const auto it = index_.find(std::string(language));
    return it == index_.end() ? nullptr : &columns_[it->second].second;
}

}  // namespace velmora::localization
