// json-format [--pretty] FILE|-: reads JSON with the property tree and writes
// it back compact (or pretty). Malformed text prints the reader's message.
#include <ostream>
#include <string>

#include "commands.h"
#include <velmora/foundation/exceptions.h>
#include "input.h"
#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>
#include <velmora/support/utf.h>

namespace velmora::tool {

namespace {

// The reader's position of a byte offset: UTF-16 code units.
std::size_t Utf16Position(std::string_view text, std::size_t offset) {
    // Counts each byte that is not a continuation byte (10xxxxxx), and counts a four-byte lead
    // twice. An "a" followed by an emoji of four bytes is 5 bytes long and gives 1 + 2 = 3 units.
    std::size_t units = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;  // a surrogate pair
    }
    return units;
}

// Control bytes and bytes of broken UTF-8 as \xNN: an error line stays one readable line.
std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // DecodeUtf8 moves `next` past the sequence it reads; `i` follows only when the sequence
        // is valid, so valid characters are copied whole.
        std::size_t next = i;
        bool ok = false;
        if (c >= 0x80) utf::DecodeUtf8(text, next, &ok);
        if (c >= 0x80 && ok) {
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        // A byte of 0x80 or more that gets here belongs to a broken sequence. It is escaped alone
        // and the scan resumes at the very next byte, so a valid character after it survives. An
        // escape byte 0x1b comes out as \x1b.
        if (c < 0x20 || c == 0x7f || c >= 0x80) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// The first byte that is no part of UTF-8 text (a NUL, or broken UTF-8), or npos.
std::size_t FirstBinaryByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // NUL is tested by itself because it is below 0x80 and would otherwise pass as ASCII.
        if (c == 0) return i;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t next = i;
        bool ok = false;
        utf::DecodeUtf8(text, next, &ok);
        if (!ok) return i;
        i = next;
    }
    return std::string_view::npos;
}

// The exit code tells two failures apart: input that cannot be read gives kFailure, while input
// that was read but is not acceptable JSON gives kUsage, as wrong arguments do.
int Run(const CommandContext& context) {
    InputOptions options;
    const std::vector<std::string_view> args = TakeInputOptions(context.args, options);
    bool pretty = false;
    std::string path;
    for (std::string_view a : args) {
        // Options and FILE may come in either order. A second FILE or an unknown option ends in
        // the UsageError; an empty argument leaves `path` empty and is caught after the loop.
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
    // Runs before the parser, so a binary file gets a message with the offending byte and its
    // offset instead of a JSON syntax error.
    if (const std::size_t at = FirstBinaryByte(text); at != std::string::npos) {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto c = static_cast<unsigned char>(text[at]);
        // At most 16 bytes are quoted, from the bad byte on. The cut may split a character, whose
        // bytes Printable then shows as \xNN.
        context.err << "velmora-tool json-format: " << path << " is not UTF-8 text (byte 0x" << kHex[c >> 4]
                    << kHex[c & 0xf] << " at offset " << at << ": \"" << Printable(text.substr(at, 16))
                    << "\"); expected a JSON object or array in UTF-8 text\n";
        return kUsage;
    }
    // Errors the reader would only report (a duplicate key) are errors here.
    foundation::Exceptions::Initialize(nullptr);
    try {
        std::size_t end = 0;
        const auto tree = serialization::JsonParser::ParseJsonToPropertyTree(text, 0, end);
        if (!tree) {
            context.err << "velmora-tool json-format: " << path << " holds no JSON object or array\n";
            return kUsage;
        }
        // The search starts after `end`, the document's last character. In `{"é":1} x` that is
        // byte 7, and the x is found at byte 9; it is reported as position 8, since é takes two
        // bytes but one UTF-16 unit.
        const std::size_t after = text.find_first_not_of(" \t\r\n", end < text.size() ? end + 1 : text.size());
        if (after != std::string::npos) {
            context.err << "velmora-tool json-format: JSON error at '" << Utf16Position(text, after)
                        << "': text follows the end of the JSON document\n";
            return kUsage;
        }
        context.out << serialization::Json::GetJsonFromPropertyTree(*tree, pretty) << "\n";
        return kSuccess;
    } catch (const std::exception& e) {
        // The hint about an object or array is added only when the text does not start like one.
        // Text that is empty or all whitespace has no first character and gets the hint too.
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const bool document = first != std::string::npos && (text[first] == '{' || text[first] == '[');
        context.err << "velmora-tool json-format: " << Printable(e.what())
                    << (document ? "" : "; expected a JSON object or array") << "\n";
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
