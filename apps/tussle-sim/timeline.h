#pragma once
// The simulator's record of what happened, stamped with simulated time.
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tussle_sim {

class Timeline {
public:
    struct Entry {
        double time;
        std::string source;
        std::string text;
    };
    // Entries kept of one source (console lines come in thousands from a
    // hostile backend); the rest are counted.
    static constexpr std::size_t kMaxPerSource = 2000;

    // Any thread (log lines may come from workers).
    void Add(double time, std::string source, std::string text) {
        std::lock_guard lock(m_);
        if (!keep_) return;
        std::size_t& count = perSource_[source];
        if (++count > kMaxPerSource) return;
        entries_.push_back({time, std::move(source), std::move(text)});
    }
    void Print(std::FILE* out) const {
        std::lock_guard lock(m_);
        for (const auto& e : entries_) std::fprintf(out, "%9.3fs  %-8s %s\n", e.time, e.source.c_str(), e.text.c_str());
        for (const auto& [source, count] : perSource_)
            if (count > kMaxPerSource)
                std::fprintf(out, "           %-8s ... and %zu more lines not kept\n", source.c_str(),
                             count - kMaxPerSource);
    }

    // Off: entries are dropped (a run that prints no timeline keeps none,
    // so memory does not grow with the length of the session).
    void Keep(bool keep) {
        std::lock_guard lock(m_);
        keep_ = keep;
    }

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> perSource_;
    bool keep_ = true;
};

// Progress on the terminal: a redrawn bar on a TTY, a line every tenth otherwise.
class Progress {
public:
    // `unit` follows the numbers ("s simulated", "sessions").
    Progress(double total, bool enabled, std::string unit = "s simulated");
    void Update(double done);
    void Finish();

private:
    double total_;
    bool enabled_;
    bool tty_;
    int lastShown_ = -1;
    std::string unit_;
};

}  // namespace tussle_sim
