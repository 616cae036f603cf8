#include "logging/logger.h"

#include <algorithm>
#include <cstdio>

#include "logging/default_output_config.h"
#include "logging/logger_output_initializer.h"
#include "support/errors.h"

namespace velmora::logging {

namespace {

std::size_t SegmentCount(const std::string& name) { return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1; }

// Message texts are built in per-thread buffers, one per nesting level (an
// output may itself log), so a line allocates nothing once they have grown.
class MessageBuffer {
public:
    MessageBuffer() : index_(depth_++) {
        if (index_ < kPooled) {
            text_ = &pool_[index_];
            text_->clear();
        } else {
            text_ = &own_;
        }
    }
    ~MessageBuffer() { --depth_; }
    std::string& Text() { return *text_; }

private:
    static constexpr std::size_t kPooled = 4;
    static thread_local std::size_t depth_;
    static thread_local std::string pool_[kPooled];
    std::size_t index_;
    std::string own_;
    std::string* text_;
};
thread_local std::size_t MessageBuffer::depth_ = 0;
thread_local std::string MessageBuffer::pool_[MessageBuffer::kPooled];

}  // namespace

Logger::Logger() : Logger(true) {}
Logger::Logger(WithoutProviders) : Logger(false) {}

Logger::Logger(bool loadProviders) {
    std::vector<Notice> notices;
    builtIn_ = ProcessConfig(std::make_shared<DefaultOutputConfig>(), {}, notices);
    Publish({builtIn_}, nullptr);
    if (loadProviders) {
        initializer_ = std::make_unique<LoggerOutputInitializer>(*this);
        initializer_->LoadOutputsConfigs();
    }
}

Logger::~Logger() = default;

void Logger::Publish(std::vector<std::shared_ptr<const OutputConfiguration>> entries,
                     const OutputConfiguration* defaultConfig) {
    auto snap = std::make_unique<Snapshot>();
    std::int32_t mask = 0;
    for (const auto& e : entries) mask |= static_cast<std::int32_t>(e->typeFilter);
    snap->entries = std::move(entries);
    snap->defaultConfig = defaultConfig;
    snapshot_.store(snap.get(), std::memory_order_release);
    acceptMask_.store(mask, std::memory_order_relaxed);
    snapshots_.push_back(std::move(snap));
}

std::shared_ptr<const OutputConfiguration> Logger::ProcessConfig(
    const std::shared_ptr<ILoggerOutputConfig>& config, const std::vector<std::shared_ptr<const OutputConfiguration>>& list,
    std::vector<Notice>& notices) {
    for (const auto& e : list) {
        if (e->config.get() == config.get()) {
            notices.push_back({Severity::Warning, "You are trying to load already loaded config."});
            return nullptr;
        }
    }
    auto entry = std::make_shared<OutputConfiguration>();
    entry->config = config;
    entry->typeFilter = config->TypeFilter();
    entry->disableBuiltInOutput = config->DisableBuiltInOutput();

    const OutputProviderType kind = config->GetOutputProviderType();
    for (const auto& e : list) {
        if (e->output && e->config->GetOutputProviderType() == kind) {
            entry->output = e->output;
            break;
        }
    }
    if (!entry->output) {
        std::string why;
        try {
            entry->output = kind.Create();
        } catch (const std::exception& ex) {
            why = std::string(" (") + ex.what() + ")";
        }
        if (!entry->output) {
            notices.push_back({Severity::Error, "Output config '" + config->ConfigTypeName() + "' is not loaded: output type '" +
                                                    kind.name + "' cannot be created" + why + "."});
            return nullptr;
        }
    }

    if (const auto* rules = config->Categories()) {
        entry->sortedCategories = *rules;
        std::stable_sort(entry->sortedCategories.begin(), entry->sortedCategories.end(),
                         [](const CategoryConfig& a, const CategoryConfig& b) {
                             return SegmentCount(a.category) > SegmentCount(b.category);
                         });
        std::vector<CategoryConfig> unique;
        std::vector<std::string> duplicates;
        for (auto& rule : entry->sortedCategories) {
            const bool seen = std::any_of(unique.begin(), unique.end(),
                                          [&](const CategoryConfig& u) { return u.category == rule.category; });
            if (!seen) {
                unique.push_back(std::move(rule));
            } else if (std::find(duplicates.begin(), duplicates.end(), rule.category) == duplicates.end()) {
                duplicates.push_back(rule.category);
            }
        }
        if (!duplicates.empty()) {
            std::string text = "Output config '" + config->ConfigTypeName() + "' contains duplicate categories:\n";
            for (const auto& d : duplicates) text += d + "\n";
            text += "First found category will be used and duplicates will be removed. Remove duplicates from config to "
                    "get rid of this warning.";
            notices.push_back({Severity::Warning, std::move(text)});
        }
        entry->sortedCategories = std::move(unique);
    }
    return entry;
}

const OutputConfiguration* Logger::FindDefault(const std::vector<std::shared_ptr<const OutputConfiguration>>& entries) const {
    for (const auto& e : entries)
        if (e->disableBuiltInOutput) return e.get();
    return builtIn_.get();
}

void Logger::Report(std::vector<Notice>& notices) {
    for (auto& n : notices) {
        if (n.severity == Severity::Error) std::fprintf(stderr, "[Logger] %s\n", n.text.c_str());
        // Logged after the change, outside the writers' lock.
        Log(n.text, DefaultPriority, n.severity);
    }
}

bool Logger::AddConfig(std::shared_ptr<ILoggerOutputConfig> config) {
    if (!config) return false;
    std::vector<Notice> notices;
    bool added = false;
    {
        std::lock_guard lock(writeMutex_);
        const Snapshot* current = snapshot_.load(std::memory_order_acquire);
        auto entry = ProcessConfig(config, current->entries, notices);
        if (entry) {
            auto entries = current->entries;
            if (entry->disableBuiltInOutput)
                entries.erase(std::remove(entries.begin(), entries.end(), builtIn_), entries.end());
            entries.push_back(entry);
            const OutputConfiguration* def = FindDefault(entries);
            Publish(std::move(entries), def);
            added = true;
        }
    }
    Report(notices);
    return added;
}

void Logger::RemoveConfig(const ILoggerOutputConfig* config) {
    std::lock_guard lock(writeMutex_);
    const Snapshot* current = snapshot_.load(std::memory_order_acquire);
    auto entries = current->entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->config.get() == config; });
    if (it == entries.end()) return;
    const bool disabledBuiltIn = (*it)->disableBuiltInOutput;
    entries.erase(it);
    if (disabledBuiltIn && std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e->disableBuiltInOutput; }))
        entries.push_back(builtIn_);
    const OutputConfiguration* def = FindDefault(entries);
    Publish(std::move(entries), def);
}

bool Logger::Decide(const OutputConfiguration* entry, std::uint32_t priority, Severity severity,
                    const CategoryList*& categories, bool& derived, const char* function) const {
    if (!entry) return true;
    if (!Passes(severity, entry->typeFilter)) return false;
    if (entry->sortedCategories.empty()) return true;
    if (!categories) {
        if (!AutogenerateCategories()) return true;
        if (!derived) {
            derived = true;
            categories = CategoryGenerator::ForFunction(function);
        }
        if (!categories) return true;
    }
    if (categories->empty()) return true;
    for (const auto& rule : entry->sortedCategories) {
        for (const auto& name : *categories) {
            if (name.size() == rule.category.size() && name == rule.category)
                return Passes(severity, rule.logTypeFilter) && priority >= rule.minimumPriority;
        }
    }
    return true;
}

bool Logger::CanDisplayLog(std::uint32_t priority, Severity severity, const CategoryList*& categories,
                           const char* function) const {
    bool derived = false;
    const Snapshot* snap = snapshot_.load(std::memory_order_acquire);
    return Decide(snap->defaultConfig, priority, severity, categories, derived, function);
}

bool Logger::CanDisplayLog(const ILoggerOutputConfig* outputConfig, std::uint32_t priority, Severity severity,
                           const CategoryList*& categories, const char* function) const {
    bool derived = false;
    const Snapshot* snap = snapshot_.load(std::memory_order_acquire);
    for (const auto& e : snap->entries)
        if (e->config.get() == outputConfig) return Decide(e.get(), priority, severity, categories, derived, function);
    return true;
}

void Logger::Dispatch(const MessageSource& message, std::uint32_t priority, Severity severity, const LogContext* context,
                      bool withContext, const char* function, const CategoryList* categories) {
    bool derived = categories != nullptr;
    for (std::size_t i = 0;; ++i) {
        const Snapshot* snap = snapshot_.load(std::memory_order_acquire);
        if (i >= snap->entries.size()) break;
        const OutputConfiguration* entry = snap->entries[i].get();
        if (!Decide(entry, priority, severity, categories, derived, function)) continue;
        MessageBuffer buffer;
        std::string& text = buffer.Text();
        try {
            message.AppendTo(text);
        } catch (const FormatException& e) {
            text += " [format error: ";
            text += e.what();
            text += "]";
        }
        if (withContext)
            entry->output->Log(text, priority, severity, context);
        else
            entry->output->Log(text, priority, severity);
    }
}

std::vector<std::shared_ptr<const OutputConfiguration>> Logger::OutputConfigurations() const {
    return snapshot_.load(std::memory_order_acquire)->entries;
}

std::shared_ptr<const OutputConfiguration> Logger::DefaultOutputConfiguration() const {
    const Snapshot* snap = snapshot_.load(std::memory_order_acquire);
    for (const auto& e : snap->entries)
        if (e.get() == snap->defaultConfig) return e;
    if (snap->defaultConfig == builtIn_.get()) return builtIn_;
    return nullptr;
}

}  // namespace velmora::logging
