// tsv-check FILE: reads a translation table as the game does and reports
// every rule it breaks; exit code 1 when it breaks any.
#include <ostream>
#include <string>

#include "commands.h"
#include "input.h"
#include <velmora/localization/tsv_loader.h>

namespace velmora::tool {

namespace {

// Problems are listed one per line on `err`, while the closing summary goes to `out`, so the two
// can be redirected apart.
int Run(const CommandContext& context) {
    InputOptions options;
    const std::vector<std::string_view> args = TakeInputOptions(context.args, options);
    // The size test lets a lone "-" through as standard input, while longer arguments starting
    // with '-' are refused, "--" among them.
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
        throw UsageError(args.empty() ? "tsv-check needs a FILE" : "tsv-check takes one FILE");
    const std::string path(args[0]);
    std::string text;
    if (!ReadInput("tsv-check", path, options, context.err, text)) return kFailure;
    // A table is text: NUL bytes mean some other kind of file.
    if (text.find('\0') != std::string::npos) {
        context.err << "velmora-tool tsv-check: " << path << " holds NUL bytes: it is not a text table\n";
        return kFailure;
    }

    const localization::TsvParseResult result = localization::TSVLoader::Parse(text);
    // Without a language column there is nothing to count, so the command stops here with an
    // explanation of the expected first line, before it lists issues.
    if (result.tables.Empty()) {
        context.err << "velmora-tool tsv-check: " << path
                    << " has no language columns: its first line must be a key column and one column per language,"
                       " separated by tabs\n";
        return kFailure;
    }
    for (const auto& issue : result.issues)
        context.err << path << ":" << issue.line << ": " << localization::TsvIssueKindName(issue.kind) << ": "
                    << issue.message << "\n";
    // The key count is the size of the first language's table, not a sum: two languages whose
    // first table has 3 entries print "2 languages, 3 keys".
    const std::size_t keys = result.tables.Empty() ? 0 : result.tables.Columns().front().second.Size();
    context.out << path << ": " << result.tables.Size() << " languages, " << keys << " keys";
    if (result.issues.empty()) {
        context.out << ", ok\n";
        return kSuccess;
    }
    // One issue of whatever kind is enough for kFailure, so a build script can rely on the exit
    // code alone.
    context.out << ", " << result.issues.size() << (result.issues.size() == 1 ? " problem\n" : " problems\n");
    return kFailure;
}

}  // namespace

// As with the md5 command, external linkage comes from the declaration in commands.h, so that
// include has to stay.
const Command kTsvCheckCommand = {
    "tsv-check",
    "check a translation table (tab-separated) against the table rules",
    "tsv-check FILE    list unknown languages, extra fields, repeated keys, empty rows, invalid UTF-8\n"
    "tsv-check --max-bytes N FILE   the same, reading at most N bytes (default 16 MiB)\n",
    &Run,
};

}  // namespace velmora::tool
