// json-format [--pretty] FILE|-: reads JSON with the property tree and writes
// it back compact (or pretty). Malformed text prints the reader's message.
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

#include "commands.h"
#include "serialization/json_text.h"
#include "support/errors.h"

namespace velmora::tool {

namespace {

int Run(const CommandContext& context) {
    bool pretty = false;
    std::string path;
    for (std::string_view a : context.args) {
        if (a == "--pretty")
            pretty = true;
        else if (path.empty() && (a == "-" || a.empty() || a[0] != '-'))
            path = std::string(a);
        else
            throw UsageError("unexpected argument '" + std::string(a) + "'");
    }
    if (path.empty()) throw UsageError("a FILE (or - for standard input) is needed");

    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            context.err << "velmora-tool json-format: cannot open " << path << "\n";
            return kFailure;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    try {
        const auto tree = serialization::Json::GetPropertyTreeFromJson(text);
        if (!tree) {
            context.err << "velmora-tool json-format: " << path << " holds no JSON object or array\n";
            return kUsage;
        }
        context.out << serialization::Json::GetJsonFromPropertyTree(*tree, pretty) << "\n";
        return kSuccess;
    } catch (const std::exception& e) {
        context.err << "velmora-tool json-format: " << e.what() << "\n";
        return kUsage;
    }
}

}  // namespace

extern const Command kJsonFormatCommand{
    "json-format",
    "read a JSON document and write it compact or pretty",
    "json-format [--pretty] FILE|-",
    Run,
};

}  // namespace velmora::tool
