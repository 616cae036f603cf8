/*
 * Drives an EmbeddedSquare on the headless engine through its life: show, play, move on to the
 * next ad, take clicks and hide. The fixture tests call Begin before they ask for a square; it
 * starts the services, feeds the manual waterfall and makes the host object. Time then passes in
 * frames, and the loopback server counts the impressions that went out. The last test needs none
 * of this and checks the MP4 header reader on bytes in memory.
 */
#include <velmora/crosspromo/embedded_square.h>

#include <gtest/gtest.h>

#include <thread>

#include "cross_promo_registry_fixture.h"
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/mp4_header.h>
#include <velmora/platform/engine_headless/mp4_builder.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/platform/engine/video_player.h>

namespace velmora::crosspromo {
namespace {

using testing::CrossPromoTest;

class EmbeddedSquareTest : public CrossPromoTest {
protected:
    // members is a piece of JSON without a leading comma, placed after the waterfall source. A
    // clickUrl replaces the click address of every entry; an empty one leaves what Entry gave.
    void Begin(const std::vector<std::string>& ids, const std::string& members = "", const std::string& clickUrl = "") {
        Server().On("POST", "/api/event", 200);
        std::string node = std::string("\"waterfallsSource\": \"") + testing::ManualWaterfallsSource::kTypeName + "\"";
        if (!members.empty()) node += ", " + members;
        Start(node);
        std::vector<WaterfallEntry> entries;
        for (const auto& id : ids) {
            entries.push_back(Entry(id, false));
            if (!clickUrl.empty()) entries.back().clickUrl = clickUrl;
        }
        Feed(AdUnit::EmbeddedSquare, entries);
        host = engine_->CreateSceneObject("square host");
    }
    std::shared_ptr<EmbeddedSquare> Square() { return service_->GetAd<EmbeddedSquare>(); }
    void Show(EmbeddedSquare& square) {
        square.Show(&texture, host, [this](EmbeddedSquare&) { ++hideCalls; });
    }
    // Impressions reported: Fenn display events reaching the loopback server.
    // Waits in frames of no time, so the videos do not move on meanwhile.
    std::size_t Impressions(std::size_t expected) {
        // The count runs from the start of the test, and a surplus shows because the real count is
        // returned. With 0 expected the wait ends at once, so the two frames are what let an
        // unwanted event come out.
        Settle([&] { return Server().RequestCount("/api/event") >= expected; });
        engine_.Frames(2, 0.f);
        return Server().RequestCount("/api/event");
    }
    void Seconds(double s) {
        // Adding 0.5 rounds to the nearest frame before the cast cuts the fraction off: Seconds(2)
        // runs 120 frames here, and the next line two more.
        engine_.Frames(static_cast<int>(s * 60 + 0.5));
        engine_.Frames(2);
    }

    platform::engine::RenderTexture texture{64, 64};
    platform::engine::SceneObject* host = nullptr;
    int hideCalls = 0;
};

TEST_F(EmbeddedSquareTest, EndedVideosAdvanceToTheNextAdAndReportEachStart) {
    Begin({"a", "b"});
    auto square = Square();
    ASSERT_TRUE(square);
    Show(*square);
    engine_.Frames(1);
    EXPECT_EQ(square->Info().promotedAppId, "a");
    EXPECT_EQ(Impressions(1u), 1u);
    // Long enough for one video to end but not two, or the square would be back at "a" here. After
    // "b" the queue starts over.
    Seconds(2);
    EXPECT_EQ(square->Info().promotedAppId, "b");
    EXPECT_EQ(Impressions(2u), 2u);
    Seconds(2);
    EXPECT_EQ(square->Info().promotedAppId, "a");
    EXPECT_EQ(Impressions(3u), 3u);
    EXPECT_GT(square->Player()->FramesDrawn(), 0);
}

TEST_F(EmbeddedSquareTest, WithNoAdLeftTheSquareHidesOnce) {
    Begin({"a"});
    auto square = Square();
    int hidden = 0;
    auto s = square->Hidden().Subscribe([&] { ++hidden; });
    Show(*square);
    engine_.Frames(1);
    runtime_->InstallPackage("a");  // the only ad is filtered out from now on
    Seconds(2);
    EXPECT_TRUE(square->IsDestroyed());
    EXPECT_EQ(hideCalls, 1);
    EXPECT_EQ(hidden, 1);
    square->Hide();
    EXPECT_EQ(hideCalls, 1);
}

// The hide handler drops the square's only owner; the square must survive
// its own Hide. Each way a showing square can end on its own.
struct LastOwnerCase {
    // Names the test and also picks the branch in the test body, so a renamed case would lose its
    // special step.
    const char* name;
    std::vector<std::string> ids;
};

class EmbeddedSquareLastOwner : public EmbeddedSquareTest, public ::testing::WithParamInterface<LastOwnerCase> {};

TEST_P(EmbeddedSquareLastOwner, HideHandlerMayDropTheLastOwner) {
    const std::string name = GetParam().name;
    Begin(GetParam().ids);
    std::shared_ptr<EmbeddedSquare> owner = Square();
    ASSERT_TRUE(owner);
    std::weak_ptr<EmbeddedSquare> weak = owner;
    int hidden = 0;
    auto s = owner->Hidden().Subscribe([&] { ++hidden; });
    // The handler takes owner by reference: a copy would itself keep the square alive, and weak
    // could not expire.
    auto show = [&] { owner->Show(&texture, host, [&owner](EmbeddedSquare&) { owner.reset(); }); };
    if (name == "HostGone") {
        std::thread(show).join();  // the start waits for the main thread
        // Destroyed between the queued start and the frame that would run it, so the start finds
        // no host.
        engine_->Destroy(host);
        engine_.Frames(2);
    } else {
        show();
        engine_.Frames(1);
        if (name == "NoAdLeft") runtime_->InstallPackage("a");
        // "a" was readable and is playing; the bad file is met when the square moves on to "b".
        if (name == "NextUnplayable") File("b.mp4", "not a video");
        Seconds(2);
    }
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(hidden, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmbeddedSquareLastOwner,
                         ::testing::Values(LastOwnerCase{"NoAdLeft", {"a"}},
                                           LastOwnerCase{"NextUnplayable", {"a", "b"}},
                                           LastOwnerCase{"HostGone", {"a"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ManualCase {
    const char* name;
    bool loop;
    bool destroyedAfterEnd;
};

class EmbeddedSquareManual : public EmbeddedSquareTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(EmbeddedSquareManual, LoopsOrHidesAtTheEnd) {
    Begin({"a", "b"});
    auto square = Square();
    square->AutoDisplayNextCreation = false;
    square->LoopCreationInManualMode = GetParam().loop;
    Show(*square);
    engine_.Frames(1);
    // Enough time for the short video to end more than once. A loop adds no second impression, and
    // a manual square stays on "a" although "b" is queued.
    Seconds(5);
    EXPECT_EQ(square->IsDestroyed(), GetParam().destroyedAfterEnd);
    EXPECT_EQ(square->Info().promotedAppId, "a");
    EXPECT_EQ(Impressions(1u), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmbeddedSquareManual,
                         ::testing::Values(ManualCase{"Loop", true, false}, ManualCase{"Hide", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbeddedSquareTest, ManualImpressionsOnlyWhenAutomaticOnesAreOff) {
    Begin({"a"});
    auto square = Square();
    square->AutoExecuteImpression = false;
    Show(*square);
    engine_.Frames(1);
    EXPECT_EQ(Impressions(0u), 0u);
    square->Impress();
    // Repeated calls are not merged: two calls make two events.
    square->Impress();
    engine_.Frames(1);
    EXPECT_EQ(Impressions(2u), 2u);
}

TEST_F(EmbeddedSquareTest, TwoQuickClicksResolveOnce) {
    // The click address answers late, so the first click is still being resolved.
    Server().Stall("/click", std::chrono::milliseconds(300));
    // DoNothing keeps the square up after a click, so that the later clicks have something to act
    // on.
    Begin({"a", "b"}, "\"embeddedSquareConfiguration\": {\"behaviourOnClick\": \"DoNothing\"}", Server().Url("/click"));
    auto square = Square();
    int clicked = 0;
    auto s = square->Clicked().Subscribe([&] { ++clicked; });
    Show(*square);
    engine_.Frames(1);
    square->Click();
    square->Click();
    // The second click is dropped while the first is being resolved; it does not even raise
    // Clicked.
    EXPECT_EQ(clicked, 1);
    ASSERT_TRUE(WaitFor([&] { return !engine_->OpenedUrls().empty(); }, 10));
    engine_.Frames(2);
    EXPECT_EQ(engine_->OpenedUrls().size(), 1u);
    EXPECT_EQ(Server().RequestCount("/click"), 1u);
    EXPECT_FALSE(square->IsDestroyed());
    square->Click();  // the first click is resolved: a new one counts
    EXPECT_EQ(clicked, 2);
}

TEST_F(EmbeddedSquareTest, ClickBehaviourHideEndsTheSquare) {
    Begin({"a"}, "\"embeddedSquareConfiguration\": {\"behaviourOnClick\": \"Hide\"}");
    auto square = Square();
    Show(*square);
    engine_.Frames(1);
    square->Click();
    EXPECT_TRUE(square->IsDestroyed());
    EXPECT_EQ(hideCalls, 1);
}

TEST_F(EmbeddedSquareTest, BadShowsAreRefused) {
    Begin({"a"});
    auto square = Square();
    try {
        square->Show(nullptr, host, [](EmbeddedSquare&) {});
        FAIL() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName(), "targetTexture");
    }
    EXPECT_EQ(square->Player(), nullptr);
    EXPECT_THROW(square->Show(), NotSupportedException);
}

TEST_F(EmbeddedSquareTest, AStartQueuedBeforeHideDoesNothing) {
    Begin({"a"});
    auto square = Square();
    // Shown from another thread, the start is queued for a frame; Hide gets in first, and the
    // queued start must then make no player.
    std::thread([&] { Show(*square); }).join();
    square->Hide();
    engine_.Frames(3);
    EXPECT_EQ(square->Player(), nullptr);
    EXPECT_EQ(Impressions(0u), 0u);
}

TEST(Mp4Header, ReadsTheMovieHeaderAndRefusesOtherFiles) {
    // 600 units to the second and 1500 units long: 1500 / 600 = 2.5 seconds.
    const std::string good = platform::engine_headless::BuildMp4({600, 1500});
    auto info = platform::engine::ReadMp4Info(
        std::span(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()));
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->Seconds(), 2.5);
    // An empty file, plain text, a file short of its last ten bytes, and a time scale of 0, by
    // which the length cannot be divided.
    for (const std::string& bad : {std::string(), std::string("not a video at all"), good.substr(0, good.size() - 10),
                                   platform::engine_headless::BuildMp4({0, 10})}) {
        std::string error;
        EXPECT_FALSE(platform::engine::ReadMp4Info(
            std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()), &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velmora::crosspromo
