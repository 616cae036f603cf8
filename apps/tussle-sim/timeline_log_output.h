#pragma once
// A logger output that copies the registry's start-up and teardown lines
// and those of the remote-configuration start-up into the timeline, whatever the game's own log configuration filters.
#include <memory>
#include <string>
#include <string_view>

#include <velmora/logging/logger_output_config.h>
#include <velmora/platform/engine/clock.h>
#include "timeline.h"

namespace tussle_sim {

class TimelineLogConfig : public velmora::logging::ILoggerOutputConfig {
public:
    TimelineLogConfig(Timeline& timeline, const velmora::platform::engine::Clock& clock)
        : timeline_(timeline), clock_(clock) {}
    const std::vector<velmora::logging::CategoryConfig>* Categories() const override { return nullptr; }
    velmora::logging::Severity TypeFilter() const override { return velmora::logging::Severity::All; }
    velmora::logging::OutputProviderType GetOutputProviderType() const override;
    bool DisableBuiltInOutput() const override { return false; }

private:
    Timeline& timeline_;
    const velmora::platform::engine::Clock& clock_;
};

}  // namespace tussle_sim
