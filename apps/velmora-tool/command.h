#pragma once
// One subcommand of velmora-tool. A command reads its arguments (everything
// after its name), writes its result to `out` and its complaints to `err`,
// and returns the exit code. Bad arguments throw UsageError (exit code 2,
// with the command's usage printed).
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::tool {

enum ExitCode : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandContext {
    std::span<const std::string_view> args;
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the command list
    std::string_view usage;    // one synopsis line per form, without "velmora-tool "
    int (*run)(const CommandContext& context);
};

// True when the arguments ask for the command's help.
bool WantsHelp(std::span<const std::string_view> args);

}  // namespace velmora::tool
