/*
 * Downloads files with the curl client from a loopback server and compares what lands on disk with
 * what was served. The fixture serves one patterned body and owns a temporary directory; a test
 * downloads into it, waits for the task, then checks the result, the bytes and the files left
 * behind. Where a main thread is registered the test must pump its queue until the task ends, as
 * progress arrives there. Without one the test blocks and the handler runs on another thread, so
 * shared values are atomic or locked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "http_test_util.h"
#include "loopback_server.h"
#include <velmora/platform/http/curl_http_client.h>
#include <velmora/support/cancellation.h>
#include <velmora/support/main_thread.h>
#include "temp_dir.h"

namespace velmora::platform::http {
namespace {

using namespace std::chrono_literals;
using velmora::testing::AwaitBlocking;
using velmora::testing::LoopbackServer;
using velmora::testing::PumpMainUntil;
using velmora::testing::TempDir;

// Makes n bytes of text that betray a misplaced block. Index 0 gives 'a', index 1 gives 'h', and
// index 13 gives (91 + 1) % 26 = 14, an 'o'. The i / 13 term stretches the period from 26 bytes to
// 338, and 64 KiB is no multiple of that, so a block written 64 KiB off no longer matches.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

// A file that cannot be opened reads as an empty string, so a test that expects empty content must
// prove in another way that the file exists.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists regular files only, so a directory made on the way does not show except as part of a name.
// The names are sorted because directory iteration has no fixed order and callers compare whole
// vectors.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

class CurlHttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { server.On("GET", "/file.bin", 200, content, {}, "video/mp4"); }
    // 307217 bytes, which is no whole number of 16 or 64 KiB blocks, so a block-wise transfer ends
    // with a short one.
    const std::string content = Pattern(300 * 1024 + 17);
    TempDir dir{"velmora-http"};
    LoopbackServer server;
    // Declared last and so destroyed first, before the server it talks to and the directory it
    // writes into.
    CurlHttpClient client;
};

TEST_F(CurlHttpDownloadTest, DownloadOnTheMainThreadWritesTheFileAndReportsProgressThere) {
    velmora::testing::ScopedMainThread mainThread;
    // Needs no lock: the handler runs on this thread, inside PumpMainUntil.
    std::vector<DownloadProgress> reports;
    bool offMain = false;
    // The "cache" directory does not exist yet, so the download has to create it.
    auto task = client.Download(HttpRequest::MakeGet(server.Url("/file.bin")), dir / "cache" / "ad.mp4",
                                [&](const DownloadProgress& p) {
                                    offMain |= !main_thread::IsMainThread();
                                    reports.push_back(p);
                                });
    ASSERT_TRUE(PumpMainUntil([&] { return task.IsCompleted(); }));
    const auto& result = task.Result();

    ASSERT_TRUE(result.IsSuccess()) << result.response.errorMessage;
    EXPECT_EQ(result.path, dir / "cache" / "ad.mp4");
    EXPECT_EQ(result.bytesWritten, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(result.response.headers.Get("Content-Type"), "video/mp4");
    EXPECT_EQ(ReadFile(result.path), content);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"cache/ad.mp4"});  // no temporary left

    EXPECT_FALSE(offMain);
    ASSERT_FALSE(reports.empty());
    // Strictly growing counts: the same byte count must not be reported twice when the size is
    // known from the start.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].bytesReceived, reports[i - 1].bytesReceived);
    EXPECT_EQ(reports.back().bytesReceived, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(reports.back().totalBytes, static_cast<std::int64_t>(content.size()));
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
}

TEST_F(CurlHttpDownloadTest, DownloadOffTheMainThreadReportsProgressOnTheWorker) {
    // The handler runs while this thread waits in AwaitBlocking, so what it writes for the test is
    // atomic.
    std::atomic<bool> onMain{false};
    std::atomic<std::int64_t> last{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    auto r = AwaitBlocking(
        client.Download(HttpRequest::MakeGet(server.Url("/file.bin")), dir / "a.bin", [&](const DownloadProgress& p) {
            onMain = onMain || main_thread::IsMainThread();
            onCaller = onCaller || std::this_thread::get_id() == caller;
            last = p.bytesReceived;
        }));
    ASSERT_TRUE(r.IsSuccess()) << r.response.errorMessage;
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(last.load(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(ReadFile(dir / "a.bin"), content);
}

// A chunked answer has no size until it ends: the last report before the
// success carries the final size (it said "unknown", -1 and 0).
TEST_F(CurlHttpDownloadTest, ChunkedDownloadsLastReportCarriesTheFinalSize) {
    server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes already sent. The 307217 bytes go out as four chunks
                // of 65536 and one of 45073; the next call finds nothing left and ends the chunked
                // answer.
                if (offset >= content.size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min<std::size_t>(64 * 1024, content.size() - offset);
                return sink.write(content.data() + offset, n);
            });
    });
    const auto size = static_cast<std::int64_t>(content.size());
    for (const bool onMain : {true, false}) {
        SCOPED_TRACE(onMain ? "on the main thread" : "off the main thread");
        // An optional lets one round have a main thread and the next none; it is reset when the
        // round ends, which also unregisters the thread.
        std::optional<velmora::testing::ScopedMainThread> mainThread;
        if (onMain) mainThread.emplace();
        std::mutex m;
        std::vector<DownloadProgress> reports;
        auto task = client.Download(HttpRequest::MakeGet(server.Url("/chunked")), dir / (onMain ? "m.bin" : "w.bin"),
                                    [&](const DownloadProgress& p) {
                                        // Needed for the round off the main thread, where another
                                        // thread appends to the vector.
                                        std::lock_guard lock(m);
                                        reports.push_back(p);
                                    });
        DownloadResult result;
        // The main thread must keep dispatching here. If it blocked in AwaitBlocking, the reports
        // queued for it could not run.
        if (onMain) {
            ASSERT_TRUE(PumpMainUntil([&] { return task.IsCompleted(); }));
            result = task.Result();
        } else {
            result = AwaitBlocking(task);
        }
        ASSERT_TRUE(result.IsSuccess()) << result.response.errorMessage;
        std::lock_guard lock(m);
        ASSERT_FALSE(reports.empty());
        // Equal neighbours are allowed, unlike with a known size, because a report that adds the
        // total may repeat the byte count before it.
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].bytesReceived, reports[i - 1].bytesReceived);
        EXPECT_EQ(reports.back().bytesReceived, size);
        EXPECT_EQ(reports.back().totalBytes, size);
        EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    }
}

// A progress handler (on the client's progress thread) or a continuation
// (on its transfer thread) may destroy the client: the shutdown finishes
// once the callback has returned, and the download ends cancelled (or
// complete, when it was already).
TEST_F(CurlHttpDownloadTest, TheClientMayBeDestroyedFromItsOwnCallbacks) {
    std::atomic<bool> release{false};
    // Sends the first 16 KiB at once, enough to cause a progress report, then keeps the connection
    // open until release is set or Hold returns false. The transfer therefore cannot complete
    // before the handler has destroyed the client.
    server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(content.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         while (!release.load())
                                             if (!server.Hold(1ms)) return false;
                                     const std::size_t n = std::min<std::size_t>(16 * 1024, content.size() - offset);
                                     return sink.write(content.data() + offset, n);
                                 });
    });
    {
        SCOPED_TRACE("from a progress report");
        auto own = std::make_unique<CurlHttpClient>();
        std::mutex m;
        std::atomic<int> reports{0};
        auto task = own->Download(HttpRequest::MakeGet(server.Url("/held")), dir / "p.bin",
                                  [&](const DownloadProgress&) {
                                      // The handler changes own on a thread other than the test's.
                                      // The test takes the same lock before it reads own, so it
                                      // also waits for a handler still inside reset().
                                      std::lock_guard lock(m);
                                      ++reports;
                                      // Harmless if another report follows, since resetting an
                                      // empty unique_ptr does nothing.
                                      own.reset();
                                  });
        auto r = AwaitBlocking(task);
        // Set only after the task has ended, so the cancellation cannot be mistaken for a transfer
        // that ran to its end.
        release = true;
        EXPECT_EQ(r.response.error, HttpError::Canceled) << r.response.errorMessage;
        // A static call, because no client object is left to ask. It waits for the shutdown begun
        // inside the callback.
        EXPECT_TRUE(CurlHttpClient::WaitForShutdowns(10s));
        std::lock_guard lock(m);
        EXPECT_GE(reports.load(), 1);
        EXPECT_EQ(own, nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir / "p.bin"));
    }
    {
        SCOPED_TRACE("from a continuation on the transfer thread");
        auto own = std::make_unique<CurlHttpClient>();
        std::promise<void> destroyed;
        auto task = own->Get(server.Url("/file.bin"));
        task.OnCompleted([&] {
            own.reset();
            // Signalled after reset() has returned, so a destructor that deadlocks on its own
            // thread shows up as a timeout below.
            destroyed.set_value();
        });
        ASSERT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
        // The task still holds its result although the client that made it is gone.
        EXPECT_TRUE(task.Result().IsSuccess());
        EXPECT_TRUE(CurlHttpClient::WaitForShutdowns(10s));
    }
}

TEST_F(CurlHttpDownloadTest, SlowProgressHandlerDoesNotSlowTheDownload) {
    // The handler's first call blocks until the whole file is on disk: the
    // transfer must get there without it.
    for (const std::size_t size : {std::size_t{2} << 20, std::size_t{300} << 10}) {
        SCOPED_TRACE(size);
        const std::string body = Pattern(size);
        server.On("GET", "/big.bin", 200, body, {}, "application/octet-stream");
        const auto target = dir / ("big-" + std::to_string(size) + ".bin");
        std::promise<void> release;
        // A shared future can be copied into the handler and waited on there through a const
        // lambda.
        auto released = release.get_future().share();
        std::atomic<int> calls{0};
        std::atomic<std::int64_t> last{0};
        auto task = client.Download(HttpRequest::MakeGet(server.Url("/big.bin")), target,
                                    [&, released](const DownloadProgress& p) {
                                        // Only the first call waits, and for 10 s at most, so a
                                        // transfer that does depend on the handler fails the test
                                        // instead of hanging it.
                                        if (calls++ == 0) released.wait_for(10s);
                                        last = p.bytesReceived;
                                    });
        // The first report may start after the file is complete; wait for both.
        bool saved = false;
        // At most 10000 rounds of at least 1 ms each. Both conditions are needed: the file may be
        // complete before the first report starts, and the other way round.
        for (int i = 0; i < 10000 && !(saved && calls.load() > 0); ++i) {
            std::error_code ec;
            // The error_code overload returns an error value instead of throwing while the target
            // does not exist yet; ec is set before the right side of && reads it.
            saved = std::filesystem::file_size(target, ec) == size && !ec;
            if (!saved || calls.load() == 0) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(saved);
        // Reports do not overlap: while the first one blocks, no second call begins, even though
        // the whole body has arrived.
        EXPECT_EQ(calls.load(), 1);  // still inside the first report
        release.set_value();
        auto r = AwaitBlocking(task);
        ASSERT_TRUE(r.IsSuccess()) << r.response.errorMessage;
        EXPECT_EQ(last.load(), static_cast<std::int64_t>(size));  // the final report came before completion
        EXPECT_EQ(ReadFile(target), body);
    }
}

// Common file systems limit a name to 255 bytes, so a temporary name made by lengthening the
// target's would fail for the long ones. The two-byte characters add the case where a name cut at
// an odd byte would split a character.
TEST_F(CurlHttpDownloadTest, LongTargetNamesDownload) {
    std::string twoByteName;
    for (int i = 0; i < 125; ++i) twoByteName += "\xC3\xA9";  // 250 bytes
    for (const std::string& name :
         {std::string("short.bin"), std::string(250, 'a'), std::string(255, 'b'), twoByteName}) {
        SCOPED_TRACE(name.size());
        auto r = AwaitBlocking(client.Download(HttpRequest::MakeGet(server.Url("/file.bin")), dir / "n" / name));
        ASSERT_TRUE(r.IsSuccess()) << r.response.errorMessage;
        EXPECT_EQ(ReadFile(dir / "n" / name), content);
        EXPECT_EQ(FilesIn(dir / "n"), std::vector<std::string>{name});
        // Removed so that the next round's listing again holds a single name.
        std::filesystem::remove(dir / "n" / name);
    }
}

TEST_F(CurlHttpDownloadTest, SuccessfulDownloadReplacesAnExistingFileFlushedOrNot) {
    server.On("GET", "/empty", 200, "");
    for (const bool flush : {true, false}) {
        for (const char* path : {"/file.bin", "/empty"}) {
            SCOPED_TRACE(std::string(path) + (flush ? " flushed" : " not flushed"));
            // Three old bytes in place each round; with the empty body nothing of them may remain,
            // which shows that the file is replaced and not written over in part.
            dir.Write("a.bin", "old");
            auto request = HttpRequest::MakeGet(server.Url(path));
            request.flushDownload = flush;
            auto r = AwaitBlocking(client.Download(request, dir / "a.bin"));
            ASSERT_TRUE(r.IsSuccess()) << r.response.errorMessage;
            // Converting to std::string compares the text; two char pointers would compare
            // addresses.
            EXPECT_EQ(ReadFile(dir / "a.bin"), path == std::string("/empty") ? "" : content);
            EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"a.bin"});
        }
    }
}

TEST_F(CurlHttpDownloadTest, FailedDownloadsLeaveNoFileAndKeepAnOldOne) {
    server.On("GET", "/missing", 404, "no such creative");
    server.DropMidBody("/drop", Pattern(50000), 200000);
    server.Stall("/slow", 3000ms);
    struct Case {
        const char* path;
        HttpError error;
        int status;
    };
    // A 404 is no transport error, so error stays None and only the status makes it a failure. The
    // dropped answer keeps its 200 because the status had arrived before the break. The stall of 3
    // s outlasts the 1 s timeout, so no status was seen and it is 0.
    const Case cases[] = {{"/missing", HttpError::None, 404},
                          {"/drop", HttpError::ConnectionDropped, 200},
                          {"/slow", HttpError::Timeout, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        dir.Write("keep.bin", "old");
        auto req = HttpRequest::MakeGet(server.Url(c.path));
        req.timeoutSeconds = 1.0;
        // Each failure runs twice, once over an existing file and once to a new name, and the
        // listing below must show only the old file.
        auto r = AwaitBlocking(client.Download(req, dir / "keep.bin"));
        auto r2 = AwaitBlocking(client.Download(req, dir / "new.bin"));
        EXPECT_FALSE(r.IsSuccess());
        EXPECT_EQ(r.response.error, c.error) << r.response.errorMessage;
        EXPECT_EQ(r.response.statusCode, c.status);
        EXPECT_EQ(r.bytesWritten, 0);
        EXPECT_EQ(ReadFile(dir / "keep.bin"), "old");
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"keep.bin"});
        if (c.status == 404) {
            // The text of an error answer goes into the response body, not into the target file.
            EXPECT_EQ(r.response.body, "no such creative");
        }
        EXPECT_EQ(r2.response.error, c.error);
    }
}

TEST_F(CurlHttpDownloadTest, CancelingMidDownloadRemovesThePartialFile) {
    // Sends one chunk, then holds the rest until the server stops.
    server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 const std::string chunk = Pattern(64 * 1024);
                                                 sink.write(chunk.data(), chunk.size());
                                                 return true;
                                             }
                                             server.Hold(5000ms);
                                             return false;
                                         });
    });
    CancellationTokenSource cts;
    std::atomic<std::int64_t> seen{0};
    auto task = client.Download(
        HttpRequest::MakeGet(server.Url("/endless")), dir / "big.bin",
        [&](const DownloadProgress& p) {
            // Stored before the cancel, so the test can tell that at least the whole first chunk
            // had been reported.
            seen = p.bytesReceived;
            if (p.bytesReceived >= 64 * 1024) cts.Cancel();
        },
        cts.Token());
    // Waits 5 s instead of the default 15, as a cancelled download should end promptly.
    auto r = AwaitBlocking(task, 5s);
    EXPECT_EQ(r.response.error, HttpError::Canceled);
    EXPECT_GE(seen.load(), 64 * 1024);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST_F(CurlHttpDownloadTest, UnwritableTargetIsAFileError) {
    // A regular file stands where the target needs a directory, so the target cannot be created on
    // any platform.
    dir.Write("plain-file", "x");
    auto r = AwaitBlocking(
        client.Download(HttpRequest::MakeGet(server.Url("/file.bin")), dir / "plain-file" / "a.bin"));
    EXPECT_EQ(r.response.error, HttpError::FileError) << r.response.errorMessage;
    EXPECT_TRUE(r.fileError);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"plain-file"});

    // Appending an empty path leaves a target without a file name. That is refused before any
    // transfer, so the task is already complete on return and needs no wait.
    auto noName = client.Download(HttpRequest::MakeGet(server.Url("/file.bin")), dir.Path() / "");
    ASSERT_TRUE(noName.IsCompleted());
    EXPECT_EQ(noName.Result().response.error, HttpError::InvalidRequest);
}

TEST_F(CurlHttpDownloadTest, EmptyBodyGivesAnEmptyFile) {
    server.On("GET", "/empty", 200, "");
    auto r = AwaitBlocking(client.Download(HttpRequest::MakeGet(server.Url("/empty")), dir / "e.bin"));
    ASSERT_TRUE(r.IsSuccess()) << r.response.errorMessage;
    // Existence is checked on its own, since a missing file would also read as empty.
    EXPECT_TRUE(std::filesystem::exists(dir / "e.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir / "e.bin"), 0u);
}

}  // namespace
}  // namespace velmora::platform::http
