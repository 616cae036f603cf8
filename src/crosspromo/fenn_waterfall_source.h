#pragma once
// The Fenn connector: once per initialization it works out which
// advertising identifier it may send (waiting for the player's consent when
// it is unknown), posts one queue request to the Fenn service ("api/queue",
// three attempts three seconds apart on the engine's clock) and hands the
// answer to the unit controllers as waterfalls.
//
// Each Initialize starts a generation; Deinitialize ends it, so a flow still
// under way makes no further attempt and its answer reaches no controller.
// Main thread: consent events and HTTP continuations resume there.
#include <cstdint>
#include <memory>
#include <string>

#include <velmora/crosspromo/waterfalls_source.h>
#include <velmora/privacy/consent_type.h>
#include <velmora/support/event.h>

namespace velmora::platform::http {
class HttpClient;
}

namespace velmora::crosspromo {

class FennConfigNode;

class FennWaterfallSource final : public IWaterfallsSource {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.Fenn.FennWaterfallSource, CrossPromo";

    FennWaterfallSource();
    ~FennWaterfallSource() override;

    void Initialize(ControllerLookup getAdController) override;
    void Deinitialize() override;
    // An empty record at once; nothing is asked of the server.
    Task<std::shared_ptr<IAdSignature>> GetSkAdNetworkSignatureAsync(const std::string& promotedAppId, AdUnit adUnit,
                                                                     std::uint16_t fidelityType) override;

    struct State;

private:
    void ApplyConsent(privacy::ConsentStatus status);

    std::shared_ptr<State> state_;
    ScopedSubscription consentChanged_;
};

}  // namespace velmora::crosspromo
