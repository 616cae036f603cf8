// md5 TEXT | md5 --file PATH: the MD5 digest as 32 lowercase hex digits.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "foundation/cryptography_utility.h"

namespace velmora::tool {

namespace {

// Streams the file through the digest; "-" reads standard input.
int DigestFile(const std::string& path, const CommandContext& context) {
    const bool stdinInput = path == "-";
    auto close = [stdinInput](std::FILE* f) {
        if (!stdinInput) std::fclose(f);
    };
    std::unique_ptr<std::FILE, decltype(close)> file(stdinInput ? stdin : std::fopen(path.c_str(), "rb"), close);
    if (!file) {
        context.err << "velmora-tool md5: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return kFailure;
    }
    foundation::Md5 md5;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) md5.Update(std::span<const std::uint8_t>(buffer.data(), n));
        if (n < buffer.size()) break;
    }
    if (std::ferror(file.get())) {
        context.err << "velmora-tool md5: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return kFailure;
    }
    context.out << md5.FinalHex() << "\n";
    return kSuccess;
}

int Run(const CommandContext& context) {
    const auto args = context.args;
    if (args.size() == 2 && args[0] == "--file") return DigestFile(std::string(args[1]), context);
    if (args.size() == 2 && args[0] == "--") {
        context.out << foundation::CryptographyUtility::MD5(args[1]) << "\n";
        return kSuccess;
    }
    if (args.size() == 1 && (args[0].empty() || args[0][0] != '-')) {
        context.out << foundation::CryptographyUtility::MD5(args[0]) << "\n";
        return kSuccess;
    }
    if (args.empty()) throw UsageError("md5 needs a TEXT or --file PATH");
    if (args[0] == "--file" && args.size() == 1) throw UsageError("--file needs a PATH");
    if (args.size() == 1) throw UsageError("unknown option " + std::string(args[0]) + " (use -- TEXT for such a text)");
    throw UsageError("md5 takes one TEXT or --file PATH");
}

}  // namespace

const Command kMd5Command = {
    "md5",
    "MD5 digest of a text or a file, as 32 lowercase hex digits",
    "md5 TEXT          digest of the UTF-8 bytes of TEXT\n"
    "md5 -- TEXT       the same, for a TEXT that starts with '-'\n"
    "md5 --file PATH   digest of the file's bytes (PATH '-' reads standard input)\n",
    &Run,
};

}  // namespace velmora::tool
