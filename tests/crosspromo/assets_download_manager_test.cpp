/*
 * Checks the manager that limits how many downloads run at once and tells the waiting ads where a
 * finished file lies. An ask for an address starts a download, waits for a slot, joins an ask
 * already waiting, or is settled by an earlier success or failure. The tests end downloads by
 * hand, and the number given to Succeed or Fail is the position in start order. An ending frees a
 * slot, so a waiting address can start within that same call.
 */
#include <velmora/crosspromo/assets_download_manager.h>

#include <gtest/gtest.h>

#include <velmora/crosspromo/ad_queue.h>
#include "crosspromo_fixture.h"

namespace velmora::crosspromo {
namespace {

using testing::MakeAd;
using testing::ScriptedDownloads;

class DownloadManagerTest : public ::testing::Test {
protected:
    ScriptedDownloads downloads;
    std::shared_ptr<AssetsDownloadManager> manager = std::make_shared<AssetsDownloadManager>(downloads.Downloader());
};

// With the one slot taken by "busy", "v" waits at 2 and each further ask halves that: 1, then 0.5.
// The third ask comes from an ad that is already waiting and counts all the same.
TEST_F(DownloadManagerTest, RepeatedAskWhileWaitingHalvesThePriorityAndFeedsEveryAd) {
    manager->SetMaximumActiveDownloads(1);
    auto a = MakeAd("a", "", "v"), b = MakeAd("b", "", "v"), busy = MakeAd("busy", "", "busy");
    manager->QueueAssetDownload("busy", true, busy, 2);
    manager->QueueAssetDownload("v", true, a, 2);
    EXPECT_EQ(manager->WaitingPriority("v"), 2.0f);
    manager->QueueAssetDownload("v", true, b, 2);
    EXPECT_EQ(manager->WaitingPriority("v"), 1.0f);
    manager->QueueAssetDownload("v", true, b, 2);
    EXPECT_EQ(manager->WaitingPriority("v"), 0.5f);
    EXPECT_TRUE(manager->IsQueued("v"));

    downloads.Succeed(0);  // frees the slot: "v" starts
    ASSERT_EQ(downloads.Urls(), (std::vector<std::string>{"busy", "v"}));
    EXPECT_FALSE(manager->IsQueued("v"));
    downloads.Succeed(1);
    EXPECT_EQ(a->LocalContentAssetUrl(), "/cache/v");
    EXPECT_EQ(b->LocalContentAssetUrl(), "/cache/v");
    EXPECT_EQ(manager->ActiveDownloads(), 0);
}

TEST_F(DownloadManagerTest, AFileAlreadyHereIsHandedOutWithoutADownload) {
    auto first = MakeAd("a", "h", ""), second = MakeAd("b", "h", "");
    manager->QueueAssetDownload("h", false, first, 2);
    downloads.Succeed(0);
    // The path has to be handed over within this call, as no download is completed after it.
    manager->QueueAssetDownload("h", false, second, 2);
    EXPECT_EQ(second->LocalHostAssetUrl(), "/cache/h");
    EXPECT_EQ(downloads.started.size(), 1u);
}

// Success and failure both free a slot. Finishing "2" lets in "6", whose second ask cut its
// priority from 2 to 1. Failing "1" lets in "4", which is level with "5" but older. Five starts
// less two endings leave three active.
TEST_F(DownloadManagerTest, TheCapHoldsAndCompletionsStartTheLowestPriorityThenTheOldest) {
    auto ad = MakeAd("a", "", "x");
    for (const char* url : {"1", "2", "3", "4", "5", "6"}) manager->QueueAssetDownload(url, true, ad, 2);
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"1", "2", "3"}));
    manager->QueueAssetDownload("6", true, ad, 2);  // asked again: priority 1, ahead of 4 and 5
    downloads.Succeed(1);
    downloads.Fail(0);
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"1", "2", "3", "6", "4"}));
    EXPECT_EQ(manager->ActiveDownloads(), 3);
}

// The failure is remembered by address, so it also holds for an ad that had not asked before: "b"
// gets no path, and no slot is taken.
TEST_F(DownloadManagerTest, AFailedFileIsNeverFetchedAgain) {
    auto a = MakeAd("a", "", "v"), b = MakeAd("b", "", "v");
    manager->QueueAssetDownload("v", true, a, 2);
    downloads.Fail(0);
    EXPECT_TRUE(manager->HasFailed("v"));
    manager->QueueAssetDownload("v", true, b, 2);
    EXPECT_EQ(downloads.started.size(), 1u);
    EXPECT_EQ(b->LocalContentAssetUrl(), "");
    EXPECT_EQ(manager->ActiveDownloads(), 0);
}

TEST_F(DownloadManagerTest, StopKeepsRunningDownloadsAndForgetsTheWaitingOnes) {
    manager->SetMaximumActiveDownloads(1);
    auto a = MakeAd("a", "", "run"), b = MakeAd("b", "", "wait");
    manager->QueueAssetDownload("run", true, a, 2);
    manager->QueueAssetDownload("wait", true, b, 2);
    manager->StopAllDownloads();
    EXPECT_FALSE(manager->IsQueued("wait"));
    downloads.Succeed(0);
    EXPECT_EQ(a->LocalContentAssetUrl(), "/cache/run");
    EXPECT_EQ(downloads.started.size(), 1u);
    // A later ask (the service started again) queues the dropped file anew.
    manager->QueueAssetDownload("wait", true, b, 2);
    EXPECT_EQ(downloads.Urls(), (std::vector<std::string>{"run", "wait"}));
}

// A cap of 0 keeps both asks waiting, and they share one download. The flag, true for content and
// false for the host page, is kept for each ask, so the single path lands in a different field of
// each ad.
TEST_F(DownloadManagerTest, EachWaitingAdGetsTheFileItAskedFor) {
    manager->SetMaximumActiveDownloads(0);
    auto a = MakeAd("a", "", "f"), b = MakeAd("b", "f", "");
    manager->QueueAssetDownload("f", true, a, 2);
    manager->QueueAssetDownload("f", false, b, 2);
    manager->SetMaximumActiveDownloads(1);
    manager->StartDownloads();
    downloads.Succeed(0);
    EXPECT_EQ(a->LocalContentAssetUrl(), "/cache/f");
    EXPECT_EQ(a->LocalHostAssetUrl(), "");
    EXPECT_EQ(b->LocalHostAssetUrl(), "/cache/f");
    EXPECT_EQ(b->LocalContentAssetUrl(), "");
}

// No step here completes the downloads: for cached addresses the scripted downloader does so by
// itself, while the queue's prefetch call is still running. A lock held across such a callback
// would hang the test, not fail an expectation.
TEST_F(DownloadManagerTest, CachedFilesCompletingAtOnceFromAQueuePrefetchDoNotDeadlock) {
    for (const char* url : {"h1", "c1", "h2", "c2", "h3", "c3", "h4", "c4"}) downloads.cached.insert(url);
    testing::QueueServices services(manager);
    AdQueue queue("default", &services);
    for (int i = 1; i <= 4; ++i)
        queue.Add(MakeAd("ad" + std::to_string(i), "h" + std::to_string(i), "c" + std::to_string(i)));
    queue.StartDownloadingAssets(4);
    EXPECT_EQ(downloads.started.size(), 8u);
    EXPECT_EQ(manager->ActiveDownloads(), 0);
    for (std::size_t i = 0; i < queue.Count(); ++i) {
        EXPECT_TRUE(queue.At(i)->ContentAssetReady());
        EXPECT_TRUE(queue.At(i)->HostAssetReady());
    }
}

TEST_F(DownloadManagerTest, HandlersOutlivingTheManagerDoNothing) {
    auto ad = MakeAd("a", "", "v");
    manager->QueueAssetDownload("v", true, ad, 2);
    // A copy, so the handlers stay callable once the manager is released, as with a network answer
    // that comes late.
    auto started = downloads.started.at(0);
    manager.reset();
    started.succeeded("v", "/cache/v");
    EXPECT_EQ(ad->LocalContentAssetUrl(), "");
}

}  // namespace
}  // namespace velmora::crosspromo
