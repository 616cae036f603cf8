#pragma once
// The conversion-value reporters fed with the lifetime ad revenue. Neither
// reports anything on this platform: the standard one is created disabled
// and nothing enables it, the mid-core one's operation is empty. The one
// created last is ConversionReporter::Instance() while it lives.
// Main thread.
namespace velmora::facade {

class ConversionReporter {
public:
    ConversionReporter();
    virtual ~ConversionReporter();
    ConversionReporter(const ConversionReporter&) = delete;
    ConversionReporter& operator=(const ConversionReporter&) = delete;

    // The reporter created last, or nullptr once it was destroyed.
    static ConversionReporter* Instance();

    virtual void UpdateConversionValue(float lifetimeRevenue);
    bool Enabled() const { return enabled_; }
    // Values handed on (always 0 here: the reporter stays disabled).
    int Reports() const { return reports_; }

protected:
    bool enabled_ = false;
    int reports_ = 0;
};

class MidCoreConversionReporter final : public ConversionReporter {
public:
    void UpdateConversionValue(float lifetimeRevenue) override;
};

}  // namespace velmora::facade
