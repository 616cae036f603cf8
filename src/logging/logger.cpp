/*
 * Holds the loaded output configurations and decides for each line which of them write it. The
 * list lives in snapshots that are replaced and not edited: writers build a new one under a lock
 * and publish it, while logging threads read the current one under a ReadGuard without locking. A
 * replaced snapshot is retired and freed once no thread is reading. Dispatch walks the list, asks
 * Decide for each entry and builds the text only for those that accept. A cached mask of all type
 * filters, stamped with a generation, lets callers refuse a severity early.
 */
#include <velmora/logging/logger.h>

#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#endif

#include <algorithm>
#include <cstdio>
#include <utility>

#include <velmora/logging/default_output_config.h>
#include <velmora/logging/logger_output_initializer.h>
#include <velmora/support/errors.h>

namespace velmora::logging {

namespace {

// Dots plus one: "Ns.Sub.Type" gives 3, and an empty name gives 1.
std::size_t SegmentCount(const std::string& name) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

// Message texts are built in per-thread buffers, one per nesting level (an
// output may itself log), so a line allocates nothing once they have grown.
class MessageBuffer {
public:
    // The level is the depth before the increment: levels 0 to 3 use the pool, deeper ones their
    // own string. Buffers must end in reverse order of creation, which holds as they are locals;
    // otherwise two live ones could share a pooled string.
    MessageBuffer() : index_(depth_++) {
        if (index_ < kPooled) {
            text_ = &pool_[index_];
            // clear() leaves the capacity in place, which is what saves the allocation on the next
            // line.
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
    // The built-in output is in place before any provider runs, so the logger can already write
    // while they load. The default stays null until a later Publish, and until then CanDisplayLog
    // without a configuration answers true.
    Publish({builtIn_}, nullptr);
    if (loadProviders) {
        initializer_ = std::make_unique<LoggerOutputInitializer>(*this);
        initializer_->LoadOutputsConfigs();
    }
}

Logger::~Logger() = default;

namespace {

// Readers announce themselves in a slot of their own thread (no cache line is
// shared between logging threads) with a plain store and a compiler fence;
// a writer that frees snapshots first makes every thread pass a full memory
// barrier (membarrier), then looks at all slots. Without membarrier the
// reader pays a full fence itself. Either way a writer that sees no reader
// knows every later reader loads the newest snapshot.
struct ReaderSlot {
    // Written by the owner thread and read by writers in NoReaders, hence atomic; depth is touched
    // by the owner alone.
    std::atomic<int> active{0};
    int depth = 0;  // the owner thread's nesting
};

struct SlotTable {
    std::mutex m;
    std::vector<ReaderSlot*> inUse;
    std::vector<ReaderSlot*> free;  // slots are reused, never deleted
};

SlotTable& Slots() {
    static SlotTable* table = new SlotTable();  // used by threads until process exit
    return *table;
}

bool RegisterAsymmetricBarrier() {
#if defined(__linux__) && defined(__NR_membarrier)
    const long commands = ::syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0);
    // The query returns a bit set of supported commands. The private expedited command also has to
    // be registered for the process before it can be used, so both must succeed.
    return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
#else
    return false;
#endif
}

// Settled before any logger exists (static initialization of this file), so
// readers test a plain flag.
const bool kAsymmetricBarrier = RegisterAsymmetricBarrier();

bool AsymmetricBarrierAvailable() { return kAsymmetricBarrier; }

// Stands between announcing a reader and loading the snapshot. The signal fence only keeps the
// compiler from swapping the two; the processor's part is left to the writer's HeavyBarrier.
void LightBarrier() {
    if (AsymmetricBarrierAvailable())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

void HeavyBarrier() {
#if defined(__linux__) && defined(__NR_membarrier)
    if (AsymmetricBarrierAvailable() && ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) == 0) return;
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

thread_local ReaderSlot* mySlot = nullptr;

// The calling thread's slot; given back when the thread ends.
class ThreadSlot {
public:
    // Takes a returned slot if there is one, so the number of slots follows the peak number of
    // logging threads and not the total ever started.
    ThreadSlot() {
        auto& t = Slots();
        std::lock_guard lock(t.m);
        if (!t.free.empty()) {
            slot_ = t.free.back();
            t.free.pop_back();
        } else {
            slot_ = new ReaderSlot();
        }
        t.inUse.push_back(slot_);
    }
    ~ThreadSlot() {
        mySlot = nullptr;
        auto& t = Slots();
        // Both lists change under the lock that NoReaders holds for its scan, so a scan never
        // meets a slot halfway between them.
        std::lock_guard lock(t.m);
        std::erase(t.inUse, slot_);
        t.free.push_back(slot_);
    }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    ReaderSlot& Get() { return *slot_; }

private:
    ReaderSlot* slot_;
};

// `mySlot` is trivially initialized, so the hot path reads it without a guard.
ReaderSlot& MySlot() {
    if (ReaderSlot* slot = mySlot) return *slot;
    // Built on the thread's first use only, which enters a slot in the table; later calls return
    // above.
    thread_local ThreadSlot owner;
    mySlot = &owner.Get();
    return *mySlot;
}

// True when no thread is inside a logger (any logger: a slot is per thread).
bool NoReaders() {
    // Has to come before the scan: a reader whose mark the scan misses is then bound to load the
    // new snapshot. The caller's own slot counts too, so a thread inside a ReadGuard frees nothing
    // until that guard ends.
    HeavyBarrier();
    auto& t = Slots();
    std::lock_guard lock(t.m);
    for (const ReaderSlot* slot : t.inUse)
        if (slot->active.load(std::memory_order_acquire) != 0) return false;
    return true;
}

// The logger whose writers' lock this thread holds: a line logged meanwhile
// (by an output being created or destroyed) must not take it again.
thread_local const Logger* writingLogger = nullptr;

}  // namespace

Logger::ReadGuard::ReadGuard(const Logger& logger) : logger_(logger) {
    ReaderSlot& slot = MySlot();
    // Only the outermost guard sets the mark; nested ones, from outputs that log, just count.
    if (slot.depth++ == 0) {
        slot.active.store(1, std::memory_order_relaxed);
        LightBarrier();
    }
}

// Holds the writers' lock and records its logger in writingLogger for this thread. The previous
// value is put back at the end, so holding the locks of two loggers in nested scopes works.
class Logger::WriterLock {
public:
    explicit WriterLock(const Logger& logger)
        : lock_(logger.writeMutex_), previous_(std::exchange(writingLogger, &logger)) {}
    WriterLock(const Logger& logger, std::try_to_lock_t)
        : lock_(logger.writeMutex_, std::try_to_lock), previous_(writingLogger) {
        // Marked only when the lock was obtained; after a failed try the destructor writes back
        // the value that is already there.
        if (lock_.owns_lock()) writingLogger = &logger;
    }
    // Runs before lock_ is released, so the mark never outlasts the ownership.
    ~WriterLock() { writingLogger = previous_; }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool Owns() const { return lock_.owns_lock(); }

private:
    // Declared before previous_ on purpose of order: members initialize in this sequence, so the
    // mark is set only once the lock is held.
    std::unique_lock<std::mutex> lock_;
    const Logger* previous_;
};

Logger::ReadGuard::~ReadGuard() {
    ReaderSlot& slot = MySlot();
    if (--slot.depth != 0) return;
    // The release pairs with the acquire in NoReaders: a writer that sees 0 also knows that this
    // thread's reads of the snapshot are done.
    slot.active.store(0, std::memory_order_release);
    if (logger_.retiredCount_.load(std::memory_order_relaxed) == 0) return;
    // The last reader out frees what was retired meanwhile, unless a writer
    // is busy (it frees them itself, or a later reader does).
    if (writingLogger == &logger_) return;
    WriterLock lock(logger_, std::try_to_lock);
    if (lock.Owns()) logger_.FreeRetired();
}

// Needs the writers' lock. Clearing may destroy outputs, and an output that logs meanwhile is kept
// from coming back here by writingLogger.
void Logger::FreeRetired() const {
    if (retired_.empty() || !NoReaders()) return;
    retired_.clear();
    retiredCount_.store(0);
}

std::size_t Logger::RetiredSnapshotCount() const { return retiredCount_.load(); }

void Logger::Publish(std::vector<std::shared_ptr<const OutputConfiguration>> entries,
                     const OutputConfiguration* defaultConfig) {
    auto snap = std::make_unique<Snapshot>();
    snap->entries = std::move(entries);
    snap->defaultConfig = defaultConfig;
    // Readers must find the new snapshot before the old one is retired. The generation moves after
    // this store, so a mask stamped with the new generation was computed from the new list.
    snapshot_.store(snap.get());
    FilterGenerationMoved();
    if (current_) {
        retired_.push_back(std::move(current_));
        retiredCount_.store(retired_.size());
    }
    // snapshot_ is a bare pointer for readers; ownership is here, and passes to retired_ on the
    // next Publish.
    current_ = std::move(snap);
    FreeRetired();
}

// A type filter that changes after loading needs this call, or the cached masks keep refusing by
// the old filter.
void NotifyTypeFilterChanged() { Logger::FilterGenerationMoved(); }

void Logger::FilterGenerationMoved() {
    std::uint32_t current = filterGeneration_.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        // Zero is skipped on wrap: after 4294967295 comes 1, so a stamp of 0 never matches a
        // generation that has moved.
        next = current + 1 == 0 ? 1 : current + 1;
    } while (
        !filterGeneration_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

bool Logger::RefreshAccepts(Severity severity) const {
    ReadGuard guard(*this);
    // The generation first: a change after this load stamps the result stale.
    const std::uint32_t generation = filterGeneration_.load(std::memory_order_acquire);
    const Snapshot* snap = snapshot_.load();
    Severity any = Severity::None;
    // The union of all filters: a severity outside it is refused by every entry, while one inside
    // it still needs Decide.
    for (const auto& e : snap->entries) any |= e->config->TypeFilter();
    // Generation in the upper 32 bits, mask in the lower. One 64-bit store keeps them together, so
    // a reader never pairs a mask with the wrong generation.
    accepts_.store((static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(any),
                   std::memory_order_release);
    return Passes(severity, any);
}

// Builds the entry for a configuration without changing the logger. Returns nullptr, with a
// notice, when the configuration is already in the list or its output cannot be created.
std::shared_ptr<const OutputConfiguration> Logger::ProcessConfig(
    const std::shared_ptr<ILoggerOutputConfig>& config,
    const std::vector<std::shared_ptr<const OutputConfiguration>>& list, std::vector<Notice>& notices) {
    for (const auto& e : list) {
        if (e->config.get() == config.get()) {
            notices.push_back({Severity::Warning, "You are trying to load already loaded config."});
            return nullptr;
        }
    }
    auto entry = std::make_shared<OutputConfiguration>();
    entry->config = config;
    entry->disableBuiltInOutput = config->DisableBuiltInOutput();

    const OutputProviderType kind = config->GetOutputProviderType();
    // Configurations with the same output type share one output object, taken from the first entry
    // that has it.
    for (const auto& e : list) {
        if (e->output && e->config->GetOutputProviderType() == kind) {
            entry->output = e->output;
            break;
        }
    }
    if (!entry->output) {
        std::string why;
        // An exception and a null result end in the same notice; just the exception adds a reason
        // in brackets.
        try {
            entry->output = kind.Create();
        } catch (const std::exception& ex) {
            why = std::string(" (") + ex.what() + ")";
        }
        if (!entry->output) {
            notices.push_back({Severity::Error, "Output config '" + config->ConfigTypeName() +
                                                    "' is not loaded: output type '" + kind.name +
                                                    "' cannot be created" + why + "."});
            return nullptr;
        }
    }

    if (const auto* rules = config->Categories()) {
        // A copy, so Decide works on the rules as they were at loading.
        entry->sortedCategories = *rules;
        // Most segments first, as Decide stops at the first match: "Ns.Sub.Type" is tried before
        // "Ns.Sub" and that before "Ns". The stable sort keeps equal names in their given order,
        // which makes the first of them win below.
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
                // Each repeated name is listed once: three rules for "Ns" leave one rule and one
                // line in the notice.
                duplicates.push_back(rule.category);
            }
        }
        if (!duplicates.empty()) {
            std::string text = "Output config '" + config->ConfigTypeName() + "' contains duplicate categories:\n";
            for (const auto& d : duplicates) text += d + "\n";
            text +=
                "First found category will be used and duplicates will be removed. Remove duplicates from config to "
                "get rid of this warning.";
            notices.push_back({Severity::Warning, std::move(text)});
        }
        entry->sortedCategories = std::move(unique);
    }
    return entry;
}

const OutputConfiguration* Logger::FindDefault(
    const std::vector<std::shared_ptr<const OutputConfiguration>>& entries) const {
    // The first entry that turns off the built-in output is the default; with none, it is the
    // built-in entry itself.
    for (const auto& e : entries)
        if (e->disableBuiltInOutput) return e.get();
    return builtIn_.get();
}

void Logger::Report(const Snapshot& before, std::vector<Notice>& notices) {
    for (auto& n : notices) {
        // Errors also go to standard error, so they show even when no output accepts them.
        if (n.severity == Severity::Error) std::fprintf(stderr, "[Logger] %s\n", n.text.c_str());
        DispatchTo(before, MessageSource::For(n.text), n.severity);
    }
}

// Walks the snapshot it is given and not the current one; the caller's ReadGuard has to keep that
// snapshot alive.
void Logger::DispatchTo(const Snapshot& snap, const MessageSource& message, Severity severity) {
    for (const auto& entry : snap.entries) {
        const CategoryList* categories = nullptr;
        bool derived = true;  // the logger's own lines have no categories
        if (!Decide(entry.get(), DefaultPriority, severity, categories, derived, nullptr)) continue;
        MessageBuffer buffer;
        message.AppendTo(buffer.Text());
        entry->output->Log(buffer.Text(), DefaultPriority, severity);
    }
}

bool Logger::AddConfig(std::shared_ptr<ILoggerOutputConfig> config) {
    if (!config) return false;
    std::vector<Notice> notices;
    bool added = false;
    // The notices go to the outputs as they were before the change, after the
    // writers' lock is released (an output may register configurations); the
    // guard keeps that list alive until then.
    ReadGuard guard(*this);
    const Snapshot* before = nullptr;
    {
        WriterLock lock(*this);
        const Snapshot* current = snapshot_.load();
        before = current;
        auto entry = ProcessConfig(config, current->entries, notices);
        if (entry) {
            auto entries = current->entries;
            // The built-in entry leaves the list as soon as one configuration turns it off;
            // builtIn_ itself keeps it for a later return.
            if (entry->disableBuiltInOutput)
                entries.erase(std::remove(entries.begin(), entries.end(), builtIn_), entries.end());
            entries.push_back(entry);
            // Found before entries is moved away. The pointer leads to the shared entry and not
            // into the vector, so it survives the move.
            const OutputConfiguration* def = FindDefault(entries);
            Publish(std::move(entries), def);
            added = true;
        }
    }
    // The lock is released by now, and before is still valid because guard began ahead of the
    // Publish that retired it.
    Report(*before, notices);
    return added;
}

void Logger::RemoveConfig(const ILoggerOutputConfig* config) {
    WriterLock lock(*this);
    const Snapshot* current = snapshot_.load();
    auto entries = current->entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->config.get() == config; });
    // A configuration that is not loaded changes nothing and publishes nothing.
    if (it == entries.end()) return;
    // Read before the erase, which invalidates the iterator.
    const bool disabledBuiltIn = (*it)->disableBuiltInOutput;
    entries.erase(it);
    // The built-in entry returns only when the last configuration that turned it off is gone. With
    // two of them, removing one leaves it out.
    if (disabledBuiltIn &&
        std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e->disableBuiltInOutput; }))
        entries.push_back(builtIn_);
    const OutputConfiguration* def = FindDefault(entries);
    Publish(std::move(entries), def);
}

// Checks the type filter, then the category rules; a line that no rule matches is shown. The first
// match is final, even when it refuses: with "Ns.Sub" at minimum 2 and "Ns" at 0, a priority 1
// line from Ns.Sub.Type.Run is dropped by "Ns.Sub" and "Ns" is not asked.
bool Logger::Decide(const OutputConfiguration* entry, std::uint32_t priority, Severity severity,
                    const CategoryList*& categories, bool& derived, const char* function) const {
    if (!entry) return true;
    if (!Passes(severity, entry->config->TypeFilter())) return false;
    if (entry->sortedCategories.empty()) return true;
    if (!categories) {
        if (!AutogenerateCategories()) return true;
        // Both variables belong to the caller, so one line looks up its categories at most once
        // for all entries, even when the lookup gives nullptr.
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
    ReadGuard guard(*this);
    const Snapshot* snap = snapshot_.load();
    return Decide(snap->defaultConfig, priority, severity, categories, derived, function);
}

bool Logger::CanDisplayLog(const ILoggerOutputConfig* outputConfig, std::uint32_t priority, Severity severity,
                           const CategoryList*& categories, const char* function) const {
    bool derived = false;
    ReadGuard guard(*this);
    const Snapshot* snap = snapshot_.load();
    // The pointer is only compared, never followed, and one that is not in the list gives true.
    for (const auto& e : snap->entries)
        if (e->config.get() == outputConfig) return Decide(e.get(), priority, severity, categories, derived, function);
    return true;
}

void Logger::Dispatch(const MessageSource& message, std::uint32_t priority, Severity severity,
                      const LogContext* context, bool withContext, const char* function,
                      const CategoryList* categories) {
    // Categories given by the caller count as derived and are not replaced.
    bool derived = categories != nullptr;
    ReadGuard guard(*this);
    for (std::size_t i = 0;; ++i) {
        // Loaded anew at each step, so an entry that an output appends while writing this line can
        // still be reached. The guard keeps each snapshot seen here alive.
        const Snapshot* snap = snapshot_.load();
        if (i >= snap->entries.size()) break;
        const OutputConfiguration* entry = snap->entries[i].get();
        if (!Decide(entry, priority, severity, categories, derived, function)) continue;
        MessageBuffer buffer;
        std::string& text = buffer.Text();
        try {
            // Runs once for each entry that accepts the line, so a message that every entry
            // refuses is never built.
            message.AppendTo(text);
        } catch (const FormatException& e) {
            // A bad format does not lose the line: what was built so far is written with the error
            // after it.
            text += " [format error: ";
            text += e.what();
            text += "]";
        }
        if (auto rewrite = textRewrite_.load(std::memory_order_acquire)) rewrite(text);
        if (withContext)
            entry->output->Log(text, priority, severity, context);
        else
            entry->output->Log(text, priority, severity);
    }
}

std::vector<std::shared_ptr<const OutputConfiguration>> Logger::OutputConfigurations() const {
    ReadGuard guard(*this);
    // Returns a copy whose shared pointers keep the entries alive after the guard ends.
    return snapshot_.load()->entries;
}

std::shared_ptr<const OutputConfiguration> Logger::DefaultOutputConfiguration() const {
    ReadGuard guard(*this);
    const Snapshot* snap = snapshot_.load();
    for (const auto& e : snap->entries)
        if (e.get() == snap->defaultConfig) return e;
    // Covers a built-in default that is not in the list; a null default falls through to nullptr.
    if (snap->defaultConfig == builtIn_.get()) return builtIn_;
    return nullptr;
}

}  // namespace velmora::logging
