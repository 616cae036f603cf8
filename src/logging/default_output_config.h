#pragma once
// layer-private: only this layer's sources include it; not installed.
// The logger's built-in output configuration: every severity to the engine console.
#include <velmora/logging/engine_output.h>
#include <velmora/logging/logger_output_config.h>

namespace velmora::logging {

class DefaultOutputConfig : public ILoggerOutputConfig {
public:
    // Null stands for "no category rules", so a caller has to test the pointer before using it.
    const std::vector<CategoryConfig>* Categories() const override { return nullptr; }
    Severity TypeFilter() const override { return kAnySeverity; }
    // Returned by value: an exchange of the type later does not alter a result already handed out.
    OutputProviderType GetOutputProviderType() const override { return type_; }
    void SetOutputProviderType(OutputProviderType type) { type_ = std::move(type); }
    bool DisableBuiltInOutput() const override { return false; }
    std::string ConfigTypeName() const override { return "Velmora.FilteredLogger.DefaultOutputConfig"; }

private:
    OutputProviderType type_ = OutputProviderType::Of<EngineOutput>();
};

}  // namespace velmora::logging
