#pragma once
// One background thread that runs posted jobs one at a time, in posting
// order. The thread starts with the first job. A job that throws is dropped
// and the worker goes on with the next one.
//
// Stop() drops the jobs still waiting and joins the thread (unless called
// from a job, which lets the thread end by itself); later posts are ignored.
// The destructor stops.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class SerialWorker {
public:
    using Job = std::function<void()>;

    // `name` names the thread for the system (cut to 15 bytes); may be empty.
    explicit SerialWorker(std::string name = {});
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Any thread. False (and the job is dropped) once stopped.
    bool Post(Job job);
    // Blocks until nothing waits or runs, or the worker stops. Not from a job.
    void WaitIdle();
    void Stop();
    // True on the worker's own thread.
    bool IsWorkerThread() const;

private:
    void Run();

    std::string name_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace velmora
