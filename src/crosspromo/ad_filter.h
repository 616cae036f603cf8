#pragma once
// Decides whether a house ad may be shown: ads for apps already installed
// on the device are hidden.
#include <velmora/crosspromo/ad_unit.h>

namespace velmora::crosspromo {

class IAdFilter {
public:
    virtual ~IAdFilter() = default;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
    virtual bool CanShowAd(const AdFilterArgs& args) = 0;
};

// Asks the package manager of the current activity for a launch intent of
// the promoted package: one exists when the app is installed. Any error
// counts as not installed. Any thread.
class LocalAdFilter final : public IAdFilter {
public:
    void Initialize() override {}
    void Deinitialize() override {}
    bool CanShowAd(const AdFilterArgs& args) override;
};

// Runs inside the editor: every ad may be shown.
class EditorAdFilter final : public IAdFilter {
public:
    void Initialize() override {}
    void Deinitialize() override {}
    bool CanShowAd(const AdFilterArgs&) override { return true; }
};

}  // namespace velmora::crosspromo
