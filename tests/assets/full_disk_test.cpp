// A download into a full disk: the persistent directory is a small tmpfs in
// a mount namespace of a child process (the test program run again on this
// test alone), so the write really fails with ENOSPC.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <velmora/assets/asset_file_download_request.h>
#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include "engine_harness.h"
#include <velmora/foundation/application.h>
#include <velmora/foundation/exceptions.h>
#include "loopback_server.h"
#include "temp_dir.h"

namespace velmora::assets {
namespace {

// Forks and runs the test program again with a variable set, so that the mounts stay inside a
// process of their own. That child takes the RunOnAFullDisk branch: it mounts 512 KiB, fills them
// with three cache entries and starts a download that cannot fit until one entry is deleted. The
// exit status carries the result back to the parent: 0 for a pass, kNoNamespace for a skip,
// anything else for a failure.
constexpr const char* kChildVariable = "VELMORA_FULL_DISK_CHILD";
// Has to differ from 0 and 1, which googletest returns for pass and failure, and from the 127 used
// when exec fails.
constexpr int kNoNamespace = 77;

// Writes everything in one call, because the kernel accepts an id map only as a single write; a
// short write counts as a failure.
bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A private mount namespace (in a user namespace when not privileged) with a
// tmpfs of `bytes` on `dir`.
bool MountSmallDisk(const std::string& dir, std::size_t bytes) {
    // Read before unshare: inside a new user namespace the ids appear as the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // Without privileges the kernel accepts a gid_map only after setgroups was denied. The
        // result is not checked here, as a refusal shows in the gid_map write.
        WriteText("/proc/self/setgroups", "deny");
        // Maps id 0 inside to the caller's own id outside, one id long: uid 1000 writes "0 1000
        // 1".
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Has to precede the tmpfs mount, which could otherwise spread to the parent's namespace
    // through shared mounts.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

std::uint64_t Available(const std::filesystem::path& path) {
    struct statvfs st {};
    ::statvfs(path.c_str(), &st);
    // f_bavail is counted in units of f_frsize: 10 blocks of 4096 bytes are 40960 bytes.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void RunOnAFullDisk() {
    velmora::testing::TempDir mountPoint("velmora-full-disk");
    if (!MountSmallDisk(mountPoint.Path().string(), 512 * 1024)) std::_Exit(kNoNamespace);

    platform::engine_headless::EngineOptions options;
    options.dataDirectory = mountPoint.Path() / "device";
    options.resourceRoot = mountPoint.Path() / "resources";
    velmora::testing::EngineHarness h(options);
    const auto& app = h->App();
    foundation::Application::CacheRuntimeValues(
        {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
    foundation::Exceptions::Initialize(nullptr);
    const std::filesystem::path persistent = app.persistentDataPath;

    // Creatives of an earlier session (last used 2 h and 1 h ago) and one
    // used in this session, filling the disk to 40 KiB.
    auto entry = [&](const std::string& name, std::size_t size, int hoursAgo) {
        std::filesystem::create_directories(persistent / "Temp");
        std::ofstream(persistent / "Temp" / (name + ".mp4"), std::ios::binary) << std::string(size, 'o');
        Cache::WriteFileMeta("Temp/" + name, 1, std::string("video/mp4"), ".mp4");
        if (hoursAgo > 0) {
            // The first time is the access time, set back by the given hours; UTIME_OMIT leaves
            // the modification time alone.
            const struct timespec times[2] = {{std::time(nullptr) - hoursAgo * 3600, 0}, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, (persistent / "Temp" / (name + ".mp4")).c_str(), times, 0);
        } else {
            Cache::TouchAccessTime("Temp/" + name + ".mp4");
        }
    };
    entry("oldest", 150 * 1024, 2);
    entry("older", 150 * 1024, 1);
    // Measured and not computed, since tmpfs rounds files up to whole pages and the metadata takes
    // room too.
    const std::uint64_t left = Available(persistent);
    // The subtraction below is unsigned and would wrap if less than 48 KiB were left.
    ASSERT_GT(left, 56u * 1024);
    entry("current", left - 48 * 1024, 0);
    // Less than 64 KiB cannot take the 100 KiB body, so the first attempt must fail. Deleting the
    // 150 KiB of "oldest" is enough for the second.
    ASSERT_LT(Available(persistent), 64u * 1024);

    velmora::testing::LoopbackServer server;
    const std::string body(100 * 1024, 'n');
    server.On("GET", "/new.mp4", 200, body, {}, "video/mp4");
    int succeeded = 0, failed = 0;
    auto request = std::make_shared<AssetFileDownloadRequest>(server.Url("/new.mp4"), "Temp/new", 1, 5000);
    request->StartDownload(
        {}, [&](const std::shared_ptr<IAssetFileDownloadRequest>&) { ++succeeded; },
        [&](const std::shared_ptr<IAssetFileDownloadRequest>&) { ++failed; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (succeeded + failed == 0 && std::chrono::steady_clock::now() < end) {
        h.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    h.Frames(5);

    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(server.RequestCount("/new.mp4"), 2u);  // the first attempt and one more
    EXPECT_FALSE(Cache::ResolveEntryFile("Temp/oldest").has_value());
    EXPECT_TRUE(Cache::ResolveEntryFile("Temp/older").has_value());    // enough room without it
    EXPECT_TRUE(Cache::ResolveEntryFile("Temp/current").has_value());  // in use
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(persistent / "Temp" / "new.mp4", ec), body.size());
    EXPECT_EQ(h->GetConsole().Find("Can't start download, because disk is full").size(), 0u);
    if (::testing::Test::HasFailure())
        for (const auto& line : h->GetConsole().Find("")) std::fprintf(stderr, "console: %s\n", line.message.c_str());

    foundation::Exceptions::Deinitialize();
    CoreWebClient::SetDefaultHttpClient(nullptr);
}

TEST(FullDiskTest, ADownloadFreesTheTemporaryResourcesUnusedLongestAndTriesOnceMore) {
    // Without this branch the child would fork again without end.
    if (std::getenv(kChildVariable)) {
        RunOnAFullDisk();
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exec gives the child a fresh process with a single thread, which unshare needs for a user
    // namespace.
    if (child == 0) {
        ::setenv(kChildVariable, "1", 1);
        ::execl("/proc/self/exe", "test_assets", "--gtest_filter=FullDiskTest.*", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace for a small disk here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run on the full disk failed (its output is above)";
}

}  // namespace
}  // namespace velmora::assets
