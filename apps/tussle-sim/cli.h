#pragma once
// tussle-sim's command line: the options of a session and of a population.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher_routes.h"
#include "session.h"

namespace tussle_sim {

struct Options {
    double seconds = 600;  // --minutes 10
    int fps = 60;
    std::filesystem::path dataDir;
    std::filesystem::path resources;
    bool progress = true;
    bool verbose = false;
    bool startupProfile = false;  // --startup-profile
    bool rewriteSdkLog = false;   // --rewrite-sdk-log
    bool printTimeline = true;
    std::string language = "English";
    std::string remoteSource;           // empty: the backend's /remote-config
    std::filesystem::path remoteTable;  // what the embedded backend serves (--remote)
    std::string remoteMode = "normal";
    double remoteDelay = 5;
    std::uint32_t seed = 1;
    std::filesystem::path playerFile;
    PlayerProfile player;
    std::string backendUrl;  // empty: the embedded backend
    BackendProfile backendProfile;
    std::string jsonFile, reportFile;
    double rssEvery = 0;          // --rss-every: sample resident memory (0: off)
    double httpWaitSeconds = 60;  // --http-wait: wall time the clock may be held for HTTP, in all
    // Populations.
    int players = 0;
    int jobs = 0;  // 0: the number of cores
    int shardIndex = 1, shardCount = 1;
    bool pinSessions = true;  // --no-pin: sessions not held to one processor each
    int playerIndex = -1;     // a child session of a population
    // The arguments a child session repeats (remote table, profiles, length...).
    std::vector<std::string> passOn;
};

void Usage(std::FILE* out);
// -1 to run; else the exit code (0 for --help, 2 for bad input).
int ParseOptions(int argc, char** argv, Options& o);
// Reads and checks a remote table file: a JSON object of strings. False with the reader's message.
bool ReadRemoteTable(const std::filesystem::path& path, std::string& text, std::string& error);
// A directory the run can write into (created when missing); false with a message.
bool CheckWritableDirectory(const std::filesystem::path& dir, std::string& error);

}  // namespace tussle_sim
