#pragma once
// The ad-mediation SDK as the mediation adapter uses it, named by role. The
// shipped implementation is SimulatedAdMediationSdk; a device build plugs the
// vendor's SDK in behind the same interface.
//
// Callbacks are raised after the call that caused them (never inside it),
// on the main thread unless an implementation says otherwise; listeners
// must not assume the thread and post to the main thread when needed. The
// events allow unsubscribing on the main thread while the SDK raises on its
// own.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <velmora/support/thread_safe_event.h>

namespace velmora::platform::vendor {

// One field of an impression record, with the kind the SDK gives it: a
// number stays a number, a flag a flag, a nested record a record.
class ImpressionValue {
public:
    enum class Kind { Null, Boolean, Integer, Number, Text, Record };
    using Record = std::map<std::string, ImpressionValue>;

    ImpressionValue() = default;
    ImpressionValue(std::nullptr_t) {}  // NOLINT: implicit on purpose, as the other kinds
    ImpressionValue(bool value) : kind_(Kind::Boolean), boolean_(value) {}                // NOLINT
    ImpressionValue(int value) : kind_(Kind::Integer), integer_(value) {}                 // NOLINT
    ImpressionValue(long value) : kind_(Kind::Integer), integer_(value) {}                // NOLINT
    ImpressionValue(long long value) : kind_(Kind::Integer), integer_(value) {}           // NOLINT
    ImpressionValue(double value) : kind_(Kind::Number), number_(value) {}                // NOLINT
    ImpressionValue(std::string value) : kind_(Kind::Text), text_(std::move(value)) {}    // NOLINT
    ImpressionValue(const char* value) : kind_(Kind::Text), text_(value ? value : "") {}  // NOLINT
    ImpressionValue(Record value)                                                         // NOLINT
        : kind_(Kind::Record), record_(std::make_shared<const Record>(std::move(value))) {}

    Kind GetKind() const { return kind_; }
    bool Boolean() const { return boolean_; }
    long long Integer() const { return integer_; }
    double Number() const { return kind_ == Kind::Integer ? static_cast<double>(integer_) : number_; }
    const std::string& Text() const { return text_; }
    // The nested record (empty unless the kind is Record).
    const Record& Fields() const {
        static const Record none;
        return record_ ? *record_ : none;
    }

    friend bool operator==(const ImpressionValue& a, const ImpressionValue& b) {
        if (a.kind_ != b.kind_) return false;
        switch (a.kind_) {
            case Kind::Null: return true;
            case Kind::Boolean: return a.boolean_ == b.boolean_;
            case Kind::Integer: return a.integer_ == b.integer_;
            case Kind::Number: return a.number_ == b.number_;
            case Kind::Text: return a.text_ == b.text_;
            case Kind::Record: return a.Fields() == b.Fields();
        }
        return false;
    }

private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    long long integer_ = 0;
    double number_ = 0;
    std::string text_;
    std::shared_ptr<const Record> record_;
};

using ImpressionRecord = ImpressionValue::Record;

// One paid impression as the SDK reports it.
struct ImpressionData {
    ImpressionRecord allData;  // the raw record, field by field, with the SDK's value kinds
    std::string adNetwork;
    std::string adUnit;  // "interstitial", "rewarded_video", "banner"
    std::string instanceName;
    std::string placement;
    std::optional<double> revenue;  // absent when the network reports none
};

struct MediationSegment {
    std::map<std::string, std::string> customFields;
};

class IAdMediationSdk {
public:
    virtual ~IAdMediationSdk() = default;

    virtual void Init(const std::string& appKey) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void ShouldTrackNetworkState(bool track) = 0;
    virtual void EnableClientSideCallbacks(bool enable) = 0;
    virtual void SetConsent(bool consent) = 0;
    virtual void SetMetaData(const std::string& key, const std::string& value) = 0;
    virtual void SetSegment(const MediationSegment& segment) = 0;
    virtual std::string PluginVersion() const = 0;
    virtual void OnPause(bool paused) = 0;

    virtual void LoadInterstitial() = 0;
    virtual bool IsInterstitialReady() const = 0;
    virtual bool IsInterstitialPlacementCapped(const std::string& placement) const = 0;
    virtual void ShowInterstitial(const std::string& placement) = 0;

    virtual bool IsRewardedVideoAvailable() const = 0;
    virtual bool IsRewardedVideoPlacementCapped(const std::string& placement) const = 0;
    virtual void ShowRewardedVideo(const std::string& placement) = 0;

    // Smart size, bottom of the screen.
    virtual void LoadBanner() = 0;
    virtual void DisplayBanner() = 0;
    virtual void HideBanner() = 0;
    virtual void DestroyBanner() = 0;

    // Callbacks.
    ThreadSafeEvent<> InitializationCompleted;
    ThreadSafeEvent<const ImpressionData&> ImpressionDataReady;
    ThreadSafeEvent<const MediationSegment&> SegmentReceived;

    ThreadSafeEvent<> InterstitialReady;
    ThreadSafeEvent<const std::string&> InterstitialLoadFailed;  // the error
    ThreadSafeEvent<> InterstitialOpened;
    ThreadSafeEvent<> InterstitialClosed;
    ThreadSafeEvent<> InterstitialShowSucceeded;
    ThreadSafeEvent<const std::string&> InterstitialShowFailed;
    ThreadSafeEvent<> InterstitialClicked;

    ThreadSafeEvent<> RewardedOpened;
    ThreadSafeEvent<> RewardedClosed;
    ThreadSafeEvent<const std::string&> Rewarded;  // the reward's name
    ThreadSafeEvent<bool> RewardedAvailabilityChanged;
    ThreadSafeEvent<> RewardedStarted;
    ThreadSafeEvent<> RewardedEnded;
    ThreadSafeEvent<const std::string&> RewardedShowFailed;

    ThreadSafeEvent<> BannerLoaded;
    ThreadSafeEvent<const std::string&> BannerLoadFailed;
    ThreadSafeEvent<> BannerClicked;
    ThreadSafeEvent<> BannerScreenPresented;
    ThreadSafeEvent<> BannerScreenDismissed;
    ThreadSafeEvent<> BannerLeftApplication;
};

}  // namespace velmora::platform::vendor
