/*
 * Runs an HTTP request from a coroutine driven by engine frames and checks that the coroutine
 * resumes on the main thread with the body served by a loopback server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine_harness.h"
#include "loopback_server.h"
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/curl_http_client.h>

namespace velmora::platform::http {
namespace {

using velmora::testing::EngineHarness;
using velmora::testing::LoopbackServer;

// The url is taken by value because the coroutine outlives the full expression that passes a
// temporary. The references must stay valid until done is set, which happens last, after the
// result is stored.
Routine FetchInRoutine(HttpClient& client, std::string url, HttpResponse& out, bool& onMain, bool& done) {
    HttpResponse r = co_await client.Get(std::move(url));
    onMain = main_thread::IsMainThread();
    out = std::move(r);
    done = true;
}

TEST(CurlHttpRoutineTest, EngineRoutineAwaitsARequestAcrossFrames) {
    LoopbackServer server;
    server.On("GET", "/queue", 200, "{\"ads\":[]}", {}, "application/json");
    EngineHarness h;
    CurlHttpClient client;
    HttpResponse response;
    bool onMain = false, done = false;
    h->CreateSceneObject("host")->AddComponent<engine::Behaviour>()->StartRoutine(
        FetchInRoutine(client, server.Url("/queue"), response, onMain, done));
    // Frames while the answer travels; bounded so a lost answer fails the test.
    for (int frame = 0; frame < 5000 && !done; ++frame) {
        h.Frames(1);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(response.body, "{\"ads\":[]}");
}

}  // namespace
}  // namespace velmora::platform::http
