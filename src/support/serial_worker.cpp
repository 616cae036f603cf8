/*
 * Hands jobs from posting threads to one loop through a deque guarded by m_; wake_ signals work or
 * a stop, idle_ an empty queue or a stop. stopped_ is never reset, so a stopped worker cannot
 * start again.
 */
#include <velmora/support/serial_worker.h>

#include <pthread.h>

#include <algorithm>

namespace velmora {

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {}

SerialWorker::~SerialWorker() { Stop(); }

bool SerialWorker::Post(Job job) {
    if (!job) return false;
    {
        std::lock_guard lock(m_);
        if (stopped_) return false;
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
    return true;
}

void SerialWorker::WaitIdle() {
    std::unique_lock lock(m_);
    // busy_ covers the job already taken off the deque, which would otherwise look idle while it
    // runs.
    idle_.wait(lock, [&] { return stopped_ || (jobs_.empty() && !busy_); });
}

void SerialWorker::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_);
        stopped_ = true;
        jobs_.clear();
        // Moving the thread out under the lock leaves one caller to join it. The join comes after
        // unlocking because Run needs m_ to leave its loop.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread = std::move(thread_);
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread.joinable()) thread.join();
}

bool SerialWorker::IsWorkerThread() const {
    std::lock_guard lock(m_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void SerialWorker::Run() {
    if (!name_.empty()) {
        // Steps back from a cut inside a UTF-8 character: with 14 ASCII bytes and a two-byte
        // character, n goes from 15 to 14.
        std::size_t n = std::min<std::size_t>(name_.size(), 15);
        while (n > 0 && n < name_.size() && (static_cast<unsigned char>(name_[n]) & 0xC0) == 0x80) --n;
        pthread_setname_np(pthread_self(), name_.substr(0, n).c_str());
    }
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
        if (stopped_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        // Destroys the job's captures before the lock is retaken, so a destructor that posts does
        // not deadlock, and before WaitIdle can return.
        job = nullptr;
        lock.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
    // Stopped from a job: nobody joins this thread.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
}

}  // namespace velmora
