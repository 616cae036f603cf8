#pragma once
// The table of velmora-tool's subcommands. To add one: write
// <name>_command.cpp defining `const Command k<Name>Command`, declare it
// below and list it in commands.cpp.
#include <span>
#include <string_view>

#include "command.h"

namespace velmora::tool {

extern const Command kMd5Command;
extern const Command kTsvCheckCommand;
extern const Command kJsonFormatCommand;
extern const Command kConfigHashCommand;
extern const Command kConfigCheckCommand;
extern const Command kCachePathCommand;
extern const Command kBuildInfoCommand;

std::span<const Command* const> AllCommands();
const Command* FindCommand(std::string_view name);

}  // namespace velmora::tool
