#pragma once
// Operations the game calls that have nothing to do on this platform: the
// in-app store page, the review request and the impression listener hook.
#include <functional>
#include <string>

namespace velmora::facade {

class StoreNativeView {
public:
    static void ShowAppInStore(const std::string& /*appId*/) {}
    static void ShowAppInStore(const std::string& /*appId*/, bool /*landscape*/) {}
};

class IOSReviewController {
public:
    static void RequestReview() {}
};

class GAMopubIntegration {
public:
    // Impression data as JSON text; never called here.
    using ImpressionCallback = std::function<void(const std::string&)>;
    static void ListenForImpressions(const ImpressionCallback& /*callback*/) {}
};

}  // namespace velmora::facade
