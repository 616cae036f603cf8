// tsv-check FILE: reads a translation table as the game does and reports
// every rule it breaks; exit code 1 when it breaks any.
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

#include "commands.h"
#include "localization/tsv_loader.h"

namespace velmora::tool {

namespace {

int Run(const CommandContext& context) {
    if (context.args.size() != 1 || (context.args[0].size() > 1 && context.args[0][0] == '-'))
        throw UsageError(context.args.empty() ? "tsv-check needs a FILE" : "tsv-check takes one FILE");
    const std::string path(context.args[0]);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        context.err << "velmora-tool tsv-check: cannot open " << path << "\n";
        return kFailure;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        context.err << "velmora-tool tsv-check: cannot read " << path << "\n";
        return kFailure;
    }

    const localization::TsvParseResult result = localization::TSVLoader::Parse(text.str());
    for (const auto& issue : result.issues)
        context.err << path << ":" << issue.line << ": " << localization::TsvIssueKindName(issue.kind) << ": "
                    << issue.message << "\n";
    const std::size_t keys = result.tables.Empty() ? 0 : result.tables.Columns().front().second.Size();
    context.out << path << ": " << result.tables.Size() << " languages, " << keys << " keys";
    if (result.issues.empty()) {
        context.out << ", ok\n";
        return kSuccess;
    }
    context.out << ", " << result.issues.size() << (result.issues.size() == 1 ? " problem\n" : " problems\n");
    return kFailure;
}

}  // namespace

const Command kTsvCheckCommand = {
    "tsv-check",
    "check a translation table (tab-separated) against the table rules",
    "tsv-check FILE    list unknown languages, extra fields, repeated keys, empty rows, invalid UTF-8\n",
    &Run,
};

}  // namespace velmora::tool
