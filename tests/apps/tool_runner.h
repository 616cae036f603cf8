#pragma once
// Runs the built velmora-tool (found next to the test binary's build tree:
// build/tests/test_apps -> build/apps/velmora-tool) and collects its output.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// Limits of a run: a program still running after kTimeLimit is killed and
// reports kTimedOut; its address space is capped at kMemoryLimit.
inline constexpr std::chrono::seconds kTimeLimit{30};
inline constexpr unsigned long kMemoryLimit = 4ul << 30;
inline constexpr int kTimedOut = -2;

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::filesystem::path VelmoraToolPath();
// Standard input is empty unless `input` is given.
ToolResult RunVelmoraTool(const std::vector<std::string>& args, const std::string& input = "");
// The same for any program of the build tree, such as TussleSimPath().
std::filesystem::path TussleSimPath();
ToolResult RunBuiltProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::string& input = "");

}  // namespace velmora::testing
