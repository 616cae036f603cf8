#pragma once
// A logger output that reads the house-ad service's lines into the
// session's counts and timeline: queue attempts and answers, creative
// downloads, failed impression sends.
#include "logging/logger_output_config.h"
#include "platform/engine/clock.h"
#include "session.h"
#include "timeline.h"

namespace tussle_sim {

class SdkWatchConfig : public velmora::logging::ILoggerOutputConfig {
public:
    SdkWatchConfig(Timeline& timeline, SessionStats& stats, const velmora::platform::engine::Clock& clock)
        : timeline_(timeline), stats_(stats), clock_(clock) {}
    const std::vector<velmora::logging::CategoryConfig>* Categories() const override { return nullptr; }
    velmora::logging::Severity TypeFilter() const override { return velmora::logging::Severity::All; }
    velmora::logging::OutputProviderType GetOutputProviderType() const override;
    bool DisableBuiltInOutput() const override { return false; }

private:
    Timeline& timeline_;
    SessionStats& stats_;
    const velmora::platform::engine::Clock& clock_;
};

}  // namespace tussle_sim
