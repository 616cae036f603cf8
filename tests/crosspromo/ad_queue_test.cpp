/*
 * Checks which ad a queue hands out and which files it asks for in advance. Fill puts one-letter
 * ads into the queue and Next takes one, while a scripted downloader records addresses in the
 * order they were started. The ads are shared objects, so a finished download, or MakeReady,
 * changes what the next take returns. Repeated takes give the same ad until Advance moves the
 * queue on, except that a skipped ad which has become ready comes first.
 */
#include <velmora/crosspromo/ad_queue.h>

#include <gtest/gtest.h>

#include "crosspromo_fixture.h"

namespace velmora::crosspromo {
namespace {

using testing::MakeAd;
using testing::QueueServices;
using testing::ScriptedDownloads;

class AdQueueTest : public ::testing::Test {
protected:
    // Ads "a", "b", ... with host "<id>.html" and content "<id>.mp4"; the
    // listed ones start with both files on the device.
    void Fill(const std::string& ids, const std::string& ready) {
        for (char id : ids) {
            const std::string name(1, id);
            auto ad = MakeAd(name, name + ".html", name + ".mp4");
            if (ready.find(id) != std::string::npos) MakeReady(*ad);
            queue.Add(ad);
        }
    }
    // Readiness rests on the recorded local addresses: no file is written here, yet the ad is
    // served.
    static void MakeReady(AdData& ad) {
        ad.SetLocalHostAssetUrl("/cache/" + ad.remoteHostAssetUrl);
        ad.SetLocalContentAssetUrl("/cache/" + ad.remoteContentAssetUrl);
    }
    std::string Next(bool host = true, bool asset = true) {
        auto ad = queue.GetNextReadyQueueElement(host, asset);
        return ad ? ad->internalIdentifier : "-";
    }

    // Order matters: the manager is built from the downloads, the services from the manager and
    // the queue from the address of the services. Destruction runs the other way round.
    ScriptedDownloads downloads;
    std::shared_ptr<AssetsDownloadManager> manager = std::make_shared<AssetsDownloadManager>(downloads.Downloader());
    QueueServices services{manager};
    AdQueue queue{"default", &services};
};

// Each step: "n" takes the next ad and expects the id, "+" advances, a
// digit makes the ad at that index ready.
struct RotationCase {
    const char* name;
    const char* ids;
    const char* ready;
    std::vector<std::pair<char, std::string>> steps;
};

class AdQueueRotation : public AdQueueTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(AdQueueRotation, HandsOutAdsInTurn) {
    const auto& c = GetParam();
    Fill(c.ids, c.ready);
    for (const auto& [op, expected] : c.steps) {
        if (op == 'n') {
            EXPECT_EQ(Next(), expected) << c.name;
        }
        if (op == '+') queue.Advance();
        if (op >= '0' && op <= '9') MakeReady(*queue.At(op - '0'));
    }
}

// In the second case "a" is skipped and "b" served. Once "a" has its files it is taken out of
// turn, the next take is "b" again, and the advance leads to "c". In the last case three advances
// before the first take come back to "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, AdQueueRotation,
    ::testing::Values(RotationCase{"three ready ads",
                                   "abc",
                                   "abc",
                                   {{'n', "a"}, {'n', "a"}, {'+', ""}, {'n', "b"}, {'+', ""}, {'+', ""}, {'n', "a"}}},
                      RotationCase{"skipped ad is served first once ready",
                                   "abc",
                                   "bc",
                                   {{'n', "b"}, {'n', "b"}, {'0', ""}, {'n', "a"}, {'n', "b"}, {'+', ""}, {'n', "c"}}},
                      RotationCase{"nothing ready", "ab", "", {{'n', "-"}, {'+', ""}, {'n', "-"}}},
                      RotationCase{"advance past the end wraps",
                                   "ab",
                                   "ab",
                                   {{'+', ""}, {'+', ""}, {'+', ""}, {'n', "a"}, {'+', ""}, {'n', "b"}}}),
    [](const auto& info) {
        // GoogleTest wants names without spaces, so "nothing ready" becomes "nothing_ready". The
        // cast is needed because isalnum is undefined for a negative char.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Index 0 is noted on the way to "b". Index 2 is not, though "c" has no files either, because the
// search stops at the first ready ad.
TEST_F(AdQueueTest, SkippedIndexIsRecordedAndTheCurrentIndexEndsOnTheReturnedAd) {
    Fill("abc", "b");
    EXPECT_EQ(Next(), "b");
    EXPECT_EQ(queue.CurrentAdIndex(), 1);
    EXPECT_EQ(queue.NotReadyElements(), (std::vector<int>{0}));
}

TEST_F(AdQueueTest, HostRequirementExcludesAdsWithoutAHostCreative) {
    auto ad = MakeAd("a", "", "a.mp4");
    ad->SetLocalContentAssetUrl("/cache/a.mp4");
    queue.Add(ad);
    EXPECT_EQ(Next(true, true), "-");
    EXPECT_EQ(Next(false, true), "a");
}

// "a" has both files and is still passed over, and a prefetch of two ads fetches "b" alone,
// content before host page.
TEST_F(AdQueueTest, InstalledAppsAreNeitherServedNorPrefetched) {
    services.installed = {"a"};
    Fill("ab", "a");
    EXPECT_EQ(Next(), "-");
    queue.StartDownloadingAssets(2);
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"b.mp4", "b.html"}));
}

TEST_F(AdQueueTest, PrefetchAsksForNoMoreAdsThanTheQueueHolds) {
    Fill("a", "");
    queue.StartDownloadingAssets(2);
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"a.mp4", "a.html"}));
}

TEST_F(AdQueueTest, PeekingLeavesTheSkippedAdForTheNextTake) {
    Fill("ab", "b");
    EXPECT_EQ(Next(), "b");
    MakeReady(*queue.At(0));
    // Asked twice, so that a peek which used up the note about the skipped ad would show.
    EXPECT_TRUE(queue.IsNextAdAvailable(true, true));
    EXPECT_TRUE(queue.IsNextAdAvailable(true, true));
    EXPECT_EQ(Next(), "a");
}

TEST_F(AdQueueTest, AFailedCreativeSkipsItsAdAndPrefetchMovesOn) {
    manager->SetMaximumActiveDownloads(1);
    Fill("ab", "");
    queue.QueueNextAdForDownload();  // a.mp4 starts, a.html waits
    downloads.Fail(0);               // a.html starts
    downloads.Succeed(1);
    queue.QueueNextAdForDownload();  // a cannot become ready: b is fetched
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"a.mp4", "a.html", "b.mp4"}));
    queue.QueueNextAdForDownload();
    EXPECT_EQ(downloads.Urls().size(), 3u);  // b.html waits behind b.mp4, nothing is asked twice
    EXPECT_FALSE(manager->IsQueued("a.mp4"));
}

}  // namespace
}  // namespace velmora::crosspromo
