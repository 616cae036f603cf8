/*
 * Picks the demo resource directory from the running program's own path, falling back to a
 * compiled-in directory when that path is unknown or has no configuration file beside it.
 */
#include "resources_dir.h"

#include <system_error>

namespace tussle_sim {

namespace fs = std::filesystem;

fs::path DefaultResourcesFor(const fs::path& program) {
    std::error_code ec;
    const fs::path installed = (program.parent_path() / VELMORA_INSTALLED_DEMO_DIR).lexically_normal();
    // The error-code overload makes a failed lookup count as not found instead of throwing.
    if (!program.empty() && fs::is_regular_file(installed / "Core" / "config.json", ec)) return installed;
    return VELMORA_DEMO_DIR;
}

fs::path DefaultResources() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return DefaultResourcesFor(ec ? fs::path() : self);
}

}  // namespace tussle_sim
