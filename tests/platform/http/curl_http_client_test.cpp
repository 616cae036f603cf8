/*
 * Runs CurlHttpClient against servers on the loopback address and checks what each side saw.
 * LoopbackServer answers through registered handlers and records requests, while RawSocketServer
 * sends a fixed reply byte for byte, for answers a proper server would not produce. Failures come
 * back as an HttpError in the response rather than as exceptions, so most tests wait for the task
 * with AwaitBlocking and then look at its result. Handlers and progress callbacks run beside the
 * test thread, so the state they share with it is atomic or guarded by a mutex. Tests that need a
 * certain moment, such as a request in flight, wait for the server to report it before they act.
 */
#include <velmora/platform/http/curl_http_client.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "http_test_util.h"
#include "loopback_server.h"
#include "raw_socket_server.h"
#include <velmora/support/cancellation.h>
#include <velmora/support/main_thread.h>

namespace velmora::platform::http {
namespace {

using namespace std::chrono_literals;
using velmora::testing::AwaitBlocking;
using velmora::testing::LoopbackServer;
using velmora::testing::PumpMainUntil;
using velmora::testing::RawSocketServer;

// A port on 127.0.0.1 where nothing listens.
int UnusedPort() {
    // The zeroed address asks for port 0, so the system picks a free one at bind; getsockname then
    // reads which it was. There is no call to listen, and the socket is closed before the port is
    // used, so connections to it are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order.
    return ntohs(addr.sin_port);
}

// Short enough for a quick test, long enough for a loaded sanitizer build.
HttpRequest ShortGet(std::string url) {
    auto r = HttpRequest::MakeGet(std::move(url));
    r.timeoutSeconds = 1.0;
    r.connectTimeoutSeconds = 1.0;
    return r;
}

// Members are destroyed in reverse order, so the client goes first and ends its transfers while
// the server still exists. Keep the server declared above the client.
class CurlHttpClientTest : public ::testing::Test {
protected:
    LoopbackServer server;
    CurlHttpClient client;
};

TEST_F(CurlHttpClientTest, GetSendsHeadersAndReadsStatusHeadersAndBody) {
    // The same header name is given twice to show that both values survive, in order, instead of
    // being merged or overwritten.
    server.On("GET", "/hello", 200, "hi there", {{"X-Multi", "a"}, {"X-Multi", "b"}});
    auto r = AwaitBlocking(client.Get(server.Url("/hello?x=1"), {{"X-Token", "abc"}, {"X-Empty", ""}}));

    EXPECT_TRUE(r.IsSuccess()) << r.errorMessage;
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.body, "hi there");
    // Lookup ignores case: the names asked for here are lower case, whatever the server sent.
    EXPECT_EQ(r.headers.Get("content-type"), "text/plain");
    EXPECT_EQ(r.headers.GetAll("x-multi"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.effectiveUrl, server.Url("/hello?x=1"));
    EXPECT_EQ(r.redirectCount, 0);

    auto seen = server.Requests();
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].Header("x-token"), "abc");
    EXPECT_EQ(seen[0].query.find("x")->second, "1");
}

TEST_F(CurlHttpClientTest, PostSendsJsonBodyWithContentType) {
    // The handler wraps the received body in its answer, so one comparison of the reply proves
    // that the upload arrived whole and the download came back whole.
    server.Post("/api/queue", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content("{\"echo\":" + req.body + "}", "application/json");
    });
    const std::string big(200000, 'x');  // large enough for curl to consider 100-continue
    auto r = AwaitBlocking(client.Post(server.Url("/api/queue"), "{\"n\":\"" + big + "\"}",
                                       "application/json; charset=utf-8", {{"X-Api", "7"}}));

    EXPECT_EQ(r.statusCode, 201);
    EXPECT_EQ(r.body, "{\"echo\":{\"n\":\"" + big + "\"}}");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(seen[0].Header("X-Api"), "7");
    // With "Expect: 100-continue" curl would hold the body back until the server agrees or a wait
    // runs out. The header has to stay away even for this large body.
    EXPECT_EQ(seen[0].Header("Expect"), "");
}

TEST_F(CurlHttpClientTest, OtherMethodsReachTheServerAsThemselves) {
    struct Case {
        HttpMethod method;
        const char* name;
        std::string body;
    };
    // The empty bodies matter as much as the full one: a POST without a body must still go out as
    // a POST.
    const Case cases[] = {{HttpMethod::Put, "PUT", "put-body"},
                          {HttpMethod::Delete, "DELETE", ""},
                          {HttpMethod::Head, "HEAD", ""},
                          {HttpMethod::Post, "POST", ""}};
    for (const auto& c : cases) {
        // The server library answers HEAD through its GET handlers, so HEAD is registered as GET.
        // The std::string makes this a comparison of text and not of pointers.
        server.Handle(
            c.name == std::string("HEAD") ? "GET" : c.name, "/m",
            [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.method, "text/plain"); });
        HttpRequest req;
        req.method = c.method;
        req.url = server.Url("/m");
        req.body = c.body;
        auto r = AwaitBlocking(client.Send(req));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.statusCode, 200) << r.errorMessage;
        // An answer to HEAD carries no body, although the handler sets one.
        EXPECT_EQ(r.body, c.method == HttpMethod::Head ? "" : c.name);
        // The server's record grows over the loop, so the newest entry belongs to this case.
        EXPECT_EQ(server.Requests().back().method, c.name);
        EXPECT_EQ(server.Requests().back().body, c.body);
    }
}

TEST_F(CurlHttpClientTest, ErrorStatusesAreAnswersNotTransportErrors) {
    // 204 is the one success in this list, and it may not carry a body, so it is registered with
    // an empty one.
    for (int status : {204, 400, 404, 500, 503}) {
        server.On("GET", "/s", status, status == 204 ? "" : "page " + std::to_string(status));
        auto r = AwaitBlocking(client.Get(server.Url("/s")));
        SCOPED_TRACE(status);
        // Any status the server manages to send counts as an answer: error stays None and only
        // IsSuccess tells a 404 from a 204.
        EXPECT_EQ(r.error, HttpError::None) << r.errorMessage;
        EXPECT_EQ(r.statusCode, status);
        EXPECT_EQ(r.IsSuccess(), status < 300);
        if (status != 204) {
            EXPECT_EQ(r.body, "page " + std::to_string(status));
        }
    }
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedOrReportedPerRequest) {
    server.Redirect("/click", "/store?id=42");
    server.On("GET", "/store", 200, "store page");

    auto followed = AwaitBlocking(client.Get(server.Url("/click")));
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, "store page");
    EXPECT_EQ(followed.redirectCount, 1);
    EXPECT_EQ(followed.effectiveUrl, server.Url("/store?id=42"));
    // The headers are those of the final answer; the Location of the 302 before it must not leak
    // in.
    EXPECT_FALSE(followed.headers.Contains("Location"));

    // The followed request has already hit /store, so the second half compares with this count
    // instead of with zero.
    const auto storeHits = server.RequestCount("/store");
    auto req = HttpRequest::MakeGet(server.Url("/click"));
    req.followRedirects = false;
    auto stopped = AwaitBlocking(client.Send(req));
    EXPECT_EQ(stopped.error, HttpError::None);
    EXPECT_EQ(stopped.statusCode, 302);
    EXPECT_EQ(stopped.headers.Get("location"), "/store?id=42");
    // The Location header is kept as sent, while redirectUrl is resolved against the request's
    // address: "/store?id=42" becomes a full URL on this server.
    EXPECT_EQ(stopped.redirectUrl, server.Url("/store?id=42"));
    EXPECT_EQ(stopped.redirectCount, 0);
    EXPECT_EQ(server.RequestCount("/store"), storeHits);
}

TEST_F(CurlHttpClientTest, RedirectTargetsOfOtherKindsAreKeptExactly) {
    struct Case {
        std::string location;
        std::string expected;
    };
    // Absolute targets must come back unchanged, even with schemes the client cannot fetch,
    // because a caller may hand them on to something else. Only the relative one is completed with
    // the server's address.
    const Case cases[] = {
        {"market://details?id=x", "market://details?id=x"},
        {"intent://scan/#Intent;scheme=zxing;package=com.x;end",
         "intent://scan/#Intent;scheme=zxing;package=com.x;end"},
        {"itms-apps://itunes.example/app/id1", "itms-apps://itunes.example/app/id1"},
        {"/relative?a=1", server.Url("/relative?a=1")},
        {"http://127.0.0.1:1/x?y=2", "http://127.0.0.1:1/x?y=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server.Redirect("/out", c.location);
        auto req = HttpRequest::MakeGet(server.Url("/out"));
        // Without this the client would try to follow the target instead of reporting it.
        req.followRedirects = false;
        auto r = AwaitBlocking(client.Send(req));
        EXPECT_EQ(r.statusCode, 302) << r.errorMessage;
        EXPECT_EQ(r.redirectUrl, c.expected);
    }
}

TEST_F(CurlHttpClientTest, RedirectLoopEndsWithTooManyRedirects) {
    server.Redirect("/loop", "/loop");
    auto req = HttpRequest::MakeGet(server.Url("/loop"));
    req.maxRedirects = 3;
    auto r = AwaitBlocking(client.Send(req));
    EXPECT_EQ(r.error, HttpError::TooManyRedirects);
    // The first request plus the three allowed redirects make 4; the fourth 302 is the one that
    // fails.
    EXPECT_EQ(server.RequestCount("/loop"), 4u);
}

TEST_F(CurlHttpClientTest, RedirectToAnotherProtocolIsRefused) {
    server.Redirect("/evil", "file:///etc/passwd");
    // Following is on by default here, so the client itself has to refuse the file scheme. The
    // body check makes sure no local file was read.
    auto r = AwaitBlocking(client.Get(server.Url("/evil")));
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.error, HttpError::BadResponse) << r.errorMessage;
    EXPECT_TRUE(r.body.find("root:") == std::string::npos);
}

// The server never answers within the test: only our time-out can end it.
TEST_F(CurlHttpClientTest, StalledServerTimesOutWithinTheTimeOut) {
    // The stall is ten times the one-second time-out of ShortGet, so a client that waited for the
    // server would be clearly distinguishable.
    server.Stall("/slow", 10000ms);
    auto r = AwaitBlocking(client.Send(ShortGet(server.Url("/slow"))));
    EXPECT_EQ(r.error, HttpError::Timeout) << r.errorMessage;
    EXPECT_FALSE(r.IsSuccess());
}

// The low-speed limit on a clock the test steps. A stall ends after a second
// of that clock without bytes; a transfer whose bytes keep coming (each let
// out, and seen arriving, before the clock moves on) never does, however
// slowly the machine runs.
TEST(CurlHttpClientLowSpeedTest, LowSpeedLimitEndsATransferThatStalls) {
    LoopbackServer server;
    // Atomic because the client may read the clock from its worker thread while the test moves it
    // forward.
    std::atomic<std::int64_t> fakeMs{0};
    const auto base = std::chrono::steady_clock::now();
    CurlHttpClientOptions options;
    // Captures by reference, so fakeMs and base must outlive the client; they are declared before
    // it and are therefore destroyed after it.
    options.lowSpeedClock = [&] { return base + std::chrono::milliseconds(fakeMs.load()); };
    CurlHttpClient client(options);
    auto limited = [&](const std::string& path) {
        auto req = HttpRequest::MakeGet(server.Url(path));
        req.timeoutSeconds = 60;  // a backstop far beyond the test
        // One byte per second over one second: the lowest limit, so only real silence should trip
        // it.
        req.lowSpeedBytesPerSecond = 1;
        req.lowSpeedSeconds = 1;
        return req;
    };

    // After the answer's head: `first` bytes at once, then nothing.
    auto stall = [&server](std::size_t first) {
        // Copies first but keeps the server by reference: the returned handler outlives this call,
        // though not the server.
        return [&server, first](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [&server, first, round = 0](std::size_t, httplib::DataSink& sink) mutable {
                                                 // round starts at 0 in each response's provider, so
                                                 // the burst is sent on the first call only. With
                                                 // first == 0 even that call goes straight to the
                                                 // hold.
                                                 if (round++ == 0 && first > 0) {
                                                     const std::string chunk(first, 'x');
                                                     sink.write(chunk.data(), chunk.size());
                                                     return true;
                                                 }
                                                 // Keeps the connection open without bytes; returning
                                                 // false afterwards ends the response.
                                                 server.Hold(10000ms);
                                                 return false;
                                             });
        };
    };
    struct Case {
        const char* name;
        std::size_t first;
    };
    // The burst of 524288 bytes checks that the limit looks at recent traffic. Over the at most
    // 400 s the loop below adds to the clock, an average from the start would still be about 1300
    // bytes per second and never fall under 1.
    for (const Case& c : {Case{"silent after the head", 0}, Case{"stalls after a burst", 512 * 1024}}) {
        SCOPED_TRACE(c.name);
        server.Get("/stall", stall(c.first));
        auto task = client.Send(limited("/stall"));
        // 100 ms of the test's clock per step; the transfer has all the real
        // time it needs between steps.
        for (int i = 0; i < 4000 && !task.Wait(5ms); ++i) fakeMs += 100;
        auto r = AwaitBlocking(task);
        EXPECT_EQ(r.error, HttpError::Timeout) << r.errorMessage;
        // The overall time-out gives the same error code, so the text has to show that the
        // low-speed limit was the cause.
        EXPECT_NE(r.errorMessage.find("bytes per second"), std::string::npos) << r.errorMessage;
    }

    // 15 trickles of 2 bytes, one per 100 ms of the test's clock: 20 bytes
    // per second, far above the limit of 1.
    constexpr int kTrickles = 15;
    // How many trickles the handler may have sent so far; the test raises it one at a time.
    std::atomic<int> released{0};
    server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&, round = 0](std::size_t, httplib::DataSink& sink) mutable {
                                             const int r = round++;
                                             // After fifteen trickles, done() closes the chunked
                                             // body properly, so the transfer ends as a success
                                             // and not as a dropped connection.
                                             if (r >= kTrickles) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Round r waits until released exceeds r: released =
                                             // 1 lets round 0 write, released = 2 lets round 1
                                             // write. A false from Hold gives up the response.
                                             while (released.load() <= r)
                                                 if (!server.Hold(1ms)) return false;
                                             sink.write("tt", 2);
                                             return true;
                                         });
    });
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-lowspeed-" + std::to_string(::getpid()));
    // Set by the progress callback and polled below; this is how the test knows that bytes have
    // arrived and not merely been sent.
    std::atomic<std::int64_t> received{0};
    auto task = client.Download(limited("/trickle"), dir / "t.bin",
                                [&](const DownloadProgress& p) { received = p.bytesReceived; });
    for (int k = 1; k <= kTrickles; ++k) {
        released = k;
        // The body is empty because Wait(1ms) does the pausing. It also ends the loop early if the
        // transfer finishes, so a failure shows at once in the check below.
        for (int i = 0; i < 10000 && received.load() < 2 * k && !task.Wait(1ms); ++i) {
        }
        ASSERT_EQ(received.load(), 2 * k) << "trickle " << k;
        // Moves the clock only after the bytes were seen. Fifteen steps add up to 1500 ms, more
        // than the one-second limit, so a client that ignored the arriving bytes would time out
        // here.
        fakeMs += 100;
    }
    auto r = AwaitBlocking(task);
    EXPECT_EQ(r.response.error, HttpError::None) << r.response.errorMessage;
    EXPECT_EQ(r.bytesWritten, 2 * kTrickles);
    std::error_code ec;
    // The error_code overload does not throw, so a failed clean-up cannot fail the test.
    std::filesystem::remove_all(dir, ec);
}

TEST_F(CurlHttpClientTest, AnswersOverTheSizeLimitFailWithoutTheRestBeingRead) {
    // 1 KiB chunks until the client hangs up (or 60 s pass).
    std::atomic<std::size_t> endlessSent{0};
    server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
            // Stops at 64 MiB, so the handler ends even if a client keeps reading.
            if (endlessSent > (64u << 20)) return false;
            const std::string chunk(1024, 'e');
            // The write fails once the client has closed the connection, which is the normal way
            // out of this handler.
            if (!sink.write(chunk.data(), chunk.size())) return false;
            // Counts what was handed to the sink. Socket buffers can hold part of it unread, so
            // the count may pass the client's limit of 65536 bytes; the final check therefore
            // allows up to 16 MiB.
            endlessSent += chunk.size();
            return true;
        });
    });
    const std::size_t defaultLimit = HttpRequest::kDefaultMaxResponseBytes;
    // One byte over the limit, with the length known from the headers, in contrast to the endless
    // body, whose size shows only while reading.
    server.On("GET", "/declared", 200, std::string(defaultLimit + 1, 'd'));
    server.On("GET", "/exact", 200, std::string(4096, 'x'));
    struct Case {
        const char* name;
        const char* path;
        std::size_t limit;
        HttpError expected;
        const char* message;
    };
    // The limit is inclusive: 4096 bytes pass a limit of 4096. A limit of 0 switches the check
    // off.
    const Case cases[] = {
        {"declared length over the default", "/declared", defaultLimit, HttpError::ResponseTooLarge,
         "answer larger than 8388608 bytes"},
        {"body that never ends", "/endless", 64 * 1024, HttpError::ResponseTooLarge, "answer larger than 65536 bytes"},
        {"exactly the limit", "/exact", 4096, HttpError::None, ""},
        {"no limit", "/exact", 0, HttpError::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = HttpRequest::MakeGet(server.Url(c.path));
        req.timeoutSeconds = 20;
        req.maxResponseBytes = c.limit;
        auto r = AwaitBlocking(client.Send(req));
        EXPECT_EQ(r.error, c.expected) << r.errorMessage;
        EXPECT_EQ(r.errorMessage, c.message);
        // A failed answer must not hand out the part that was already read.
        if (c.expected == HttpError::None)
            EXPECT_EQ(r.body.size(), 4096u);
        else
            EXPECT_TRUE(r.body.empty());
    }
    // The endless answer was cut near the limit, not read on.
    EXPECT_LT(endlessSent.load(), 16u << 20);
}

TEST_F(CurlHttpClientTest, ARequestReleasesItsCancellationRegistrationWhenItEnds) {
    server.On("GET", "/ok", 200, "fine");
    server.On("GET", "/missing", 404, "no");
    server.Stall("/slow", 3000ms);
    const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
    // A source shared by many requests would collect one dead callback per request if a finished
    // one left its registration behind.
    CancellationTokenSource shared;  // outlives every request
    // One request for each way to end: success, error status, time-out and refused connection.
    for (const std::string& url : {server.Url("/ok"), server.Url("/missing"), server.Url("/slow"), refused}) {
        SCOPED_TRACE(url);
        auto r = AwaitBlocking(client.Send(ShortGet(url), shared.Token()));
        // Nobody has canceled yet, so an ending by cancellation would mean the wrong path was
        // tested.
        EXPECT_NE(r.error, HttpError::Canceled) << r.errorMessage;
        EXPECT_EQ(shared.Token().RegisteredCallbacks(), 0u);
    }
    // One still running keeps its registration until it ends.
    auto running = client.Send(HttpRequest::MakeGet(server.Url("/slow")), shared.Token());
    // The loop brought three requests to the server, since the refused one never arrived; the
    // fourth is the one now running.
    ASSERT_TRUE(server.WaitForRequests(4, 5s));
    EXPECT_EQ(shared.Token().RegisteredCallbacks(), 1u);
    shared.Cancel();
    EXPECT_EQ(AwaitBlocking(running).error, HttpError::Canceled);
}

TEST_F(CurlHttpClientTest, ConnectionDroppedMidBodyIsReportedWithTheStatus) {
    // Sends "only part" while 1000 bytes are announced, then closes the connection.
    server.DropMidBody("/drop", "only part", 1000);
    auto r = AwaitBlocking(client.Send(ShortGet(server.Url("/drop"))));
    EXPECT_EQ(r.error, HttpError::ConnectionDropped) << r.errorMessage;
    // The status line arrived before the break, so it is kept beside the error; callers must check
    // error and not the status alone.
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_FALSE(r.IsSuccess());
}

TEST(CurlHttpClientRawTest, BrokenAnswersAreTransportErrors) {
    struct Case {
        const char* name;
        std::string reply;
        HttpError expected;
    };
    // The first two and the last are replies that break the protocol or its limits; the other two
    // end too early. The short body announces 100 bytes and sends 5. The big header is 300 KiB on
    // a single line.
    const Case cases[] = {
        {"garbage status line", "GARBAGE GARBAGE\r\n\r\nbody", HttpError::BadResponse},
        {"header without colon", "HTTP/1.1 200 OK\r\nthis is no header\r\nContent-Length: 2\r\n\r\nok",
         HttpError::BadResponse},
        {"closed without a reply", "", HttpError::ConnectionDropped},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", HttpError::ConnectionDropped},
        {"oversized header",
         "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok",
         HttpError::BadResponse},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since its reply is fixed at construction.
        RawSocketServer raw(c.reply);
        auto r = AwaitBlocking(client.Send(ShortGet(raw.Url("/x"))));
        EXPECT_EQ(r.error, c.expected) << ErrorName(r.error) << ": " << r.errorMessage;
        EXPECT_FALSE(r.IsSuccess());
        EXPECT_FALSE(r.errorMessage.empty());
    }
}

TEST(CurlHttpClientRawTest, HeadersGoOutAsGivenWithEmptyValuesKept) {
    // The raw server keeps the request head as text, which shows spacing and order that a parsing
    // server would hide.
    RawSocketServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    CurlHttpClient client;
    auto r = AwaitBlocking(client.Get(raw.Url("/h"), {{"X-Empty", ""}, {"X-Two", "a"}, {"X-Two", "b"}}));
    ASSERT_TRUE(r.IsSuccess()) << r.errorMessage;
    const auto heads = raw.RequestHeads();
    ASSERT_EQ(heads.size(), 1u);
    // curl drops a custom header written as a name and a bare colon, so an empty value needs its
    // own handling to reach the wire.
    EXPECT_NE(heads[0].find("\r\nX-Empty:\r\n"), std::string::npos) << heads[0];
    // Two headers of one name go out as two lines, in the order given.
    EXPECT_NE(heads[0].find("\r\nX-Two: a\r\nX-Two: b"), std::string::npos) << heads[0];
    EXPECT_NE(heads[0].find("\r\nUser-Agent: Velmora/"), std::string::npos) << heads[0];
}

TEST(CurlHttpClientRawTest, AddressesAreEncodedAsABrowserDoes) {
    struct Case {
        std::string path;
        std::string sent;
    };
    // Spaces and non-ASCII bytes are percent-encoded byte by byte, so a two-byte UTF-8 letter
    // becomes two escapes. Existing escapes stay as they are: "%20" must not turn into "%2520".
    const Case cases[] = {
        {"/a b/c.png", "/a%20b/c.png"},
        {"/p?name=Zo\xC3\xAB&city=K\xC3\xB6ln", "/p?name=Zo%C3%AB&city=K%C3%B6ln"},
        {"/q?text=two words", "/q?text=two%20words"},
        {"/done%20already?x=%C3%AB&y=%2F", "/done%20already?x=%C3%AB&y=%2F"},
        {"/plain?a=1&b=2", "/plain?a=1&b=2"},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RawSocketServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        auto r = AwaitBlocking(client.Send(ShortGet(raw.Url(c.path))));
        ASSERT_TRUE(r.IsSuccess()) << r.errorMessage;
        // The effective URL is the encoded form, not the text the caller passed in.
        EXPECT_EQ(r.effectiveUrl, raw.Url(c.sent));
        const auto heads = raw.RequestHeads();
        ASSERT_EQ(heads.size(), 1u);
        // Cuts the head at the first line break to compare the whole request line, so an extra or
        // unescaped space would show.
        EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET " + c.sent + " HTTP/1.1");
    }
}

TEST(CurlHttpClientRawTest, RefusedConnectionIsConnectFailed) {
    CurlHttpClient client;
    auto r = AwaitBlocking(client.Send(ShortGet("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/")));
    EXPECT_EQ(r.error, HttpError::ConnectFailed) << r.errorMessage;
    // No answer came, so the status stays 0.
    EXPECT_EQ(r.statusCode, 0);
}

TEST(CurlHttpClientValidationTest, MalformedRequestsCompleteAtOnceWithAnError) {
    struct Case {
        std::string url;
        HttpHeaders headers;
        HttpError expected;
    };
    // Line breaks are refused in the URL and in header values, because on the wire they would
    // start a new header line. Header faults give InvalidRequest, address faults InvalidUrl.
    const Case cases[] = {
        {"", {}, HttpError::InvalidUrl},
        {"not a url", {}, HttpError::InvalidUrl},
        {"127.0.0.1/no-scheme", {}, HttpError::InvalidUrl},
        {"http://", {}, HttpError::InvalidUrl},
        {"http://exa mple.com/", {}, HttpError::InvalidUrl},
        {"http://127.0.0.1:99999/", {}, HttpError::InvalidUrl},
        {"ftp://127.0.0.1/file", {}, HttpError::InvalidUrl},
        {"file:///etc/passwd", {}, HttpError::InvalidUrl},
        {"http://127.0.0.1/\r\nX-Evil: 1", {}, HttpError::InvalidUrl},
        {"http://127.0.0.1/", {{"X-Ok", "a\r\nX-Evil: 1"}}, HttpError::InvalidRequest},
        {"http://127.0.0.1/", {{"Bad Name", "v"}}, HttpError::InvalidRequest},
        {"http://127.0.0.1/", {{"", "v"}}, HttpError::InvalidRequest},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Task<HttpResponse> task;
        // Even a malformed request must not throw from Send; the error travels in the result like
        // any other.
        ASSERT_NO_THROW(task = client.Send(HttpRequest::MakeGet(c.url, c.headers)));
        // Checked without waiting: the task has to be complete when Send returns.
        ASSERT_TRUE(task.IsCompletedSuccessfully());
        EXPECT_EQ(task.Result().error, c.expected) << task.Result().errorMessage;
        EXPECT_FALSE(task.Result().errorMessage.empty());
    }
    // The address is valid here, so only the negative time-out can be the reason for the refusal.
    auto negative = HttpRequest::MakeGet("http://127.0.0.1/");
    negative.timeoutSeconds = -1;
    EXPECT_EQ(client.Send(negative).Result().error, HttpError::InvalidRequest);
}

TEST_F(CurlHttpClientTest, TwentyTransfersRunTogetherUpToTheConcurrencyLimit) {
    std::mutex m;
    std::condition_variable cv;
    // All three are guarded by m. arrived only grows, while inFlight falls again as handlers
    // leave.
    int inFlight = 0, maxInFlight = 0, arrived = 0;
    for (int i = 0; i < 20; ++i) {
        server.Get("/n/" + std::to_string(i), [&, i](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m);
            ++arrived;
            // Counts this handler first and then updates the maximum, so the maximum includes it.
            maxInFlight = std::max(maxInFlight, ++inFlight);
            cv.notify_all();
            // The first eight wait for each other: proves they are in flight together.
            cv.wait_for(lock, 5s, [&] { return arrived >= 8; });
            // wait_for has taken the lock again, so this change is guarded. While waiting it was
            // released, which lets the other handlers in. Once eight have arrived, later handlers
            // pass without waiting.
            --inFlight;
            res.set_content("body " + std::to_string(i), "text/plain");
        });
    }
    std::vector<Task<HttpResponse>> tasks;
    // All twenty are started before the first is awaited; otherwise they would run one after
    // another and the eight could never meet.
    for (int i = 0; i < 20; ++i) tasks.push_back(client.Get(server.Url("/n/" + std::to_string(i))));
    for (int i = 0; i < 20; ++i) {
        auto r = AwaitBlocking(tasks[i]);
        EXPECT_EQ(r.body, "body " + std::to_string(i)) << r.errorMessage;
    }
    {
        std::lock_guard lock(m);    // the handlers may still be leaving on the server's threads
        EXPECT_EQ(maxInFlight, 8);  // the default limit, reached and never exceeded
    }
    EXPECT_EQ(client.PendingTransfers(), 0u);
}

// The count of the whole process covers every client, requests and
// downloads, until their results are set.
TEST_F(CurlHttpClientTest, TransfersInProcessCountsEveryClientUntilTheResultIsSet) {
    // The count covers the whole process, so transfers left by other tests may be in it; the
    // checks below compare with this value and not with zero.
    const std::size_t before = CurlHttpClient::TransfersInProcess();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int arrived = 0;
    // Holds each request until release is set, for at most 5 s, so a failing test cannot leave the
    // handler blocked for good.
    auto held = [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, 5s, [&] { return release; });
        res.set_content("late", "text/plain");
    };
    server.Get("/held", held);
    server.Get("/file", held);
    // A second client, to show that the count is not kept per client.
    CurlHttpClient other;
    const auto target = std::filesystem::temp_directory_path() / ("transfers-" + std::to_string(::getpid()));
    auto send = client.Get(server.Url("/held"));
    auto download = other.Download(HttpRequest::MakeGet(server.Url("/file")), target);
    {
        std::unique_lock lock(m);
        // Both handlers must be running before the count is checked.
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return arrived == 2; }));
    }
    EXPECT_EQ(CurlHttpClient::TransfersInProcess(), before + 2);
    EXPECT_FALSE(CurlHttpClient::WaitForNoTransfers(20ms)) << "two transfers are held";
    // A waiter is woken when the last transfer ends.
    std::atomic<bool> woken{false};
    // A thread of its own, because this call blocks until the last transfer ends.
    std::thread waiter([&] { woken = CurlHttpClient::WaitForNoTransfers(5s); });
    {
        // Set under the lock, so a handler cannot check the flag, miss the notification and then
        // go to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(AwaitBlocking(send).body, "late");
    // The body "late" has 4 bytes.
    EXPECT_EQ(AwaitBlocking(download).bytesWritten, 4u);
    // The worker lowers the count right after it set the result (and ran
    // what continues synchronously), so the waiter may see it a moment later.
    for (int i = 0; i < 2000 && CurlHttpClient::TransfersInProcess() != before; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(CurlHttpClient::TransfersInProcess(), before);
    // Joined before woken is read, so its value is final.
    waiter.join();
    // If other transfers were running from the start, the count need not reach zero and the waiter
    // may rightly have timed out.
    if (before == 0) {
        EXPECT_TRUE(woken.load());
    }
    std::filesystem::remove(target);
}

TEST_F(CurlHttpClientTest, CancelingEndsARunningOrPendingRequest) {
    server.Stall("/slow", 5000ms);
    CancellationTokenSource cts;
    auto task = client.Send(HttpRequest::MakeGet(server.Url("/slow")), cts.Token());
    // Makes sure the request is really running on the server; without this the cancellation could
    // hit it while it is still pending.
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    cts.Cancel();
    // Waits at most 2 s, less than the 5 s stall, so only the cancellation can end the request in
    // time.
    auto r = AwaitBlocking(task, 2s);
    EXPECT_EQ(r.error, HttpError::Canceled);

    CancellationTokenSource early;
    // A token canceled beforehand completes the task inside Send, and the request count below
    // stays at 1 because nothing is sent.
    early.Cancel();
    auto none = client.Send(HttpRequest::MakeGet(server.Url("/slow")), early.Token());
    ASSERT_TRUE(none.IsCompleted());
    EXPECT_EQ(none.Result().error, HttpError::Canceled);
    EXPECT_EQ(server.RequestCount("/slow"), 1u);
}

TEST(CurlHttpClientShutdownTest, DestroyingTheClientCancelsRunningAndQueuedTransfers) {
    LoopbackServer server;
    server.Stall("/slow", 5000ms);
    // Declared outside the block so that the tasks outlive the client.
    std::vector<Task<HttpResponse>> tasks;
    {
        CurlHttpClientOptions options;
        // With one transfer at a time, the first request runs and the other two stay queued, which
        // covers both states in one test.
        options.maxConcurrentTransfers = 1;
        CurlHttpClient client(options);
        for (int i = 0; i < 3; ++i) tasks.push_back(client.Get(server.Url("/slow")));
        ASSERT_TRUE(server.WaitForRequests(1, 5s));
    }
    for (auto& t : tasks) {
        // No waiting here: the destructor must have completed every task before it returned, or a
        // caller could wait forever.
        ASSERT_TRUE(t.IsCompleted());
        EXPECT_EQ(t.Result().error, HttpError::Canceled);
    }
    // The queued two never reached the server.
    EXPECT_EQ(server.RequestCount("/slow"), 1u);
}

TEST(CurlHttpClientOptionsTest, ZeroConcurrencyIsRejected) {
    CurlHttpClientOptions options;
    options.maxConcurrentTransfers = 0;
    EXPECT_THROW(CurlHttpClient{options}, ArgumentOutOfRangeException);
}

// The url is taken by value so that the coroutine keeps its own copy while suspended. The client,
// resumedOn and out are references and must outlive the task.
Task<void> FetchAndNoteThread(HttpClient& client, std::string url, std::int32_t& resumedOn, HttpResponse& out) {
    out = co_await client.Get(std::move(url));
    resumedOn = main_thread::CurrentThreadId();
}

TEST_F(CurlHttpClientTest, CoroutineAwaitingOnTheMainThreadResumesThere) {
    // Has to be in place before the coroutine starts, since the await is expected to come back to
    // this thread.
    velmora::testing::ScopedMainThread mainThread;
    server.On("GET", "/main", 200, "ok");
    std::int32_t resumedOn = 0;
    HttpResponse response;
    auto task = FetchAndNoteThread(client, server.Url("/main"), resumedOn, response);
    EXPECT_FALSE(task.IsCompleted());  // the answer needs the worker and a dispatch
    // The continuation is queued for the main thread, which is this one. A plain blocking wait
    // would hold up the very thread that has to run it, so the test pumps the queue instead.
    ASSERT_TRUE(PumpMainUntil([&] { return task.IsCompleted(); }));
    EXPECT_EQ(resumedOn, main_thread::MainId());
    EXPECT_EQ(response.body, "ok");
}

}  // namespace
}  // namespace velmora::platform::http
