#pragma once
// Reading a command's input: a regular file, or "-" for standard input, up to
// a size limit. Anything else (a directory, a FIFO, a device) is refused
// before it is read, so no command blocks on a pipe nobody writes or reads
// an endless device until memory runs out.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace velmora::tool {

// The default of --max-bytes: larger than any configuration or table.
inline constexpr std::uint64_t kDefaultMaxInputBytes = 16u << 20;

struct InputOptions {
    std::uint64_t maxBytes = kDefaultMaxInputBytes;
};

// Takes "--max-bytes N" (or "--max-bytes=N") out of the arguments; the rest
// stays in order. A bad N is a UsageError.
std::vector<std::string_view> TakeInputOptions(std::span<const std::string_view> args, InputOptions& options);

// Reads the whole input; false (with the reason written to `err`, prefixed by
// "velmora-tool COMMAND: ") when it cannot be read or is too large.
bool ReadInput(std::string_view command, const std::string& path, const InputOptions& options, std::ostream& err,
               std::string& text);

// Feeds the input to `consume` in pieces, with the same checks and limit.
bool StreamInput(std::string_view command, const std::string& path, const InputOptions& options, std::ostream& err,
                 const std::function<void(const char* data, std::size_t size)>& consume);

// The usage line of the option, for the commands' synopses.
inline constexpr std::string_view kMaxBytesUsage = "--max-bytes N     read at most N bytes of input (default 16 MiB)";

}  // namespace velmora::tool
