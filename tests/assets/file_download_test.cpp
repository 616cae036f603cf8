// Downloads into the cache against real loopback servers: extensions from the
// content type, metadata, every failure ending once with its code and leaving
// no partial entry, the no-progress time-out (its checks stepped by the test)
// and cancellation.
#include <atomic>
#include <chrono>
#include <fstream>
#include <filesystem>

#include <velmora/assets/asset_file_download_request.h>
#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include "assets_fixture.h"
#include "raw_socket_server.h"
#include <velmora/support/main_thread.h>

namespace velmora::assets {
namespace {

// Exercises one download, or two into the same file, against loopback routes and compares what the
// caller was told with what lies on disk: callback counts, both status codes, the error text, the
// data file and its metadata. Download() is the usual path: it builds the request, starts it and
// pumps frames until an end callback has fired. Tests that must act midway start the request
// themselves, wait until the server has seen it, and only then step the checks, cancel or start a
// rival. Route handlers run on server threads, so what they share with the test body is atomic.
class FileDownloadTest : public testing::AssetsFixture {
protected:
    // The ends are counted instead of flagged, so a callback that fires twice shows as 2. The
    // request is kept as well, because its codes, error and paths are read after the end.
    struct Outcome {
        int succeeded = 0;
        int failed = 0;
        std::vector<float> progress;
        std::shared_ptr<AssetFileDownloadRequest> request;
    };

    // Starts the download and pumps frames until it ended, then a few more
    // frames so that a second report would show.
    Outcome Download(const std::string& url, const std::string& path, std::int32_t timeout = 5000,
                     std::uint32_t version = 1) {
        // The callbacks refer to this local, which is why the end and a possible second report are
        // waited for inside the function.
        Outcome o;
        o.request = std::make_shared<AssetFileDownloadRequest>(url, path, version, timeout);
        o.request->StartDownload([&](float p) { o.progress.push_back(p); },
                                 [&](const std::shared_ptr<IAssetFileDownloadRequest>&) { ++o.succeeded; },
                                 [&](const std::shared_ptr<IAssetFileDownloadRequest>&) { ++o.failed; });
        // Either kind of end stops the wait, so an unexpected failure shows at once instead of
        // using up the whole limit.
        EXPECT_TRUE(FramesUntil([&] { return o.succeeded + o.failed > 0; }, 20)) << url;
        h.Frames(5);
        // The sum has to be exactly 1: a success followed by a failure gives 2, just as a repeated
        // success does.
        EXPECT_EQ(o.succeeded + o.failed, 1) << url;
        return o;
    }
};

// The type is matched exactly: a parameter behind it or upper-case letters give no extension. The
// file then keeps the bare base name, while the metadata still records the type as it was sent.
TEST_F(FileDownloadTest, ContentTypeNamesTheExtensionAndTheMetadataRecordsIt) {
    struct Case {
        std::string contentType;
        std::string extension;
    };
    const Case cases[] = {{"image/png", ".png"},
                          {"image/jpeg", ".jpg"},
                          {"image/jpg", ".jpg"},
                          {"image/gif", ".gif"},
                          {"video/mp4", ".mp4"},
                          {"text/html", ".html"},
                          {"image/png; charset=binary", ""},
                          {"IMAGE/PNG", ""},
                          {"application/octet-stream", ""}};
    int i = 0;
    for (const Case& c : cases) {
        const std::string route = "/f" + std::to_string(i);
        // The case is captured by value, since the handler stays registered after the loop has
        // moved on.
        server.Get(route, [c](const httplib::Request&, httplib::Response& res) {
            res.set_content("payload:" + c.contentType, c.contentType);
        });
        // The counter advances here, after the route was named, so both share one number: the
        // first case uses /f0 and Temp/f0. Separate names keep one case's files from satisfying
        // the next.
        const std::string base = "Temp/f" + std::to_string(i++);
        // Version 4 differs from the default 1, so the metadata check below shows that the number
        // comes from the request.
        auto o = Download(server.Url(route), base, 5000, 4);
        ASSERT_EQ(o.succeeded, 1) << c.contentType << " " << o.request->Error();
        // The location is relative to the persistent directory and the destination is the full
        // path. Both must carry the extension, which is known only once the response headers have
        // come.
        EXPECT_EQ(o.request->DownloadedFileLocation(), base + c.extension) << c.contentType;
        EXPECT_EQ(o.request->DestinationPath(), Persistent(base + c.extension).string());
        EXPECT_TRUE(o.request->IsDone() && o.request->IsSuccessful());
        EXPECT_EQ(o.request->StatusCode(), 0);
        EXPECT_EQ(ReadFile(base + c.extension), "payload:" + c.contentType);
        EXPECT_EQ(ReadFile(base + ".meta"),
                  R"({"fileVersion":4,"mimeType":")" + c.contentType + R"(","fileExtension":")" + c.extension + "\"}");
        // Without an extension the bare base name is the downloaded file itself, so its absence
        // can be demanded only when one was added.
        if (!c.extension.empty()) {
            EXPECT_FALSE(Exists(base)) << c.contentType;
        }
        ASSERT_FALSE(o.progress.empty());
        EXPECT_FLOAT_EQ(o.progress.back(), 1.f);
    }
}

// A start during the download and a start after its end are both refused, each with its own log
// line. Both success callbacks raise the same counter, so it stays at 1 only if the refused
// start's callback is dropped.
TEST_F(FileDownloadTest, StartsOnceAndRefusesAfterTheEnd) {
    server.On("GET", "/a", 200, "x", {}, "image/gif");
    auto request = std::make_shared<AssetFileDownloadRequest>(server.Url("/a"), "Temp/a", 1, 5000);
    int calls = 0;
    request->StartDownload(
        nullptr, [&](auto&) { ++calls; }, nullptr);
    request->StartDownload(
        nullptr, [&](auto&) { ++calls; }, nullptr);
    // Checked before a frame is pumped: the refusal is logged inside the second call.
    EXPECT_EQ(Logged("The download process has already been started"), 1u);
    ASSERT_TRUE(FramesUntil([&] { return request->IsDone(); }));
    h.Frames(3);
    EXPECT_EQ(calls, 1);
    request->StartDownload();
    EXPECT_EQ(Logged("The download process has already been finalized."), 1u);
    EXPECT_EQ(server.RequestCount("/a"), 1u);
}

// All cases use one cache path, so each has to clean up for the next. The downloader's code and
// the asset request's code are checked apart because they can differ, as they do for a time-out.
TEST_F(FileDownloadTest, EveryFailureEndsOnceWithItsCodeAndLeavesNothing) {
    server.On("GET", "/404", 404, "missing");
    server.On("GET", "/503", 503, "busy");
    server.DropMidBody("/drop", std::string(1000, 'x'), 5000);
    testing::RawSocketServer garbage("this is not HTTP\r\n\r\n");
    // Announces 100 bytes and sends the 5 of "short": the headers are good, only the body is
    // incomplete.
    testing::RawSocketServer shortBody(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100\r\n\r\nshort");
    struct Case {
        std::string name, url;
        std::int32_t downloaderCode, assetCode;
    };
    // The codes depend on how far the answer got. No connection or no readable headers gives 400,
    // a body that ends too early gives 1, and an HTTP error status gives 400, or 500 when it is in
    // the 5xx range.
    const Case cases[] = {
        {"404", server.Url("/404"), 400, 400},
        {"503", server.Url("/503"), 500, 500},
        {"dropped mid-body", server.Url("/drop"), 1, 1},
        {"garbage headers", garbage.Url("/g"), 400, 400},
        {"wrong content length", shortBody.Url("/s"), 1, 1},
        {"refused connection", "http://127.0.0.1:1/x", 400, 400},
    };
    // An earlier complete entry at the same path goes with the failed refresh.
    WriteFile("Temp/entry.png", "old");
    // Only the first case meets this entry; the later ones begin with the empty folder that the
    // check at the end of each case demands.
    WriteFile("Temp/entry.meta", R"({"fileVersion":1,"mimeType":"image/png","fileExtension":".png"})");
    for (const Case& c : cases) {
        auto o = Download(c.url, "Temp/entry");
        EXPECT_EQ(o.failed, 1) << c.name;
        EXPECT_EQ(o.request->Downloader().StatusCode(), c.downloaderCode) << c.name << ": " << o.request->Error();
        EXPECT_EQ(o.request->StatusCode(), c.assetCode) << c.name;
        EXPECT_FALSE(o.request->Error().empty()) << c.name;
        EXPECT_TRUE(o.request->IsDone() && !o.request->IsSuccessful()) << c.name;
        EXPECT_EQ(FilesIn("Temp"), std::vector<std::string>{}) << c.name;
    }
}

// The no-progress checks are stepped by the test, not by the wall clock: a
// 1000 ms time-out allows two checks without progress and ends at the third.
TEST_F(FileDownloadTest, NoProgressTimesOutButSteadyProgressNeverDoes) {
    FileDownloadRequest::SetManualProgressChecksForTests(true);
    // The switch is static and so outlives the test. The destructor resets it on every way out,
    // including an ASSERT that returns early, and later tests get their checks by the clock again.
    struct ManualChecksOff {
        ~ManualChecksOff() { FileDownloadRequest::SetManualProgressChecksForTests(false); }
    } off;
    // No answer at all, and an answer that stops after its first bytes.
    server.Stall("/silent", std::chrono::milliseconds(8000));
    server.Get("/stops", [this](const httplib::Request&, httplib::Response& res) {
        // Sends 3 of the 10000 announced bytes. The provider is then asked again with offset 3 and
        // holds the connection open without sending; its false finally makes httplib abandon the
        // response.
        res.set_content_provider(10000, "image/png", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("abc", 3);
            server.Hold(std::chrono::milliseconds(8000));
            return false;
        });
    });
    for (const char* route : {"/silent", "/stops"}) {
        SCOPED_TRACE(route);
        Outcome o;
        o.request = std::make_shared<AssetFileDownloadRequest>(server.Url(route), "Temp/t", 1, 1000);
        // The server counts requests over its whole life, so the wait below has to be relative to
        // the count before this start.
        const std::size_t before = server.RequestCount();
        o.request->StartDownload([&](float p) { o.progress.push_back(p); }, [&](auto&) { ++o.succeeded; },
                                 [&](auto&) { ++o.failed; });
        ASSERT_TRUE(server.WaitForRequests(before + 1, std::chrono::milliseconds(5000)));
        // The first bytes are progress too, so they must be in before the checks are stepped.
        // Arriving later, they would begin the count anew and the third check would not end the
        // download.
        if (std::string(route) == "/stops") {
            ASSERT_TRUE(FramesUntil([&] { return !o.progress.empty(); }));
        }
        FileDownloadRequest::AdvanceProgressChecksForTests(2);
        // Gives an end that came too early the frames it needs to reach the counters before they
        // are compared with 0.
        h.Frames(5);
        EXPECT_EQ(o.succeeded + o.failed, 0) << "two checks without progress are within the time-out";
        FileDownloadRequest::AdvanceProgressChecksForTests(1);
        ASSERT_TRUE(FramesUntil([&] { return o.failed > 0; }));
        h.Frames(5);
        EXPECT_EQ(o.failed, 1);
        EXPECT_EQ(o.succeeded, 0);
        // The two layers differ here: the downloader names the time-out, while the asset request
        // reports its general error, the mapping from 2 to 1 in the table of StatusCodesTest.
        EXPECT_EQ(o.request->Downloader().StatusCode(), FileDownloaderStatusCode::Timeout);
        EXPECT_EQ(o.request->Error(), "Request timed out.");
        EXPECT_EQ(o.request->StatusCode(), AssetsRequestStatusCode::UnknownError);
        EXPECT_EQ(FilesIn("Temp"), std::vector<std::string>{});
    }

    // 16 chunks, each let out by the test; two checks pass after each one:
    // 32 checks in all, far beyond the three the time-out allows in a row.
    constexpr int kChunks = 16;
    // Number of chunks the handler may send so far. The test raises it while a server thread reads
    // it.
    std::atomic<int> released{0};
    server.Get("/steady", [&, this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&, this](std::size_t offset, httplib::DataSink& sink) {
            // The offset counts the body bytes already sent, 64 to a chunk: offset 128 is chunk 2,
            // which goes out once released has reached 3. At offset 1024 all 16 are sent and
            // done() ends the body, which has no announced length.
            const int chunk = static_cast<int>(offset / 64);
            if (chunk >= kChunks) {
                sink.done();
                return true;
            }
            // Polls in holds of 1 ms; when Hold returns false the provider gives up instead of
            // waiting for a release that may not come.
            while (released.load() <= chunk)
                if (!server.Hold(std::chrono::milliseconds(1))) return false;
            return sink.write(std::string(64, 'p').data(), 64);
        });
    });
    Outcome o;
    o.request = std::make_shared<AssetFileDownloadRequest>(server.Url("/steady"), "Temp/steady", 1, 1000);
    o.request->StartDownload([&](float p) { o.progress.push_back(p); }, [&](auto&) { ++o.succeeded; },
                             [&](auto&) { ++o.failed; });
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        // A report beyond this number shows that the released chunk has arrived, so the two checks
        // after it start from fresh progress. Without that wait, the checks of two chunks could
        // add up to three in a row.
        const std::size_t reports = o.progress.size();
        released = chunk + 1;
        ASSERT_TRUE(FramesUntil([&] { return o.progress.size() > reports; })) << chunk;
        FileDownloadRequest::AdvanceProgressChecksForTests(2);
    }
    ASSERT_TRUE(FramesUntil([&] { return o.succeeded + o.failed > 0; }));
    EXPECT_EQ(o.succeeded, 1) << o.request->Error();
    EXPECT_EQ(ReadFile("Temp/steady.png"), std::string(kChunks * 64, 'p'));
}

TEST_F(FileDownloadTest, CancellingEndsWith401AndRemovesThePartialFile) {
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        // Stalls after 3 of 10000 bytes, so the download cannot have finished by itself when it is
        // cancelled.
        res.set_content_provider(10000, "image/png", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("abc", 3);
            server.Hold(std::chrono::milliseconds(8000));
            return false;
        });
    });
    Outcome o;
    o.request = std::make_shared<AssetFileDownloadRequest>(server.Url("/slow"), "Temp/c", 1, 5000);
    o.request->StartDownload(
        nullptr, [&](auto&) { ++o.succeeded; }, [&](auto&) { ++o.failed; });
    // Makes sure that a transfer under way is cancelled, not a request that was still to be sent.
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(5000)));
    h.Frames(2);
    o.request->CancelDownload();
    ASSERT_TRUE(FramesUntil([&] { return o.failed > 0; }));
    h.Frames(5);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.succeeded, 0);
    EXPECT_EQ(o.request->Error(), "Request has been cancelled.");
    EXPECT_EQ(o.request->Downloader().StatusCode(), 401);
    EXPECT_EQ(o.request->StatusCode(), 401);
    EXPECT_EQ(FilesIn("Temp"), std::vector<std::string>{});
}

// A name that fits the file system but whose metadata name does not: the
// download ends once, as a save failure that says why, and leaves nothing
// (its clean-up used to throw and the download never ended).
TEST_F(FileDownloadTest, NameTooLongForTheMetadataEndsOnceAsASaveFailure) {
    // Common Linux file systems allow 255 bytes in a name. The 252 letters fit, but with ".meta"
    // they make 257 and with ".png" 256. So for image/png both names are too long, and for the
    // type without an extension only the metadata name is.
    const std::string base = "Temp/" + std::string(252, 'n');
    for (const char* type : {"image/png", "application/octet-stream"}) {
        SCOPED_TRACE(type);
        server.On("GET", "/long", 200, "body", {}, type);
        auto o = Download(server.Url("/long"), base);
        EXPECT_EQ(o.failed, 1);
        EXPECT_EQ(o.request->StatusCode(), AssetsRequestStatusCode::ResourceSaveFailed);
        EXPECT_TRUE(o.request->IsDone() && !o.request->IsSuccessful());
        EXPECT_EQ(FilesIn("Temp"), std::vector<std::string>{});
    }
    // One line for each of the two content types.
    EXPECT_EQ(Logged("name too long"), 2u);
    EXPECT_EQ(Logged("leaves the"), 0u);
}

// Two downloads into one file: the second waits for the first and shares its
// file, downloads itself when the first fails, and cancels alone. It used to
// delete the first's metadata and report a false failure (100).
TEST_F(FileDownloadTest, ASecondDownloadIntoTheSameFileWaitsForTheFirst) {
    // firstStatus answers whichever request reaches the server first, and requests is how many
    // must reach it in all. That is 2 only where the first download fails and the second has to
    // fetch the file itself.
    struct Case {
        const char* name;
        int firstStatus;
        bool cancelSecond;
        int firstSucceeded, firstFailed, secondSucceeded, secondFailed;
        std::size_t requests;
    };
    const Case cases[] = {
        {"first succeeds", 200, false, 1, 0, 1, 0, 1},
        {"first fails", 503, false, 0, 1, 1, 0, 2},
        {"second cancelled", 200, true, 1, 0, 0, 1, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = "/same" + std::to_string(i++);
        // Holds the first answer back until the second download has been started, and cancelled
        // where the case asks for it. Otherwise the first could be over before the two meet.
        std::atomic<bool> release{false};
        std::atomic<int> answers{0};
        server.Get(route, [&, c](const httplib::Request&, httplib::Response& res) {
            // At most 2000 holds of 5 ms, about 10 s, so the handler ends even if the test
            // returned before it set release.
            for (int n = 0; n < 2000 && !release.load() && server.Hold(std::chrono::milliseconds(5)); ++n) {
            }
            // Answers are numbered as they are given: number 0 gets the status of the case and the
            // text "first", a later one 200 and "again". The stored text therefore tells which
            // answer was kept.
            const int answer = answers++;
            res.status = answer == 0 ? c.firstStatus : 200;
            res.set_content(answer == 0 ? "first" : "again", "image/png");
        });
        Outcome first, second;
        first.request = std::make_shared<AssetFileDownloadRequest>(server.Url(route), "Temp/same", 1, 5000);
        second.request = std::make_shared<AssetFileDownloadRequest>(server.Url(route), "Temp/same", 1, 5000);
        const std::size_t before = server.RequestCount();
        first.request->StartDownload(
            nullptr, [&](auto&) { ++first.succeeded; }, [&](auto&) { ++first.failed; });
        // The second may start only now; this settles which of the two downloads owns the file.
        ASSERT_TRUE(server.WaitForRequests(before + 1, std::chrono::milliseconds(5000)));
        second.request->StartDownload([&](float p) { second.progress.push_back(p); },
                                      [&](auto&) { ++second.succeeded; }, [&](auto&) { ++second.failed; });
        if (c.cancelSecond) second.request->CancelDownload();
        release = true;
        ASSERT_TRUE(FramesUntil([&] { return first.request->IsDone() && second.request->IsDone(); }));
        h.Frames(5);
        EXPECT_EQ(first.succeeded, c.firstSucceeded);
        EXPECT_EQ(first.failed, c.firstFailed);
        EXPECT_EQ(second.succeeded, c.secondSucceeded);
        EXPECT_EQ(second.failed, c.secondFailed);
        EXPECT_EQ(static_cast<std::size_t>(answers.load()), c.requests);
        if (c.cancelSecond) {
            EXPECT_EQ(second.request->StatusCode(), 401);
            EXPECT_EQ(second.request->Error(), "Request has been cancelled.");
        } else {
            EXPECT_EQ(second.request->StatusCode(), 0);
            EXPECT_EQ(second.request->DownloadedFileLocation(), "Temp/same.png");
            // The waiting download has to report completion as well, even where it fetched nothing
            // itself.
            ASSERT_FALSE(second.progress.empty());
            EXPECT_FLOAT_EQ(second.progress.back(), 1.f);
        }
        // Both files must be there after the cancellation too: the second may not remove what the
        // first has stored.
        EXPECT_EQ(FilesIn("Temp"), (std::vector<std::string>{"Temp/same.meta", "Temp/same.png"}));
        EXPECT_EQ(ReadFile("Temp/same.png"), c.firstStatus == 200 ? "first" : "again");
        // Every case uses the same path, and a file left behind would satisfy the next one's
        // checks.
        std::filesystem::remove_all(Persistent("Temp"));
    }
}

// A client that has the whole file before the download's completion handler
// is even registered: its progress report is still queued then.
class AlreadyDoneClient final : public platform::http::HttpClient {
public:
    // The test expects no call here; one would come back as a failure and show up in its counters.
    Task<platform::http::HttpResponse> Send(platform::http::HttpRequest, CancellationToken) override {
        return FromResult(platform::http::HttpResponse::Failure(platform::http::HttpError::Other, "unused"));
    }
    // Writes the file and returns a task that is already complete, so the caller can go on at
    // once. The progress report is only posted to the main-thread queue and runs when that is next
    // worked off.
    Task<platform::http::DownloadResult> Download(platform::http::HttpRequest, std::filesystem::path target,
                                                  ProgressCallback progress, CancellationToken) override {
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << "done";
        // The callback is copied into the queued work, because the parameter is gone by the time
        // it runs.
        if (progress) main_thread::Queue().Post([progress] { progress({4, 4, 1.0}); });
        platform::http::DownloadResult result;
        result.response.statusCode = 200;
        result.response.headers.Set("Content-Type", "image/gif");
        result.path = target;
        result.bytesWritten = 4;
        return FromResult(std::move(result));
    }
};

// The last report before the success says 100 %, once, also when the
// download ended before its reports were delivered (they were dropped, and
// the caller never saw any progress).
TEST_F(FileDownloadTest, TheLastReportBeforeTheSuccessIsComplete) {
    CoreWebClient::SetDefaultHttpClient(std::make_shared<AlreadyDoneClient>());
    auto o = Download("http://127.0.0.1:1/quick.gif", "Temp/quick");
    EXPECT_EQ(o.succeeded, 1);
    // One entry exactly: the report of 1 has to come with the success, and the queued report, also
    // 1, must not add another.
    EXPECT_EQ(o.progress, std::vector<float>{1.f});
    EXPECT_EQ(ReadFile("Temp/quick.gif"), "done");
}

// Uses the downloader without the asset request around it. The refusal comes before any network
// use, so the server sees nothing and the existing file keeps its content.
TEST_F(FileDownloadTest, ExistingDestinationWithoutOverwriteFailsWith102) {
    WriteFile("Temp/taken", "mine");
    auto downloader = std::make_shared<FileDownloadRequest>(server.Url("/x"), "Temp/taken",
                                                            foundation::TargetDirectory::PersistentDataPath, 5000);
    int failed = 0;
    // Subscribed before the start, because the count is read as soon as StartDownload returns,
    // with no frame in between.
    downloader->Failed().Subscribe([&] { ++failed; });
    downloader->StartDownload();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(downloader->StatusCode(), 102);
    EXPECT_EQ(downloader->Error(),
              "Destination target file (" + Persistent("Temp/taken").string() +
                  ") exists. Set OverwriteIfExists to true, if you want to enable file overwrites.");
    // The asset layer does not pass 102 on but folds it into 100.
    EXPECT_EQ(AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(102), 100);
    EXPECT_EQ(ReadFile("Temp/taken"), "mine");
    EXPECT_EQ(server.RequestCount(), 0u);
}

// A file where the destination's folder should be: the download fails with
// 100 and reports once, instead of throwing out of the start and never
// reporting (which also kept the request and its callbacks alive).
TEST_F(FileDownloadTest, FolderThatCannotBeCreatedFailsWith100) {
    // The destination needs Blocked as a folder, but that name is taken by a file. This is found
    // before anything is sent, hence the request count of 0 below.
    WriteFile("Blocked", "a file, not a folder");
    server.On("GET", "/x", 200, "body");
    auto o = Download(server.Url("/x"), "Blocked/entry");
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.request->Downloader().StatusCode(), FileDownloaderStatusCode::FileSaveFailed);
    // With position 0, rfind can match only at the very start, so this asks for the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(o.request->Error().rfind("Cannot create the folder " + Persistent("Blocked").string(), 0), 0u)
        << o.request->Error();
    EXPECT_TRUE(o.request->IsDone() && !o.request->IsSuccessful());
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(StatusCodesTest, MapsAndNamesCodes) {
    struct Map {
        int in, out;
    };
    // Checks both edges of each range: 200 to 299 gives 0, 500 to 599 gives 500, and the values
    // outside them, 199 and 600 included, give 400.
    for (const Map& m : {Map{100, 400}, Map{199, 400}, Map{200, 0}, Map{299, 0}, Map{300, 400}, Map{404, 400},
                         Map{499, 400}, Map{500, 500}, Map{599, 500}, Map{600, 400}})
        EXPECT_EQ(FileDownloaderStatusCode::AnalyzeHttpStatusCode(m.in), m.out) << m.in;
    // The time-out 2 and the unlisted 7 become 1, and 102 becomes 100; the other codes here pass
    // unchanged.
    for (const Map& m : {Map{0, 0}, Map{1, 1}, Map{2, 1}, Map{100, 100}, Map{101, 101}, Map{102, 100}, Map{400, 400},
                         Map{401, 401}, Map{500, 500}, Map{7, 1}})
        EXPECT_EQ(AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(m.in), m.out) << m.in;
    EXPECT_STREQ(AssetsRequestStatusCode::GetMessage(499), "Client closed the request.");
    EXPECT_STREQ(FileDownloaderStatusCode::GetMessage(2), "Request timed out.");
    // A code without a text gives a null pointer and not an empty string, so a caller has to test
    // it before printing.
    EXPECT_EQ(AssetsRequestStatusCode::GetMessage(3), nullptr);
    EXPECT_EQ(FileDownloaderStatusCode::GetMessage(402), nullptr);
}

}  // namespace
}  // namespace velmora::assets
