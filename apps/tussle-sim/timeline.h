#pragma once
// The simulator's record of what happened, stamped with simulated time.
#include <cstdio>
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
    // Any thread (log lines may come from workers).
    void Add(double time, std::string source, std::string text) {
        std::lock_guard lock(m_);
        entries_.push_back({time, std::move(source), std::move(text)});
    }
    void Print(std::FILE* out) const {
        std::lock_guard lock(m_);
        for (const auto& e : entries_)
            std::fprintf(out, "%9.3fs  %-8s %s\n", e.time, e.source.c_str(), e.text.c_str());
    }

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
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
