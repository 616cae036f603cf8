// md5 TEXT | md5 --file PATH: the MD5 digest as 32 lowercase hex digits.
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "input.h"
#include <velmora/foundation/cryptography_utility.h>

namespace velmora::tool {

namespace {

// Streams the file through the digest; "-" reads standard input.
int DigestFile(const std::string& path, const InputOptions& options, const CommandContext& context) {
    // The digest is updated piece by piece, so the file is never held in memory whole.
    foundation::Md5 md5;
    const bool read = StreamInput("md5", path, options, context.err, [&](const char* data, std::size_t size) {
        md5.Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size));
    });
    // StreamInput has already written the reason. The digest may cover part of the file by now, so
    // it is dropped and not printed.
    if (!read) return kFailure;
    context.out << md5.FinalHex() << "\n";
    return kSuccess;
}

int Run(const CommandContext& context) {
    InputOptions options;
    const std::vector<std::string_view> taken = TakeInputOptions(context.args, options);
    const std::span<const std::string_view> args(taken);
    // Here --file must come first, once the --max-bytes option is taken out. The limit has no
    // effect on a TEXT given as an argument.
    if (args.size() == 2 && args[0] == "--file") return DigestFile(std::string(args[1]), options, context);
    // TakeInputOptions leaves "--" and what follows untouched, so `md5 -- --max-bytes` hashes that
    // very text.
    if (args.size() == 2 && args[0] == "--") {
        context.out << foundation::CryptographyUtility::MD5(args[1]) << "\n";
        return kSuccess;
    }
    // An empty TEXT is valid; testing for it first keeps `[0]` off an empty view.
    if (args.size() == 1 && (args[0].empty() || args[0][0] != '-')) {
        context.out << foundation::CryptographyUtility::MD5(args[0]) << "\n";
        return kSuccess;
    }
    // The order matters from here: the empty case must precede each use of args[0], and a lone
    // --file must be caught before it is called an unknown option.
    if (args.empty()) throw UsageError("md5 needs a TEXT or --file PATH");
    if (args[0] == "--file" && args.size() == 1) throw UsageError("--file needs a PATH");
    if (args.size() == 1) throw UsageError("unknown option " + std::string(args[0]) + " (use -- TEXT for such a text)");
    throw UsageError("md5 takes one TEXT or --file PATH");
}

}  // namespace

// A namespace-scope const is internal by default; the extern declaration in commands.h is what
// makes this one visible to the command table.
const Command kMd5Command = {
    "md5",
    "MD5 digest of a text or a file, as 32 lowercase hex digits",
    "md5 TEXT          digest of the UTF-8 bytes of TEXT\n"
    "md5 -- TEXT       the same, for a TEXT that starts with '-'\n"
    "md5 --file PATH   digest of the file's bytes (PATH '-' reads standard input)\n"
    "md5 --max-bytes N --file PATH   the same, reading at most N bytes (default 16 MiB)\n",
    &Run,
};

}  // namespace velmora::tool
