#pragma once
// Reads the translation table: tab-separated text, rows separated by CR LF,
// LF or CR (CR LF is one break), no quoting, nothing trimmed. Row 0 is the
// header (field 0 is a label, fields 1..n are language names); every other
// row is a key followed by its text in each header language. Missing fields
// are empty texts.
//
// A table that breaks these rules still loads; every breach is listed in
// Issues() and the loader settles it as follows:
//   - a header field that names no language: the column is loaded under
//     that name (listed by GetLocalizedValueForAllLangs, never current);
//   - a repeated language header: the first column of that name wins;
//   - a row with more fields than the header: the extra fields are ignored;
//   - a repeated key: the first row with the key wins, later rows are ignored
//     (so GetLocalizedValue answers the first row's text);
//   - two or more empty rows: the same as a repeated (empty) key; a single
//     empty row, such as the one after a final line break, is allowed;
//   - text that is not valid UTF-8: each ill-formed sequence becomes U+FFFD.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/localization/localization_table.h>

namespace velmora::localization {

enum class TsvIssueKind { UnknownLanguage, RepeatedLanguage, ExtraFields, RepeatedKey, EmptyRows, InvalidUtf8 };

struct TsvIssue {
    TsvIssueKind kind;
    std::size_t line;  // 1-based row number in the file
    std::string message;
};

struct TsvParseResult {
    LocalizationTables tables;
    std::vector<TsvIssue> issues;
};

class TSVLoader {
public:
    static constexpr std::string_view kResourceName = "localization";
    static constexpr std::string_view lineSeperator[3] = {"\r\n", "\n", "\r"};
    static constexpr char fieldSeparator = '\t';

    // Loads the text resource "localization" of the running engine. False
    // (the table is then empty) when there is none.
    bool LoadTSV();
    void SetText(std::string text) { tsvFile = std::move(text); }
    // Language name -> (key -> text), parsed from the loaded text.
    LocalizationTables GetDictionaryValues();
    // What the last GetDictionaryValues() found wrong with the table.
    const std::vector<TsvIssue>& Issues() const { return issues_; }

    static TsvParseResult Parse(std::string_view text);
    static std::vector<std::string_view> SplitRows(std::string_view text);
    static std::vector<std::string_view> SplitFields(std::string_view row);

    std::optional<std::string> tsvFile;

private:
    std::vector<TsvIssue> issues_;
};

std::string_view TsvIssueKindName(TsvIssueKind kind);

}  // namespace velmora::localization
