/*
 * Records attribution calls and plays back one conversion outcome picked by the settings. InitSdk
 * must be given a non-empty key before StartSdk, which then schedules at most one answer through
 * SimulatedDelivery. The other calls only store their arguments or add to the bounded logs, and
 * nothing checks that they come after the start.
 */
#include <velmora/platform/vendor/simulated_attribution_sdk.h>

#include <velmora/platform/engine/console.h>
#include <velmora/platform/vendor/recent_log.h>

namespace velmora::platform::vendor {
namespace {

// Escapes quotes and backslashes so that a configured name can't end the JSON string early: a"b
// becomes "a\"b".
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

SimulatedAttributionSdk::SimulatedAttributionSdk(SimulatedAttributionSettings settings)
    : settings_(std::move(settings)) {
    delivery_.SetThread(settings_.callbackThread);
    engine::debug::Log("SimulatedAttributionSdk :: simulated attribution SDK, nothing is attributed");
}

void SimulatedAttributionSdk::InitSdk(const std::string& devKey, const std::string& appId,
                                      const std::string& callbackReceiver) {
    devKey_ = devKey;
    appId_ = appId;
    receiver_ = callbackReceiver;
    // Follows the latest call, so a later InitSdk with an empty key takes the initialized state
    // back.
    initialized_ = !devKey.empty();
    AppendRecent(calls_, std::string("InitSdk(" + devKey + "," + appId + "," + callbackReceiver + ")"));
}

void SimulatedAttributionSdk::SetCustomerUserId(const std::string& userId) {
    customerUserId_ = userId;
    AppendRecent(calls_, std::string("SetCustomerUserId(" + userId + ")"));
}

// Malformed stops right after the media_source key, so a parser meets the end of the text where a
// value belongs. Failure and Silence carry no conversion data and give an empty string.
std::string SimulatedAttributionSdk::ConversionText() const {
    using C = SimulatedAttributionSettings::Conversion;
    switch (settings_.conversion) {
        case C::Organic: return R"({"af_status":"Organic","is_first_launch":true})";
        case C::NonOrganic:
            return R"({"af_status":"Non-organic","media_source":)" + Quoted(settings_.mediaSource) + R"(,"campaign":)" +
                   Quoted(settings_.campaign) + R"(,"is_first_launch":true})";
        case C::Malformed: return R"({"af_status":"Non-organic","media_source":)";
        case C::NonTextStatus: return R"({"af_status":3,"media_source":)" + Quoted(settings_.mediaSource) + "}";
        default: return {};
    }
}

void SimulatedAttributionSdk::StartSdk() {
    AppendRecent(calls_, std::string("StartSdk()"));
    if (started_) return;
    // Reports the failure without setting started_, so StartSdk can be called again once InitSdk
    // has had a key. After a real start, further calls are logged and do nothing else.
    if (!initialized_) {
        delivery_.Schedule(0, [this] { ConversionDataFail.Raise("SDK not initialized"); });
        return;
    }
    started_ = true;
    using C = SimulatedAttributionSettings::Conversion;
    switch (settings_.conversion) {
        case C::Silence: return;
        case C::Failure:
            delivery_.Schedule(settings_.conversionDelay, [this] { ConversionDataFail.Raise(settings_.failure); });
            return;
        default:
            // The text is built now and travels with the delivery, so settings changed during the
            // delay do not alter it. The failure text above is read only when it is raised.
            delivery_.Schedule(settings_.conversionDelay,
                               [this, text = ConversionText()] { ConversionDataSuccess.Raise(text); });
    }
}

void SimulatedAttributionSdk::StartAdRevenueModule() {
    adRevenueModule_ = true;
    AppendRecent(calls_, std::string("StartAdRevenueModule()"));
}

void SimulatedAttributionSdk::SetAdditionalData(const std::map<std::string, std::string>& data) {
    // Replaces the whole map; keys from an earlier call are not kept.
    additional_ = data;
    std::string fields;
    for (const auto& [k, v] : data) fields += (fields.empty() ? "" : ",") + k + "=" + v;
    AppendRecent(calls_, std::string("SetAdditionalData(" + fields + ")"));
}

void SimulatedAttributionSdk::LogAdRevenue(const AdRevenueReport& report) {
    // The call log names just the network; the full report goes to revenue_.
    AppendRecent(calls_, std::string("LogAdRevenue(" + report.adNetwork + ")"));
    AppendRecent(revenue_, report);
}

void SimulatedAttributionSdk::AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                                    const std::map<std::string, std::string>&) {
    AppendRecent(calls_, std::string("AttributeAndOpenStore(" + appId + "," + campaign + ")"));
}

void SimulatedAttributionSdk::SetUninstallToken(const std::string& token) {
    AppendRecent(calls_, std::string("SetUninstallToken(" + token + ")"));
}

}  // namespace velmora::platform::vendor
