// Durable impressions: a process killed with SIGKILL while the collection
// server fails loses no record and, once restarted against a working
// server, delivers every record exactly once, in order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include "loopback_server.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

using namespace velmora;
using namespace velmora::facade;

namespace {

constexpr const char* kDirVariable = "VELMORA_IMPRESSION_CHILD_DIR";
constexpr const char* kServerVariable = "VELMORA_IMPRESSION_CHILD_SERVER";
constexpr const char* kPath = "/send-data/ironsource/v1";

std::string Configuration(const std::string& server) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>appId</key><string>com.marlowbyte.taptussle</string>"
           "<key>impression_server_url</key><string>" +
           server + "</string></dict></plist>";
}

// One process's facade and tracker on a data directory.
struct Device {
    // The engine options must be ready before the harness member is built, so a lambda in the
    // initializer list fills them.
    explicit Device(const std::string& dataDirectory, const std::string& server)
        : harness([&] {
              platform::engine_headless::EngineOptions o;
              o.dataDirectory = dataDirectory;
              return o;
          }()) {
        // These resets clear state shared by the process, such as earlier tests in the same binary
        // may leave, before the objects that use it are created.
        registry::ResetCoreForTests();
        ResetOrbisForTests();
        ResetVendorSdksForTests();
        AdImpressionTracker::UseHttpClient(nullptr);
        auto* orbisObject = harness->CreateSceneObject("Orbis");
        orbisObject->AddComponent<Orbis>()->SetLocalConfiguration(Configuration(server));
        auto* trackerObject = harness->CreateSceneObject("AdImpressionTracker");
        tracker = trackerObject->AddComponent<AdImpressionTracker>();
        tracker->Initialize();
    }
    ~Device() { AdImpressionTracker::UseHttpClient(nullptr); }
    velmora::testing::EngineHarness harness;
    AdImpressionTracker* tracker = nullptr;
};

// The child side: does its work only inside the process the kill test
// starts (the two variables set); in an ordinary run it is skipped.
TEST(ImpressionKillChild, QueuesAndSendsUntilKilled) {
    const char* dir = std::getenv(kDirVariable);
    const char* server = std::getenv(kServerVariable);
    if (!dir || !server) GTEST_SKIP() << "the child half of ImpressionKill; runs only in the process it starts";
    Device device(dir, server);
    for (int i = 1; i <= 5; ++i)
        device.tracker->TrackImpression({{"impression_id", "r" + std::to_string(i)}}, "IronSource", 0.01);
    // Longer than the 20 seconds the parent waits for the second r3 attempt, so the parent's kill
    // or its timeout comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        device.harness.Frames(1, 0.25f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the parent never killed this process";
}

TEST(ImpressionKill, KilledWhileTheServerFailsLosesAndRepeatsNothing) {
    velmora::testing::TempDir dir("velmora-impression-kill");
    velmora::testing::LoopbackServer server;
    std::mutex m;
    std::condition_variable cv;
    bool outage = true;  // for r3 and later, until the restart
    std::map<std::string, int> attempts;
    std::vector<std::string> delivered;
    server.Post(kPath, [&](const httplib::Request& req, httplib::Response& res) {
        // Handlers run on the server's own thread, so the lock guards outage, attempts and
        // delivered against the test thread.
        const std::string id = nlohmann::json::parse(req.body)["impression_id"];
        std::lock_guard lock(m);
        ++attempts[id];
        // Compared as text, which orders single-digit ids correctly: r1 and r2 pass, r3 to r5 get
        // 503. An id such as r10 would sort before r3.
        if (outage && id >= "r3") {
            res.status = 503;
        } else {
            delivered.push_back(id);
            res.set_content(R"({"status":"ok"})", "application/json");
        }
        cv.notify_all();
    });

    // The child queues five records, delivers two, then fails on the third.
    const std::string dataDirectory = (dir.Path() / "device").string();
    // Linux gives the path of the running binary here, so the child is this same test program with
    // a filter that picks its half.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=ImpressionKillChild.*"};
    // A cross build's test runs under an emulator, and so must its child.
    const char* emulator = std::getenv("VELMORA_TEST_EMULATOR");
    if (emulator && *emulator) args.insert(args.begin(), emulator);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kDirVariable) + "=" + dataDirectory);
    env.push_back(std::string(kServerVariable) + "=" + server.BaseUrl());
    std::vector<char*> argv, envp;
    // The pointers refer into the strings of args and env, so neither vector may change from here
    // until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    {
        std::unique_lock lock(m);
        // A second attempt shows that the first 503 came back and a retry was made, with r4 and r5
        // still queued behind it.
        const bool secondFailure = cv.wait_for(lock, std::chrono::seconds(20), [&] { return attempts["r3"] >= 2; });
        // On a timeout the child is killed and reaped before FAIL leaves the test, or it would
        // keep running.
        if (!secondFailure) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            FAIL() << "the child did not reach its second attempt of r3";
        }
    }
    // Killed while backing off after a failed attempt.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping waits for the child to be gone, so it no longer uses the data directory when the
    // restarted device opens it. WIFSIGNALED rules out a child that ended by itself.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    {
        std::lock_guard lock(m);
        // Lifted only after the child is dead, so r3 can be delivered by the restarted device
        // alone.
        outage = false;
    }

    // Restarted on the same device, against a working server.
    Device device(dataDirectory, server.BaseUrl());
    // Five queued less the two delivered leaves r3, r4 and r5, read back from the data directory.
    EXPECT_EQ(device.tracker->PendingCount(), 3u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device.tracker->PendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        device.harness.Frames(1, 0.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(m);
    // Order and count are checked together: a lost, repeated or swapped record changes the list.
    EXPECT_EQ(delivered, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
    // One attempt each shows that delivered records were not sent again after the restart. The
    // count of r3 is left out, since it includes the failures.
    EXPECT_EQ(attempts["r1"], 1);
    EXPECT_EQ(attempts["r2"], 1);
}

}  // namespace
