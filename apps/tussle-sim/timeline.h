#pragma once
// The simulator's record of what happened, stamped with simulated time.
#include <cstdio>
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
    void Add(double time, std::string source, std::string text) {
        entries_.push_back({time, std::move(source), std::move(text)});
    }
    const std::vector<Entry>& Entries() const { return entries_; }
    std::size_t Count(const std::string& source) const {
        std::size_t n = 0;
        for (const auto& e : entries_) n += e.source == source;
        return n;
    }
    void Print(std::FILE* out) const {
        for (const auto& e : entries_)
            std::fprintf(out, "%9.3fs  %-8s %s\n", e.time, e.source.c_str(), e.text.c_str());
    }

private:
    std::vector<Entry> entries_;
};

// Progress on the terminal: a redrawn bar on a TTY, a line every tenth otherwise.
class Progress {
public:
    Progress(double total, bool enabled);
    void Update(double done);
    void Finish();

private:
    double total_;
    bool enabled_;
    bool tty_;
    int lastShown_ = -1;
};

}  // namespace tussle_sim
