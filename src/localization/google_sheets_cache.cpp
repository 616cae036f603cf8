/*
 * Matches names to guids by index: with three names and two guids, the third name yields the empty
 * text.
 */
#include <velmora/localization/google_sheets_cache.h>

namespace velmora::localization {

std::string GoogleSheetsCache::PreferredSheetGuid() const {
    if (!sheetsNames || !sheetsGuids) return {};
    for (std::size_t i = 0; i < sheetsNames->size(); ++i)
        if ((*sheetsNames)[i] == preferredSheet && i < sheetsGuids->size()) return (*sheetsGuids)[i];
    return {};
}

}  // namespace velmora::localization
