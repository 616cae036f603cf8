/*
 * Lets logging tests see what a logger delivered and steer what it accepts. A TestOutputConfig
 * registered with a logger names the kind of output to create, by default CaptureOutput, which
 * copies each delivered line into a list behind a mutex. Tests change the public settings, log,
 * and then read the lines back from the output found through the logger.
 */
#pragma once
// Test outputs that record every line, and a configurable output configuration.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <velmora/logging/logger_output_config.h>

namespace velmora::logging::testing {

struct CapturedLine {
    std::string message;
    std::uint32_t priority;
    Severity severity;
    // Borrowed and kept for comparison; the object may be gone when the line is read.
    const LogContext* context;
    // Tells the two Log overloads apart, which a null context alone cannot.
    bool withContext;
};

class CaptureOutput : public ILoggerOutput {
public:
    static constexpr const char* kTypeName = "Tests.CaptureOutput";
    void Log(std::string_view m, std::uint32_t p, Severity s, const LogContext* c) override {
        Add({std::string(m), p, s, c, true});
    }
    void Log(std::string_view m, std::uint32_t p, Severity s) override { Add({std::string(m), p, s, nullptr, false}); }
    std::vector<CapturedLine> Lines() const {
        // Returns a copy, so the caller can walk it while other threads still log.
        std::lock_guard lock(m_);
        return lines_;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& l : Lines()) out.push_back(l.message);
        return out;
    }

private:
    void Add(CapturedLine l) {
        std::lock_guard lock(m_);
        lines_.push_back(std::move(l));
    }
    mutable std::mutex m_;
    std::vector<CapturedLine> lines_;
};

// An output configuration with public settings. Each configuration of a kind
// shares the kind's output; Output() finds it through the logger.
class TestOutputConfig : public ILoggerOutputConfig {
public:
    explicit TestOutputConfig(std::string kind = CaptureOutput::kTypeName) : kind_(std::move(kind)) {}
    const std::vector<CategoryConfig>* Categories() const override { return hasCategories ? &categories : nullptr; }
    Severity TypeFilter() const override { return typeFilter; }
    OutputProviderType GetOutputProviderType() const override {
        // The default kind is passed as a type; another kind is passed by name only, and may be
        // unknown to the logger.
        if (kind_ == CaptureOutput::kTypeName) return OutputProviderType::Of<CaptureOutput>();
        return OutputProviderType(kind_);
    }
    bool DisableBuiltInOutput() const override { return disableBuiltIn; }
    std::string ConfigTypeName() const override { return "Tests.TestOutputConfig"; }

    std::vector<CategoryConfig> categories;
    bool hasCategories = false;
    Severity typeFilter = kAnySeverity;
    bool disableBuiltIn = true;

    // A change after registration, announced to the loggers.
    void SetTypeFilter(Severity filter) {
        // The new value must be in place before the announcement, since a listener may read it at
        // once.
        typeFilter = filter;
        NotifyTypeFilterChanged();
    }
    // Announces nothing, unlike SetTypeFilter, so call it before the configuration is registered.
    void SetCategories(std::vector<CategoryConfig> rules) {
        categories = std::move(rules);
        hasCategories = true;
    }

private:
    std::string kind_;
};

}  // namespace velmora::logging::testing
