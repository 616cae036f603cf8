/*
 * Keeps the list of subcommands and finds one by its exact, case-sensitive name, giving null for
 * an unknown name.
 */
#include "commands.h"

#include <algorithm>
#include <array>

namespace velmora::tool {

std::span<const Command* const> AllCommands() {
    // Static, because the returned span points into this array after the function returns.
    static const auto commands = std::to_array<const Command*>({
        &kMd5Command,
        &kJsonFormatCommand,
        &kConfigHashCommand,
        &kConfigCheckCommand,
        &kTsvCheckCommand,
        &kCachePathCommand,
        &kBuildInfoCommand,
    });
    return commands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command* command : AllCommands())
        if (command->name == name) return command;
    return nullptr;
}

bool WantsHelp(std::span<const std::string_view> args) {
    // Matches at any position, even where an option's value would stand.
    return std::any_of(args.begin(), args.end(), [](std::string_view a) { return a == "--help" || a == "-h"; });
}

}  // namespace velmora::tool
