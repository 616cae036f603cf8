// build-info --product P --version V --build N [--date yyyy-MM-dd] FILE: stamps
// the "BuildInfo" node of a configuration document as the build pipeline
// does (BuildInfoConfigNode::UpdateBuildInfo), creating the node when absent.
// The date (today's UTC date when omitted) goes into infoString as written;
// dateTimeText is that date at 00:00:00. The rest of the document, its key
// order included, stays as it was; the file is replaced through a temporary
// file.
#include <nlohmann/json.hpp>

#include <chrono>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "commands.h"
#include <velmora/remote/build_info_config_node.h>

namespace velmora::tool {

namespace {

// The system clock counts from the Unix epoch in UTC, so flooring to days gives the UTC date. Zero
// padding keeps the text at the ten characters that Run checks for.
std::string TodayUtc() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date(today);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Argument mistakes throw UsageError before the file is opened; trouble with the file or its JSON
// prints a message and returns kFailure.
int Run(const CommandContext& context) {
    std::string product, version, buildText, date, file;
    bool haveProduct = false, haveVersion = false, haveBuild = false;
    const auto& args = context.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Moves `i` on to the value, so the loop does not read it again as an argument. The value
        // may itself begin with a dash.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
            return std::string(args[++i]);
        };
        if (a == "--product")
            product = value("--product"), haveProduct = true;
        else if (a == "--version")
            version = value("--version"), haveVersion = true;
        else if (a == "--build")
            buildText = value("--build"), haveBuild = true;
        else if (a == "--date")
            date = value("--date");
        else if (!a.empty() && a[0] == '-')
            throw UsageError("unexpected argument '" + std::string(a) + "'");
        else if (file.empty())
            file = std::string(a);
        else
            throw UsageError("unexpected argument '" + std::string(a) + "'");
    }
    // The flags record that an option was given, so an empty product or version is accepted, while
    // an empty date below means today.
    if (!haveProduct || !haveVersion || !haveBuild) throw UsageError("--product, --version and --build are needed");
    if (file.empty()) throw UsageError("a FILE is needed");
    std::int32_t build = 0;
    {
        auto [end, ec] = std::from_chars(buildText.data(), buildText.data() + buildText.size(), build);
        // The end check refuses trailing text such as "12x", the error code refuses an empty or
        // too large number, and a minus sign parses but fails the last test.
        if (ec != std::errc() || end != buildText.data() + buildText.size() || build < 0)
            throw UsageError("--build needs a whole number (0.." + std::to_string(INT32_MAX) + ")");
    }
    if (date.empty()) date = TodayUtc();
    const auto day = remote::ParseInvariantDateTime(date);
    // The length and the dash at index 4 hold the input to the yyyy-MM-dd shape, since the text is
    // stored as written.
    if (date.size() != 10 || date[4] != '-' || !day)
        throw UsageError("--date needs a date as yyyy-MM-dd, not '" + date + "'");

    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            context.err << "velmora-tool build-info: cannot open " << file << "\n";
            return kFailure;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // ordered_json keeps the keys in file order, where plain json would sort them.
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        context.err << "velmora-tool build-info: " << file << " is not JSON: " << e.what() << "\n";
        return kFailure;
    }
    if (!document.is_object()) {
        context.err << "velmora-tool build-info: " << file << " holds no JSON object\n";
        return kFailure;
    }
    // Indexing inserts a null for a missing key, so an absent node and an explicit null both
    // become an empty object below. Add no other key to `document` while `node` is in use: its
    // members sit in a vector that may move.
    auto& node = document[remote::BuildInfoConfigNode::NodeKey];
    if (node.is_null()) node = nlohmann::ordered_json::object();
    if (!node.is_object()) {
        context.err << "velmora-tool build-info: \"BuildInfo\" in " << file << " is not an object\n";
        return kFailure;
    }
    remote::BuildInfoConfigNode stamp;
    stamp.UpdateBuildInfo(product, version, build, date, *day);
    // Only these four keys are set; others already in the node remain.
    node["infoString"] = stamp.infoString;
    node["version"] = stamp.version;
    node["build"] = stamp.build;
    node["dateTimeText"] = stamp.dateTimeText;

    std::string out = document.dump(2);
    // dump() writes no final newline, so one is added back if the file had it.
    if (!text.empty() && text.back() == '\n') out += '\n';
    // Placed beside the target, so the rename stays within one directory.
    const std::string temporary = file + ".tmp";
    {
        std::ofstream o(temporary, std::ios::binary | std::ios::trunc);
        o << out;
        // Also catches a failed open or write, as the stream keeps its error state. The block
        // closes the file before the rename.
        if (!o.flush()) {
            context.err << "velmora-tool build-info: cannot write " << temporary << "\n";
            return kFailure;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    // The original file is still in place here, so only the temporary is removed.
    if (ec) {
        std::filesystem::remove(temporary, ec);
        context.err << "velmora-tool build-info: cannot write " << file << "\n";
        return kFailure;
    }
    context.out << stamp.infoString << "\n";
    return kSuccess;
}

}  // namespace

// Without `extern`, a const at namespace scope would be private to this source file and the
// command could not be linked from elsewhere.
extern const Command kBuildInfoCommand{
    "build-info",
    "stamp the BuildInfo node of a configuration document",
    "build-info --product P --version V --build N [--date yyyy-MM-dd] FILE",
    Run,
};

}  // namespace velmora::tool
