#pragma once
// The remembered choice of a spreadsheet tab for configuration import.
#include <optional>
#include <string>
#include <vector>

namespace velmora::localization {

struct GoogleSheetsCache {
    std::string url;
    std::optional<std::vector<std::string>> sheetsNames;
    std::optional<std::vector<std::string>> sheetsGuids;  // parallel to the names
    std::string preferredSheet;

    // The guid of the first tab named preferredSheet that has one; empty
    // when either list is missing or nothing fits.
    std::string PreferredSheetGuid() const;
};

}  // namespace velmora::localization
