/*
 * Plays a population of sessions as child processes, a bounded number at a time, and folds their
 * JSON summaries into one population summary. PlayPopulation does the work: it starts children
 * through Fork or Spawn, waits for whichever ends next, reads the result file it left in a work
 * directory and aggregates at the end. RunPopulation adds printed output and an exit code, while
 * RunMerge joins summaries written earlier and plays nothing. Parent and child exchange no data in
 * memory once a child is started: arguments go in on its command line, and results come back
 * through a file and the wait status.
 */
#include "population.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "compare.h"
#include "summary.h"
#include "timeline.h"

extern char** environ;

namespace tussle_sim {

namespace fs = std::filesystem;

namespace {

bool ReadJson(const fs::path& path, Json& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read '" + path.string() + "'";
        return false;
    }
    // Exceptions are off for this parse, so a syntax error yields a discarded value, which the
    // next test turns into an error text.
    out = Json::parse(in, nullptr, false);
    if (out.is_discarded()) {
        error = "'" + path.string() + "' is not JSON";
        return false;
    }
    return true;
}

// The executable of this process, for the child sessions.
std::string SelfPath(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the name the program was called by has to do.
    return ec ? std::string(argv0) : self.string();
}

// A started session. PlayPopulation keeps it in `running` until its process ends, then moves it
// with its wait status to `ended`.
struct Child {
    pid_t pid = 0;
    int slot = 0;  // which of the `jobs` places it runs in
    int player = 0;
    fs::path json, log;
};

// Threads of this process (a fork copies only the calling one).
int ThreadCount() {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    // An unreadable directory gives -1, which is not 1, so the caller then chooses Spawn over
    // Fork.
    return ec ? -1 : n;
}

// The processors this process may run on.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // An empty list on failure leads to unpinned sessions, because the caller pins only when it
    // has more than one processor to share out.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// A session in a fork of this process: its output goes to `log`, its exit
// code is the session's. The program's libraries are loaded and relocated
// once, in the parent, instead of once per session. With a `cpu` (>= 0) the
// session and its threads stay on that processor.
pid_t Fork(const std::string& exe, const std::vector<std::string>& args, const fs::path& log,
           const SessionMain& session, int cpu) {
    // Text still in the stdio buffers would be copied by the fork and written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The parent leaves here with the child's pid, or -1 when the fork failed. Everything below
    // runs in the child.
    if (pid != 0) return pid;
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);  // best effort: unpinned when refused
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the log cannot be opened, the session goes on and writes to the output it inherited from
    // the parent.
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // `all` owns the characters that argv points to. It must be complete before the pointers are
    // taken, since adding strings could move them.
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // The closing null pointer that C programs expect; argc is all.size() and does not count it.
    argv.push_back(nullptr);
    // Stays 1 when the session throws, so the parent sees a failed exit status.
    int rc = 1;
    try {
        rc = session(static_cast<int>(all.size()), argv.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tussle-sim: the session failed: %s\n", e.what());
    }
    std::fflush(nullptr);
    // The child must end here. Returning would put it into its own copy of the parent's loop,
    // where it would start sessions itself.
    std::exit(rc);
}

// Starts the program anew instead of forking into `session`; there is no pinning on this path. The
// child opens the log as descriptor 1 before 2 is made a copy of it, so the order of the two file
// actions matters. Returns -1 on failure, which the caller catches together with a failed fork.
pid_t Spawn(const std::string& exe, const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// An empty file name skips that output. The first failure ends the function, so no report is
// written after the JSON file failed.
bool WriteOutputs(const Json& population, const std::string& jsonFile, const std::string& reportFile) {
    std::string error;
    if (!jsonFile.empty() && !WriteText(jsonFile, DumpJson(population), error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return false;
    }
    if (!reportFile.empty() && !WriteText(reportFile, PopulationReport(population), error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Works in rounds: fill the free places, read the sessions that ended in the round before, then
// block until one more child ends. `error` is set only when the data directory cannot be used;
// sessions that fail are listed in `failures`, and the rest still form a population.
PopulationRun PlayPopulation(const Options& opt, const char* argv0, SessionMain session) {
    PopulationRun run;
    // The K-th share: players K-1, K-1+N, K-1+2N, ... of the population.
    std::vector<int> players;
    // Example: share 2 of 3 with 8 players starts at 1 and steps by 3, giving players 1, 4 and 7.
    for (int p = opt.shardIndex - 1; p < opt.players; p += opt.shardCount) players.push_back(p);
    const bool keepData = !opt.dataDir.empty();
    // Throwaway devices live in memory when the system has a memory file
    // system: their preferences' commits then cost no disk flushes, which
    // all sessions would share.
    std::error_code shm;
    const fs::path scratch = fs::is_directory("/dev/shm", shm) && ::access("/dev/shm", W_OK) == 0
                                 ? fs::path("/dev/shm")
                                 : fs::temp_directory_path();
    // Every population of this process (the arms of a comparison) has its own.
    static int populations = 0;
    // The first population gets no suffix and raises the counter to 1; the second finds 1, raises
    // it to 2 and appends "-2".
    const std::string name = "tussle-sim-population-" + std::to_string(::getpid()) +
                             (populations++ ? "-" + std::to_string(populations) : std::string());
    const fs::path root = keepData ? opt.dataDir : scratch / name;
    if (std::string error; !CheckWritableDirectory(root, error)) {
        run.error = error;
        return run;
    }
    // The pid keeps result files apart when several processes use the same data directory.
    const fs::path work = root / ("run-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(work, ec);
    const std::string exe = SelfPath(argv0);
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    const int jobs = opt.jobs > 0 ? opt.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A fork copies only the calling thread, so a lock held by another thread would stay locked in
    // the child. An empty `session` also means Spawn, as there is nothing to call.
    const bool fork = session && ThreadCount() == 1;
    // One processor per place: a session's main thread and its HTTP and
    // backend threads hand work to each other some hundred times a session,
    // and on one processor those hand-overs find each other at once, with
    // warm caches, instead of waiting to be scheduled on another processor
    // that the other sessions keep busy.
    const std::vector<int> cpus = opt.pinSessions ? AllowedCpus() : std::vector<int>();

    Json sessions = Json::array();
    // Keyed by player, so the summary lists sessions in player order and not in the order they
    // happened to finish.
    std::map<int, Json> results;
    std::vector<std::string> failures;
    Json failedSessions = Json::array();
    std::vector<Child> running;
    std::vector<std::pair<Child, int>> ended;  // with their wait status
    // `next` indexes the first player not yet started; `done` counts sessions fully dealt with,
    // including those that could not start.
    std::size_t next = 0, done = 0;
    Progress progress(static_cast<double>(players.size()), opt.progress, "sessions");
    const auto wallStart = std::chrono::steady_clock::now();
    while (done < players.size()) {
        while (running.size() < static_cast<std::size_t>(jobs) && next < players.size()) {
            const int player = players[next++];
            Child c;
            c.player = player;
            c.json = work / ("player-" + std::to_string(player) + ".json");
            c.log = work / ("player-" + std::to_string(player) + ".log");
            std::vector<std::string> args = opt.passOn;
            // The seed depends on the player and not on the share, so a player gets the same seed
            // however the population is split. Example: base seed 100 gives player 7 the seed 107.
            const std::uint32_t seed = opt.seed + static_cast<std::uint32_t>(player);
            for (const std::string& a :
                 {std::string("--seed"), std::to_string(seed), std::string("--player-index"), std::to_string(player),
                  std::string("--data-dir"), (root / ("player-" + std::to_string(player))).string(),
                  std::string("--json"), c.json.string(), std::string("--no-progress"), std::string("--no-timeline")})
                args.push_back(a);
            // `running` is not sorted by place, so each clash raises the candidate by one and
            // scans again from the start. Example: with places 1 and 0 taken, 0 clashes, then 1
            // clashes, and 2 is free. Fewer than `jobs` sessions run here, so the result is below
            // `jobs`.
            for (bool taken = true; taken;) {  // the lowest free place
                taken = false;
                for (const auto& r : running)
                    if (r.slot == c.slot) {
                        taken = true;
                        ++c.slot;
                        break;
                    }
            }
            // More places than processors wrap around: with 8 processors, place 9 gets cpus[1].
            const int cpu = cpus.size() > 1 ? cpus[static_cast<std::size_t>(c.slot) % cpus.size()] : -1;
            c.pid = fork ? Fork(exe, args, c.log, session, cpu) : Spawn(exe, args, c.log);
            // There is no child to wait for, so the player counts as done at once and the place
            // stays free for the next one.
            if (c.pid <= 0) {
                failures.push_back("player " + std::to_string(player) + ": could not start a session");
                failedSessions.push_back({{"player", player},
                                          {"seed", opt.seed + static_cast<std::uint32_t>(player)},
                                          {"outcome", "could not start"},
                                          {"firstError", ""}});
                ++done;
                continue;
            }
            running.push_back(c);
        }
        // Sessions that ended are read once their cores have the next ones.
        for (auto& [child, status] : ended) {
            Json session;
            std::string error;
            const bool exited = WIFEXITED(status);
            // WEXITSTATUS means something only after a normal exit; -1 keeps a killed session from
            // passing as code 0.
            const int code = exited ? WEXITSTATUS(status) : -1;
            // Exit code 0 is not enough: a session whose summary cannot be read is listed as
            // failed too, with the outcome "exited with 0".
            if (code == 0 && ReadJson(child.json, session, error)) {
                // Both entries are dropped before the session is stored, so neither Aggregate nor
                // the written summary sees them.
                session.erase("adEvents");
                session.erase("revenueOverTime");
                results[child.player] = session;
                fs::remove(child.log, ec);
            } else {
                const std::string outcome = exited ? "exited with " + std::to_string(code)
                                                   : "was killed (signal " + std::to_string(WTERMSIG(status)) + ")";
                failures.push_back("player " + std::to_string(child.player) + ": session " + outcome +
                                   " (its output: " + child.log.string() + ")");
                // A failed session still writes its summary, with the first error it met.
                std::string firstError;
                if (ReadJson(child.json, session, error)) firstError = session.value("firstError", "");
                failedSessions.push_back({{"player", child.player},
                                          {"seed", opt.seed + static_cast<std::uint32_t>(child.player)},
                                          {"outcome", outcome},
                                          {"firstError", firstError},
                                          {"log", child.log.string()}});
            }
            fs::remove(child.json, ec);
            ++done;
        }
        ended.clear();
        progress.Update(static_cast<double>(done));
        // With nothing running after the fill loop, no player is left to start and waitpid would
        // have no child to wait for.
        if (running.empty()) break;
        int status = 0;
        // Waits for any child of this process. A pid that is not in `running` matches nothing
        // below and is ignored.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) break;
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->pid != pid) continue;
            // Copy before erase, since erasing invalidates the iterator. The last child is read in
            // one more round, because `done` has not counted it yet.
            ended.emplace_back(*it, status);
            running.erase(it);
            break;
        }
    }
    progress.Finish();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    Json population;
    population["kind"] = "population";
    population["players"] = opt.players;
    population["baseSeed"] = opt.seed;
    population["simulatedSeconds"] = opt.seconds;
    // What must be equal for shards to merge: the options every session repeats.
    std::string configuration;
    for (const auto& a : opt.passOn) configuration += (configuration.empty() ? "" : " ") + a;
    population["configuration"] = configuration;
    population["shard"] = std::to_string(opt.shardIndex) + "/" + std::to_string(opt.shardCount);
    for (auto& [player, session] : results) sessions.push_back(session);
    population["sessions"] = sessions;
    population["aggregate"] = Aggregate(population);
    if (!failures.empty()) {
        population["failedPlayers"] = failures;
        population["failedSessions"] = failedSessions;
    }
    // Without failures, throwaway devices go entirely and a kept data directory loses just this
    // run's work files. After a failure everything stays, since the failure texts name logs in
    // there.
    if (failures.empty() && !keepData)
        fs::remove_all(root, ec);
    else if (failures.empty())
        fs::remove_all(work, ec);
    run.population = std::move(population);
    run.wall = wall;
    run.played = players.size();
    run.jobs = jobs;
    run.failures = std::move(failures);
    return run;
}

// Returns 2 when the population could not be played, 1 when a session failed or an output file
// could not be written, and 0 otherwise. The outputs are written even when sessions failed.
int RunPopulation(const Options& opt, const char* argv0, SessionMain session) {
    PopulationRun run = PlayPopulation(opt, argv0, std::move(session));
    if (!run.error.empty()) {
        std::fprintf(stderr, "tussle-sim: %s\n", run.error.c_str());
        return 2;
    }
    const Json& population = run.population;
    const auto& failures = run.failures;
    const double wall = run.wall;

    std::printf("Population\n");
    std::printf("  shard             %s: %zu of %d players, %d at a time\n",
                population["shard"].get<std::string>().c_str(), run.played, opt.players, run.jobs);
    std::printf("  wall time         %.3f s (%.2f sessions/s)\n", wall, wall > 0 ? run.played / wall : 0.0);
    PrintPopulationSummary(stdout, population);
    for (const auto& f : failures) std::printf("  FAILED            %s\n", f.c_str());
    if (!WriteOutputs(population, opt.jsonFile, opt.reportFile)) return 1;
    std::printf("result: %s\n", failures.empty() ? "OK" : "FAILED");
    return failures.empty() ? 0 : 1;
}

// Returns 2 for bad arguments, unreadable files or summaries that do not merge, and 1 when an
// output cannot be written.
int RunMerge(int argc, char** argv) {
    std::vector<std::string> files;
    std::string jsonFile, reportFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An output option given last has no value, fails this test and is reported as unknown by
        // the next branch.
        if ((a == "--json" || a == "--report") && i + 1 < argc) {
            (a == "--json" ? jsonFile : reportFile) = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "tussle-sim merge: unknown option '%s'\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: tussle-sim merge FILES... [--json FILE] [--report FILE.html]\n");
        return 2;
    }
    std::vector<Json> shards;
    for (const auto& f : files) {
        Json j;
        std::string error;
        if (!ReadJson(f, j, error)) {
            std::fprintf(stderr, "tussle-sim merge: %s\n", error.c_str());
            return 2;
        }
        shards.push_back(std::move(j));
    }
    // The first summary decides for the whole list whether this is a comparison or a population.
    if (IsCompareSummary(shards.front())) return MergeCompare(shards, jsonFile, reportFile);
    Json merged;
    std::string error;
    if (!MergeShards(shards, merged, error)) {
        std::fprintf(stderr, "tussle-sim merge: %s\n", error.c_str());
        return 2;
    }
    std::printf("Population (merged from %zu summaries)\n", files.size());
    PrintPopulationSummary(stdout, merged);
    // Missing players are reported but do not change the result, so the shares present can be
    // merged before the others.
    if (merged.contains("missingPlayers"))
        std::printf("  missing           %d player(s) not in any summary\n", merged["missingPlayers"].get<int>());
    if (!WriteOutputs(merged, jsonFile, reportFile)) return 1;
    std::printf("result: OK\n");
    return 0;
}

}  // namespace tussle_sim
