#pragma once
// Impression and click targets: tried in priority order (highest first), the
// first that accepts an ad handles it. Dispatches run on the main thread, so
// every await resumes there.
#include <memory>

#include <velmora/crosspromo/ad_unit.h>
#include <velmora/support/task.h>

namespace velmora::platform::http {
class HttpClient;
}

namespace velmora::crosspromo {

class IImpressionTarget {
public:
    virtual ~IImpressionTarget() = default;
    virtual int Priority() const = 0;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
    // True when this target handled the impression.
    virtual Task<bool> ExecuteImpression(AdUnit adUnit, DisplayedAdInfo adInfo) = 0;
};

class IClickTarget {
public:
    virtual ~IClickTarget() = default;
    virtual int Priority() const = 0;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
    virtual Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo adInfo) = 0;
};

// Ads with an impression address: up to three GETs, one after the other.
class DefaultImpressionTarget final : public IImpressionTarget {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.DefaultImpressionTarget, CrossPromo";
    DefaultImpressionTarget();
    int Priority() const override { return 0; }
    void Initialize() override {}
    void Deinitialize() override {}
    Task<bool> ExecuteImpression(AdUnit adUnit, DisplayedAdInfo adInfo) override;

private:
    std::shared_ptr<platform::http::HttpClient> http_;
};

// Ads with a click address and no alternative one: the tracking address
// without redirects; a 302 to the store's web host opens the store app.
class RedirectAndOpenStoreClickTarget final : public IClickTarget {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.RedirectAndOpenStoreClickTarget, CrossPromo";
    int Priority() const override { return 80; }
    void Initialize() override;
    void Deinitialize() override {}
    Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo adInfo) override;

private:
    std::shared_ptr<platform::http::HttpClient> http_;
};

// Opens the alternative address (still sending the tracking GET), or the
// click address itself.
class DefaultClickTarget final : public IClickTarget {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.DefaultClickTarget, CrossPromo";
    int Priority() const override { return -1000; }
    void Initialize() override;
    void Deinitialize() override {}
    Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo adInfo) override;

private:
    std::shared_ptr<platform::http::HttpClient> http_;
};

// Hands an address from a server to the engine's open-URL operation: only
// http, https and market addresses; others are refused with a warning.
bool OpenAddress(const std::string& url);
// "market://details?<query>" for an address on the store's web host; the
// address itself otherwise.
std::string StoreAddress(const std::string& url);
// A Location header resolved against the address that answered it.
std::string ResolveLocation(const std::string& base, const std::string& location);
bool IsHttpAddress(const std::string& url);

}  // namespace velmora::crosspromo
