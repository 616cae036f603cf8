// velmora-tool: developer utilities of the SDK, one subcommand per file.
#include <iostream>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

using namespace velmora::tool;

// The caller picks the stream: standard output when help was asked for, standard error after a
// missing or unknown command.
void PrintOverview(std::ostream& out) {
    out << "Usage: velmora-tool COMMAND [ARGS...]\n"
           "       velmora-tool COMMAND --help\n\n"
           "Commands:\n";
    for (const Command* command : AllCommands()) {
        out << "  " << command->name;
        // Pads the name to 14 columns so the summaries line up: "md5" gets 11 spaces,
        // "json-format" gets 3. A name of 14 or more characters gets none and would touch its
        // summary.
        for (std::size_t i = command->name.size(); i < 14; ++i) out << ' ';
        out << command->summary << "\n";
    }
}

void PrintCommandHelp(const Command& command, std::ostream& out) {
    out << "Usage:\n";
    std::string_view usage = command.usage;
    // Takes one line per turn. Without a newline, substr takes all that is left and the view
    // becomes empty; a usage text ending in a newline adds no blank line.
    while (!usage.empty()) {
        const std::size_t end = usage.find('\n');
        out << "  velmora-tool " << usage.substr(0, end) << "\n";
        usage = end == std::string_view::npos ? std::string_view() : usage.substr(end + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "velmora-tool: no command given\n\n";
        PrintOverview(std::cerr);
        return kUsage;
    }
    const std::string_view name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        // "help md5" prints that command's usage; an unknown name falls through to the general
        // list and still succeeds.
        if (args.size() >= 2) {
            if (const Command* command = FindCommand(args[1])) {
                PrintCommandHelp(*command, std::cout);
                return kSuccess;
            }
        }
        PrintOverview(std::cout);
        return kSuccess;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        std::cerr << "velmora-tool: unknown command '" << name << "'\n\n";
        PrintOverview(std::cerr);
        return kUsage;
    }
    const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    // Exactly two arguments led by "--" go to the command even if the second looks like a help
    // option, so "md5 -- --help" digests the text "--help".
    if (WantsHelp(rest) && !(rest.size() == 2 && rest[0] == "--")) {
        PrintCommandHelp(*command, std::cout);
        return kSuccess;
    }
    // A UsageError repeats the command's usage and returns kUsage; other exceptions print only
    // their message and return kFailure.
    try {
        return command->run(CommandContext{rest, std::cout, std::cerr});
    } catch (const UsageError& e) {
        std::cerr << "velmora-tool " << command->name << ": " << e.what() << "\n\n";
        PrintCommandHelp(*command, std::cerr);
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << "velmora-tool " << command->name << ": " << e.what() << "\n";
        return kFailure;
    }
}
