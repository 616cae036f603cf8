// The registry start-up with FirebaseRemoteConfigHandler as its
// remote-configuration handler: the diff "CORE_CONFIG_DIFF" of the remote
// table becomes a permanent patch of "Core/config".
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include <velmora/foundation/exceptions.h>
#include <velmora/remote/build_info_config_node.h>
#include <velmora/remote/firebase_remote_config_handler.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include "remote_fixture.h"
#include <velmora/config/config.h>

using namespace velmora;
using namespace velmora::remote;
using registry::Core;

namespace {

constexpr const char* kBridge = "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";

// Builds a configuration that names the handler, says whether the start-up waits for it and gives
// the key of the diff. The version "shipped" is what a test sees as long as no patch applies. The
// key is inserted without escaping, so it must not contain quotes or backslashes.
std::string ConfigJson(bool wait, const std::string& diffKey = "CORE_CONFIG_DIFF") {
    return std::string(R"({"servicesFacade":{"remoteConfigHandlerTypeName":")") +
           FirebaseRemoteConfigHandler::kTypeName + R"(","waitForRemoteConfig":)" + (wait ? "true" : "false") +
           R"(},"core_firebaseRemoteConfig":{"coreDiffKey":")" + diffKey + R"("},"BuildInfo":{"version":"shipped"}})";
}

struct HandlerTest : velmora::testing::RemoteTest {
    // Empty until the start-up has completed, then its result. It is shared with the callback, so
    // a late callback of an earlier start still has valid memory to write to when a test has
    // already put a new object here.
    std::shared_ptr<std::optional<bool>> outcome = std::make_shared<std::optional<bool>>();

    void Start(bool wait, const std::string& diffKey = "CORE_CONFIG_DIFF") {
        WriteConfig(ConfigJson(wait, diffKey));
        Core::Initialize([o = outcome](bool ok) { *o = ok; });
    }
    std::string Version() {
        // Reads the node from the core's current configuration, so an applied patch shows up here
        // without a restart.
        return Core::Config()->GetDeserializedPropertyTree<BuildInfoConfigNode>("BuildInfo")->version;
    }
    bool PatchStored() {
        // The patch file in the persistent data folder is what makes a patch outlast the run; its
        // presence is the sign that a diff was really stored.
        return std::filesystem::exists(std::filesystem::path(h_->App().persistentDataPath) / "lastPatch.json");
    }
    std::size_t Fetches() {
        std::size_t n = 0;
        // The comparison adds 1 for a fetch and 0 for any other call on the bridge.
        for (const auto& c : runtime_->CallLog(kBridge)) n += c.method == "fetch";
        return n;
    }
    bool Done() {
        // True once the handler has logged an end of its work: patched, diff refused or download
        // failed. These are console lines, so lines of an earlier round count too unless the
        // console is cleared.
        return CountLogged("Core Config patched") + CountLogged("Cannot apply remote diff") +
                   CountLogged("Downloading Firebase Remote Config failed.") >
               0;
    }
};

TEST_F(HandlerTest, WithoutWaitingTheStartUpGoesOnAndTheDiffPatchesOnce) {
    SetTable({{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"remote-1"}})"}});
    Start(false);
    // This compares the optional itself with true, so a start-up that has not completed fails the
    // check instead of reading an empty value.
    ASSERT_EQ(*outcome, true);  // not held back by the fetch
    EXPECT_EQ(Version(), "shipped");
    EXPECT_EQ(Fetches(), 1u);
    // A second consumer fetches back to back, before either answer arrived.
    auto early = Core::GetService<IFirebaseRemoteConfigService>();
    ASSERT_TRUE(early);
    int earlyLoads = 0;
    // Subscribed before the queue delivers the first answer, so it sees both loads: the one the
    // handler asked for and its own.
    ScopedSubscription e = early->RemoteConfigLoadingSucceeded() += [&](const RemoteConfigTable&) { ++earlyLoads; };
    early->FetchRemoteConfig();
    ASSERT_TRUE(FramesUntil([&] { return Done() && earlyLoads == 2; }));
    EXPECT_EQ(Fetches(), 2u);
    EXPECT_EQ(CountLogged("Core Config patched with remote diff from Firebase Remote Config."), 1u);
    e.Reset();
    EXPECT_EQ(Version(), "remote-1");
    EXPECT_TRUE(PatchStored());
    EXPECT_TRUE(Logged("Fetching remote config."));
    EXPECT_FALSE(Logged("Waiting for config."));

    // Another consumer fetches a changed table: the table follows, the configuration does not.
    auto service = Core::GetService<IFirebaseRemoteConfigService>();
    ASSERT_TRUE(service);
    // The handler's work ended with the first answer. The service's table must move on to
    // remote-2, while the version stays remote-1 and the patch line is still logged once.
    SetTable({{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"remote-2"}})"}});
    int loads = 0;
    ScopedSubscription s = service->RemoteConfigLoadingSucceeded() += [&](const RemoteConfigTable&) { ++loads; };
    service->FetchRemoteConfig();
    ASSERT_TRUE(FramesUntil([&] { return loads == 1; }));
    EXPECT_EQ(RemoteValue(service->RemoteConfig(), "CORE_CONFIG_DIFF"), R"({"BuildInfo":{"version":"remote-2"}})");
    EXPECT_EQ(Version(), "remote-1");
    EXPECT_EQ(CountLogged("Core Config patched with remote diff from Firebase Remote Config."), 1u);
}

// Three parts of the game ask for the remote table at start; the diff is
// stored once (renames onto lastPatch.json, watched with inotify).
TEST_F(HandlerTest, TheStartUpDiffIsStoredOnceHoweverManyPartsFetch) {
    SetTable({{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"remote-1"}})"}});
    const std::filesystem::path dir = h_->App().persistentDataPath;
    // The folder must exist before the start-up, since a watch can only be placed on an existing
    // path and has to be there before the first write.
    std::filesystem::create_directories(dir);
    // Non-blocking, so that the read loop below ends when no events are left instead of hanging.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Watches for both ways a file can be stored, a rename onto the name and a direct write that
    // is closed, so either would be counted.
    ASSERT_GE(::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    Start(false);
    auto service = Core::GetService<IFirebaseRemoteConfigService>();
    ASSERT_TRUE(service);
    int loads = 0;
    ScopedSubscription s = service->RemoteConfigLoadingSucceeded() += [&](const RemoteConfigTable&) { ++loads; };
    service->FetchRemoteConfig();
    service->FetchRemoteConfig();
    // Three loads: one for the handler's own fetch and two for the fetches above.
    ASSERT_TRUE(FramesUntil([&] { return loads == 3; }));
    // A few more frames give a second, unwanted write the time to happen before the events are
    // counted.
    Frames(5);
    EXPECT_EQ(Fetches(), 3u);
    EXPECT_EQ(Version(), "remote-1");
    int writes = 0;
    // The events are read in place through a cast, so the buffer must have their alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len > 0 && std::string(e->name) == config::ConfigTools::LastPatchFilename) ++writes;
            // Each event is a header followed by len bytes of name, padding included, so the next
            // one starts after both. An event without a name has len 0 and takes only the header.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(CountLogged("Core Config patched with remote diff from Firebase Remote Config."), 1u);
}

// With waiting on, the start-up must not complete before the remote table has been handled. The
// handler creates a pump object that empties the main-thread queue for that time, because the
// ready and fetch answers are delivered through this queue.
TEST_F(HandlerTest, WaitModeHoldsTheStartUpAndPumpsTheQueueItself) {
    SetTable({{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"remote-1"}})"}});
    Start(true);
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(Logged("Waiting for config."));
    EXPECT_NE(h_->Find(FirebaseRemoteConfigHandler::PumpObjectName), nullptr);
    EXPECT_EQ(Fetches(), 0u);  // only once the bridge is ready

    // Only engine frames from here: the callbacks arrive on the Android side's
    // background thread, and nobody but the handler empties the main-thread queue.
    for (int i = 0; i < 600 && !outcome->has_value(); ++i) {
        runtime_->WaitForBackgroundThread();
        h_->Step(1.f / 60.f);
    }
    ASSERT_EQ(*outcome, true);
    // The services started on the patched configuration.
    EXPECT_EQ(Version(), "remote-1");
    EXPECT_EQ(Fetches(), 1u);
    // The pump is looked up only after one more step, which gives the engine a frame to remove it.
    h_->Step(1.f / 60.f);
    EXPECT_EQ(h_->Find(FirebaseRemoteConfigHandler::PumpObjectName), nullptr);
    EXPECT_TRUE(Core::GetService<IFirebaseRemoteConfigService>()->IsRemoteConfigInitialized());
}

TEST_F(HandlerTest, BadTablesNeverStopTheStartUp) {
    using Mode = Settings::Mode;
    // Each case names the console line to expect and whether a patch must be stored. The two are
    // independent: an empty diff logs the patched line but stores nothing, so the version stays
    // "shipped".
    struct Case {
        const char* name;
        Mode mode;
        nlohmann::json table;
        const char* line;
        bool patched;
    };
    const Case cases[] = {
        {"failing", Mode::Fail, {}, "Downloading Firebase Remote Config failed.", false},
        {"empty", Mode::Empty, {}, "No Core Config diff with key: CORE_CONFIG_DIFF", false},
        {"no diff", Mode::Normal, {{"OTHER", "1"}}, "No Core Config diff with key: CORE_CONFIG_DIFF", false},
        {"empty diff",
         Mode::Normal,
         {{"CORE_CONFIG_DIFF", ""}},
         "Core Config patched with remote diff from Firebase Remote Config.",
         false},
        {"not JSON",
         Mode::Normal,
         {{"CORE_CONFIG_DIFF", "{oops"}},
         "Cannot apply remote diff from Firebase Remote Config: ",
         false},
        {"slow",
         Mode::Slow,
         {{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"late"}})"}},
         "Core Config patched with remote diff from Firebase Remote Config.",
         true},
    };
    for (const Case& c : cases) {
        for (bool wait : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (wait ? " (wait)" : ""));
            // Six cases with and without waiting make twelve start-ups in one test, so the fixture
            // is torn down and set up by hand. The console is cleared because Done() would
            // otherwise be true at once from old lines. The patch files and preferences are
            // deleted because a stored patch is permanent and would change the version in the next
            // round.
            TearDown();
            Reset();
            h_->GetConsole().Clear();
            for (const char* f : {"lastPatch.json", "lastCounterPatch.json"})
                std::filesystem::remove(std::filesystem::path(h_->App().persistentDataPath) / f);
            h_->Prefs().DeleteAll();
            SetUp();
            outcome = std::make_shared<std::optional<bool>>();
            SetMode(c.mode);
            SetTable(c.table);
            Start(wait);
            // 900 frames are 15 seconds at 60 frames a second, enough for the slow answer. Both
            // conditions are needed: without waiting, the start-up completes before the handler is
            // done.
            ASSERT_TRUE(FramesUntil([&] { return Done() && outcome->has_value(); }, 900)) << ConsoleText();
            EXPECT_EQ(*outcome, true);
            EXPECT_TRUE(Logged(c.line)) << ConsoleText();
            EXPECT_EQ(PatchStored(), c.patched);
            EXPECT_EQ(Version(), c.patched ? "late" : "shipped");
            if (std::string(c.name) == "not JSON") {
                EXPECT_FALSE(Logged("Core Config patched with remote diff from Firebase Remote Config."));
            }
        }
    }
}

TEST_F(HandlerTest, AnEmptyDiffKeyCompletesAtOnce) {
    // Without a key there is nothing to look for in the table, so the handler completes without a
    // single fetch.
    Start(false, "");
    EXPECT_EQ(*outcome, true);
    EXPECT_TRUE(Logged(FirebaseRemoteConfigHandler::EmptyKeyMessage));
    Frames(3);
    EXPECT_EQ(Fetches(), 0u);

    // Waiting for it is an error, raised by the error policy.
    TearDown();
    Reset();
    SetUp();
    // Set up again after the reset, so that the error policy is in place when the start-up reports
    // the missing key. The exception leaves Start before the completion callback has run, so the
    // outcome stays empty.
    foundation::Exceptions::Initialize(nullptr);
    outcome = std::make_shared<std::optional<bool>>();
    EXPECT_THROW(Start(true, ""), InvalidOperationException);
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(HandlerTest, AfterTheStartUpTheFetchStartsAtOnceAndDeinitializeUnsubscribes) {
    SetTable({{"CORE_CONFIG_DIFF", R"({"BuildInfo":{"version":"remote-1"}})"}});
    WriteConfig(ConfigJson(false));
    Core::Initialize();
    ASSERT_TRUE(Core::IsInitialized());
    // Lets the start-up's own fetch finish, so that the count taken next is settled and the
    // increase belongs to the second handler.
    FramesUntil([&] { return Done(); });
    const std::size_t before = Fetches();

    // A handler outside the start-up, used directly. The bridge is ready by now, so Initialize
    // must fetch within the call and not wait for a ready event.
    FirebaseRemoteConfigHandler handler;
    bool called = false;
    handler.Initialize([&] { called = true; });
    EXPECT_EQ(Fetches(), before + 1);  // at once
    // The fetch is still unanswered here. Null is accepted as the completion callback.
    handler.Deinitialize(nullptr);
    Frames(5);
    EXPECT_FALSE(called);  // its outcome handlers were gone when the answer came
}

}  // namespace

namespace {

TEST_F(HandlerTest, DeinitializeWhileWaitingRemovesThePumpAndTheSubscriptions) {
    WriteConfig(ConfigJson(true));
    // Only the configuration is loaded and the core is not started, so this handler is the only
    // one that could fetch.
    Core::LoadConfig();
    auto handler = std::make_unique<FirebaseRemoteConfigHandler>();
    bool completed = false, deinitialized = false;
    handler->Initialize([&] { completed = true; });
    EXPECT_TRUE(handler->IsPumpingMainThreadQueue());
    handler->Deinitialize([&] { deinitialized = true; });
    // The callback has already run when Deinitialize returns, and pumping has stopped with it; no
    // frame is needed in between.
    EXPECT_TRUE(deinitialized);
    EXPECT_FALSE(handler->IsPumpingMainThreadQueue());
    Frames(10);  // the ready answer comes, and nobody fetches
    EXPECT_EQ(h_->Find(FirebaseRemoteConfigHandler::PumpObjectName), nullptr);
    EXPECT_EQ(Fetches(), 0u);
    EXPECT_FALSE(completed);
    handler.reset();
}

}  // namespace

namespace {

// Without an Android runtime every bridge takes its failure path: the
// waiting start-up reports and removes its pump, analytics and crash
// reports log an error instead of throwing into the game.
TEST_F(HandlerTest, WithoutAnAndroidRuntimeTheBridgesFailQuietly) {
    // Removed after the fixture's set-up and before the start-up, so the bridges find no runtime
    // from their first call on.
    platform::android::AndroidRuntime::SetCurrent(nullptr);
    ASSERT_NO_THROW(Start(true));
    // The test drives frames and queue itself, for at most 60 rounds. The waiting start-up must
    // complete through its failure path within that limit and not hold the game for ever.
    for (int i = 0; i < 60 && !outcome->has_value(); ++i) {
        h_.Frames(1);
        main_thread::Queue().Dispatch();
    }
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(h_->Find(FirebaseRemoteConfigHandler::PumpObjectName), nullptr);
    EXPECT_TRUE(Logged("Downloading Firebase Remote Config failed."));
    auto firebase = FirebaseWrapper::Instance();
    EXPECT_NO_THROW(firebase->LogEvent("level_end"));
    EXPECT_NO_THROW(firebase->LogEvent("level_end", {{"level", std::int32_t{3}}}));
    EXPECT_NO_THROW(firebase->SetUserId("u"));
    EXPECT_TRUE(Logged("AndroidFirebase :: logEvent failed"));
    // The fixture's runtime is made current again before the tear-down runs.
    platform::android::AndroidRuntime::SetCurrent(runtime_.get());
}

}  // namespace
