#include "tool_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace velmora::testing {

std::filesystem::path VelmoraToolPath() {
    // The link names the running test binary, so the path does not depend on the current
    // directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "apps" / "velmora-tool";
}

ToolResult RunVelmoraTool(const std::vector<std::string>& args, const std::string& input) {
    return RunBuiltProgram(VelmoraToolPath(), args, input);
}

std::filesystem::path TussleSimPath() { return VelmoraToolPath().parent_path() / "tussle-sim"; }

ToolResult RunBuiltProgram(const std::filesystem::path& tool, const std::vector<std::string>& args,
                           const std::string& input) {
    if (!std::filesystem::exists(tool))
        throw std::runtime_error(tool.string() + " is missing: build the " + tool.filename().string() +
                                 " target first");
    TempDir io("velmora-tool-io");
    const auto in = io.Write("stdin", input), out = io / "stdout", err = io / "stderr";

    // A cross build's programs run under the emulator that runs the tests
    // (scripts/arm64.sh): without a binfmt handler the kernel cannot start
    // them. The machine's own programs (md5sum) run as they are.
    const auto buildTree = VelmoraToolPath().parent_path().parent_path().string() + "/";
    const char* emulator = tool.string().starts_with(buildTree) ? std::getenv("VELMORA_TEST_EMULATOR") : nullptr;
    std::vector<std::string> argvText;
    if (emulator && *emulator) argvText.push_back(emulator);
    argvText.push_back(tool.string());
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) _exit(127);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
#if !defined(__SANITIZE_ADDRESS__)
        // A program that reads without end runs out of memory early (the
        // address sanitizer, and an emulator, reserve far more address space
        // than this).
        const rlimit memory{kMemoryLimit, kMemoryLimit};
        if (!emulator || !*emulator) setrlimit(RLIMIT_AS, &memory);
#endif
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // A program that blocks is stopped after the time limit.
    int status = 0;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ToolResult result;
    result.exitCode = timedOut ? kTimedOut : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = io.Read("stdout");
    result.err = io.Read("stderr");
    return result;
}

}  // namespace velmora::testing
