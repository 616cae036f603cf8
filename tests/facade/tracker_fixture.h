/*
 * Provides a facade whose impression tracker posts to an HTTP server on the loopback interface,
 * with simulated attribution and social SDKs installed. MakeTracker builds the facade and the
 * tracker; a test then queues records and calls AwaitAnswer or Drain to let them go out. The
 * server replies with whatever Answer set last, and a mutex guards those values because requests
 * are handled outside the test's thread. Waiting steps frames of zero length, so real time passes
 * on the wire while game time stands still.
 */
#pragma once
// The impression tracker on a facade with a loopback collection server, and
// helpers that step simulated frames while a record is on the wire.
#include <map>
#include <mutex>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include "facade_fixture.h"
#include "loopback_server.h"
#include <velmora/platform/vendor/simulated_attribution_sdk.h>
#include <velmora/platform/vendor/simulated_social_sdk.h>

namespace velmora::facade::testing {

class TrackerTest : public FacadeTest {
protected:
    static constexpr const char* kPath = "/send-data/ironsource/v1";

    void SetUp() override {
        FacadeTest::SetUp();
        ResetVendorSdksForTests();
        // The client is static; one set by another test would otherwise still be in use here.
        AdImpressionTracker::UseHttpClient(nullptr);
        attribution_ = std::make_shared<platform::vendor::SimulatedAttributionSdk>();
        social_ = std::make_shared<platform::vendor::SimulatedSocialSdk>();
        VendorSdks::Install(std::shared_ptr<platform::vendor::IAttributionSdk>(attribution_));
        VendorSdks::Install(std::shared_ptr<platform::vendor::ISocialSdk>(social_));
        server_.Post(kPath, [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_);
            res.status = status_;
            // With an empty answer just the status and the headers go out, without a content type.
            if (!answer_.empty()) res.set_content(answer_, "application/json");
            for (const auto& [k, v] : headers_) res.set_header(k, v);
        });
    }
    void TearDown() override {
        if (trackerObject_ && !trackerObject_->IsDestroyed()) engine_->DestroyNow(trackerObject_);
        AdImpressionTracker::UseHttpClient(nullptr);
        ResetVendorSdksForTests();
        FacadeTest::TearDown();
    }

    // The facade (with the server address and an app id), then the tracker.
    AdImpressionTracker& MakeTracker(const std::string& moreConfiguration = "") {
        // A facade that already exists is kept, in which case moreConfiguration is ignored.
        if (!orbisObject_)
            MakeOrbis(Entry("appId", "com.marlowbyte.taptussle") +
                      Entry(AdImpressionTracker::kServerUrlKey, server_.BaseUrl()) + moreConfiguration);
        trackerObject_ = engine_->CreateSceneObject("AdImpressionTracker");
        tracker_ = trackerObject_->AddComponent<AdImpressionTracker>();
        tracker_->Initialize();
        return *tracker_;
    }
    // Steps frames of no game time until the record on the wire has its answer.
    void AwaitAnswer() {
        // The limit counts real time, as game time does not move in this loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tracker_->IsRequestInFlight() && std::chrono::steady_clock::now() < deadline) {
            engine_.Frames(1, 0.f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs even when nothing was on the wire. Drain depends on that: with records queued but
        // no request under way, this frame is what moves things on.
        engine_.Frames(1, 0.f);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_FALSE(tracker_->IsRequestInFlight()) << "no answer in time";
    }
    // Sends until the queue is empty or a send failed (awaiting its back-off).
    void Drain() {
        // The cap of 100 rounds ends the loop even if the queue never empties.
        for (int i = 0; i < 100 && tracker_->PendingCount() > 0 && tracker_->FailCount() == 0; ++i) AwaitAnswer();
    }
    AdImpressionTracker::Record Impression(const std::string& id) {
        return {{"impression_id", id}, {"ad_network", "simnetwork"}, {"ad_unit", "interstitial"}};
    }

    velmora::testing::LoopbackServer server_;
    void Answer(int status, std::string body, std::map<std::string, std::string> headers = {}) {
        // All three values change under one lock, so a request gets the old answer or the new one,
        // never a mixture.
        std::lock_guard lock(m_);
        status_ = status;
        answer_ = std::move(body);
        headers_ = std::move(headers);
    }

    std::mutex m_;
    int status_ = 200;
    std::string answer_ = R"({"status":"ok"})";
    std::map<std::string, std::string> headers_;
    std::shared_ptr<platform::vendor::SimulatedAttributionSdk> attribution_;
    std::shared_ptr<platform::vendor::SimulatedSocialSdk> social_;
    platform::engine::SceneObject* trackerObject_ = nullptr;
    AdImpressionTracker* tracker_ = nullptr;
};

}  // namespace velmora::facade::testing
