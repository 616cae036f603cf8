// Reads arbitrary bytes as the translation table. Every issue names a row
// of the input, every text in the tables is valid UTF-8 and every key of a
// column is found by look-up; no crash, no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <velmora/localization/tsv_loader.h>
#include <velmora/support/utf.h>

using velmora::localization::TSVLoader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = TSVLoader::Parse(text);
    const auto rows = TSVLoader::SplitRows(text);
    for (const auto& issue : result.issues)
        if (issue.line == 0 || issue.line > rows.size() + 1 || issue.message.empty()) std::abort();
    for (const auto& [language, table] : result.tables.Columns()) {
        if (!velmora::utf::IsValidUtf8(language) || result.tables.Find(language) == nullptr) std::abort();
        for (const auto& [key, value] : table.Entries())
            if (!velmora::utf::IsValidUtf8(key) || !velmora::utf::IsValidUtf8(value) || !table.Contains(key))
                std::abort();
    }
    return 0;
}
