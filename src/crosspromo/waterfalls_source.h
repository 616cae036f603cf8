/*
 * Declares the interface through which waterfalls reach the ad unit controllers: a source is given
 * a lookup from ad unit to controller at Initialize and is stopped by Deinitialize.
 */
#pragma once
// Where the controllers' waterfalls come from (the Fenn connector).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <velmora/crosspromo/ad_unit.h>
#include <velmora/support/task.h>

namespace velmora::crosspromo {

class IAdUnitController;

class IAdSignature {
public:
    // Virtual because signatures are handed out as shared pointers to this interface.
    virtual ~IAdSignature() = default;
    virtual std::string Signature() const = 0;
    virtual std::string Nonce() const = 0;
    virtual std::int64_t Timestamp() const = 0;
    virtual std::uint16_t CampaignId() const = 0;
    virtual std::string PromotedAppId() const = 0;
    virtual std::string PromotingAppId() const = 0;
};

class IWaterfallsSource {
public:
    using ControllerLookup = std::function<IAdUnitController*(AdUnit)>;
    virtual ~IWaterfallsSource() = default;
    // The lookup yields a plain pointer, so a source gains no ownership of the controller it
    // finds.
    virtual void Initialize(ControllerLookup getAdController) = 0;
    virtual void Deinitialize() = 0;
    // Returns a task, so an implementation may answer at once or later.
    virtual Task<std::shared_ptr<IAdSignature>> GetSkAdNetworkSignatureAsync(const std::string& promotedAppId,
                                                                             AdUnit adUnit,
                                                                             std::uint16_t fidelityType) = 0;
};

}  // namespace velmora::crosspromo
