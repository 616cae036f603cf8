// json-format [--pretty] FILE|-: reads JSON with the property tree and writes
// it back compact (or pretty). Malformed text prints the reader's message.
#include <ostream>
#include <string>

#include "commands.h"
#include "foundation/exceptions.h"
#include "input.h"
#include "serialization/json_parser.h"
#include "serialization/json_text.h"
#include "support/errors.h"

namespace velmora::tool {

namespace {

// The reader's position of a byte offset: UTF-16 code units.
std::size_t Utf16Position(std::string_view text, std::size_t offset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;  // a surrogate pair
    }
    return units;
}

int Run(const CommandContext& context) {
    InputOptions options;
    const std::vector<std::string_view> args = TakeInputOptions(context.args, options);
    bool pretty = false;
    std::string path;
    for (std::string_view a : args) {
        if (a == "--pretty")
            pretty = true;
        else if (path.empty() && (a == "-" || a.empty() || a[0] != '-'))
            path = std::string(a);
        else
            throw UsageError("unexpected argument '" + std::string(a) + "'");
    }
    if (path.empty()) throw UsageError("a FILE (or - for standard input) is needed");

    std::string text;
    if (!ReadInput("json-format", path, options, context.err, text)) return kFailure;
    // Errors the reader would only report (a duplicate key) are errors here.
    foundation::Exceptions::Initialize(nullptr);
    try {
        std::size_t end = 0;
        const auto tree = serialization::JsonParser::ParseJsonToPropertyTree(text, 0, end);
        if (!tree) {
            context.err << "velmora-tool json-format: " << path << " holds no JSON object or array\n";
            return kUsage;
        }
        const std::size_t after = text.find_first_not_of(" \t\r\n", end < text.size() ? end + 1 : text.size());
        if (after != std::string::npos) {
            context.err << "velmora-tool json-format: JSON error at '" << Utf16Position(text, after)
                        << "': text follows the end of the JSON document\n";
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
    "json-format [--pretty] [--max-bytes N] FILE|-",
    Run,
};

}  // namespace velmora::tool
