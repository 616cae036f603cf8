#pragma once
// The texts of one language by key, in row order, and the tables of all
// languages in column order. A look-up is one hash-map access.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::localization {

class LocalizationTable {
public:
    // False (and nothing changes) when the key is already there.
    bool Add(std::string key, std::string text);
    const std::string* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t Size() const { return entries_.size(); }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

class LocalizationTables {
public:
    // False when a table of that name is already there.
    bool Add(std::string language, LocalizationTable table);
    const LocalizationTable* Find(std::string_view language) const;
    bool Empty() const { return columns_.empty(); }
    std::size_t Size() const { return columns_.size(); }
    const std::vector<std::pair<std::string, LocalizationTable>>& Columns() const { return columns_; }

private:
    std::vector<std::pair<std::string, LocalizationTable>> columns_;
    std::unordered_map<std::string, std::size_t> index_;  // language -> position in columns_
};

}  // namespace velmora::localization
