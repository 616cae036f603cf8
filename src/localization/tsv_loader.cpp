/*
 * Turns a tab-separated text into one table per language: the first row names the languages, the
 * first column holds the keys. LoadTSV has to run before GetDictionaryValues, which parses the
 * text it stored and keeps the issues of that parse. Parse cleans the rows, splits them into a
 * grid, marks repeated keys once and then fills the tables column by column. Problems in the
 * content are collected as issues and do not stop the parse.
 */
#include <velmora/localization/tsv_loader.h>

#include <velmora/localization/language.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/support/utf.h>

namespace velmora::localization {

namespace {

std::string Line(std::size_t row) { return "line " + std::to_string(row + 1); }

}  // namespace

std::string_view TsvIssueKindName(TsvIssueKind kind) {
    switch (kind) {
        case TsvIssueKind::UnknownLanguage: return "unknown-language";
        case TsvIssueKind::RepeatedLanguage: return "repeated-language";
        case TsvIssueKind::ExtraFields: return "extra-fields";
        case TsvIssueKind::RepeatedKey: return "repeated-key";
        case TsvIssueKind::EmptyRows: return "empty-rows";
        case TsvIssueKind::InvalidUtf8: return "invalid-utf8";
    }
    return "unknown";
}

bool TSVLoader::LoadTSV() {
    // Clearing first means a failed load leaves no text from an earlier one.
    tsvFile.reset();
    auto* engine = platform::engine::Engine::Instance();
    if (!engine) return false;
    tsvFile = engine->GetResources().LoadText(kResourceName);
    return tsvFile.has_value();
}

LocalizationTables TSVLoader::GetDictionaryValues() {
    // With nothing loaded the empty text parses to a header of one empty field, which gives no
    // tables and no issues.
    TsvParseResult result = Parse(tsvFile ? std::string_view(*tsvFile) : std::string_view());
    issues_ = std::move(result.issues);
    return std::move(result.tables);
}

std::vector<std::string_view> TSVLoader::SplitRows(std::string_view text) {
    std::vector<std::string_view> rows;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t breakLength = 0;
        // The first separator that matches wins, so one that begins with another must stand before
        // it in the list.
        for (std::string_view sep : lineSeperator)
            if (text.substr(i, sep.size()) == sep) {
                breakLength = sep.size();
                break;
            }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        rows.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    // The rest is added even when empty. The result therefore has at least one row, which Parse
    // relies on for its header, and a text ending in a line break gets an empty last row.
    rows.push_back(text.substr(start));
    return rows;
}

std::vector<std::string_view> TSVLoader::SplitFields(std::string_view row) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = row.find(fieldSeparator, start)) != std::string_view::npos; start = tab + 1)
        fields.push_back(row.substr(start, tab - start));
    // A row with n separators gives n + 1 fields, so even an empty row has a first field to serve
    // as key.
    fields.push_back(row.substr(start));
    return fields;
}

TsvParseResult TSVLoader::Parse(std::string_view text) {
    TsvParseResult result;
    auto& issues = result.issues;
    const std::vector<std::string_view> rawRows = SplitRows(text);

    // Rows as valid UTF-8; line breaks and tabs are ASCII, so splitting the
    // raw bytes first keeps every separator.
    std::vector<std::string> rows;
    rows.reserve(rawRows.size());
    for (std::size_t r = 0; r < rawRows.size(); ++r) {
        auto clean = utf::SanitizeUtf8(rawRows[r]);
        if (!clean.valid)
            issues.push_back({TsvIssueKind::InvalidUtf8, r + 1,
                              Line(r) + ": text is not valid UTF-8 (ill-formed bytes replaced by U+FFFD)"});
        rows.push_back(std::move(clean.text));
    }

    const std::vector<std::string_view> header = SplitFields(rows[0]);
    const std::size_t columns = header.size();
    // The fields are views into the strings of rows, which must not change from here on.
    std::vector<std::vector<std::string_view>> grid(rows.size());
    for (std::size_t r = 1; r < rows.size(); ++r) {
        grid[r] = SplitFields(rows[r]);
        if (grid[r].size() > columns) {
            issues.push_back({TsvIssueKind::ExtraFields, r + 1,
                              Line(r) + ": " + std::to_string(grid[r].size()) + " fields, the header has " +
                                  std::to_string(columns) + " (extra fields ignored)"});
            grid[r].resize(columns);
        }
    }

    // Repeated keys, checked once (not per column).
    std::vector<bool> skip(rows.size(), false);
    {
        // The table serves as a set of the keys seen so far; its texts stay empty.
        LocalizationTable seen;
        std::size_t emptyRows = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const bool emptyRow = rows[r].empty();
            if (emptyRow && ++emptyRows == 2)
                issues.push_back({TsvIssueKind::EmptyRows, r + 1,
                                  Line(r) + ": a second empty row (only one, at the end, is allowed)"});
            if (!seen.Add(std::string(grid[r][0]), {})) {
                skip[r] = true;
                // An empty row has the empty key. From the second one on, the repetition follows
                // from the empty rows and is not reported again. The first is reported only if an
                // earlier row with fields already had an empty key.
                if (!emptyRow || emptyRows == 1)
                    issues.push_back(
                        {TsvIssueKind::RepeatedKey, r + 1,
                         Line(r) + ": the key \"" + std::string(grid[r][0]) + "\" is repeated (the first row wins)"});
            }
        }
    }

    for (std::size_t c = 1; c < columns; ++c) {
        const std::string name(header[c]);
        // An unknown name is only reported; its column is still loaded under that name.
        if (!FindLanguage(name))
            issues.push_back(
                {TsvIssueKind::UnknownLanguage, 1,
                 "line 1: the header \"" + name + "\" of column " + std::to_string(c + 1) + " names no language"});
        if (result.tables.Find(name)) {
            issues.push_back({TsvIssueKind::RepeatedLanguage, 1,
                              "line 1: the language \"" + name + "\" is repeated in column " + std::to_string(c + 1) +
                                  " (the first column wins)"});
            continue;
        }
        LocalizationTable table;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (skip[r]) continue;
            const auto& fields = grid[r];
            // A row shorter than the header gives an empty text for the missing columns, so the
            // tables share the same keys in the same order.
            table.Add(std::string(fields[0]), c < fields.size() ? std::string(fields[c]) : std::string());
        }
        result.tables.Add(name, std::move(table));
    }
    return result;
}

}  // namespace velmora::localization
