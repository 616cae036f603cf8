#pragma once
// Identity of the engine's main thread and the queue of callbacks that other
// threads post to it. Posting is a wait-free O(1) push (one atomic exchange,
// then the link); the dispatcher takes the whole queue with one atomic
// exchange and runs it in posting order, waiting only for a poster that is
// between its exchange and its link.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

class MainThreadQueue {
public:
    using Callback = std::function<void()>;

    // Identifies one posted callback so it can be withdrawn before it runs.
    class Ticket {
    public:
        Ticket() = default;
        bool IsValid() const { return state_ != nullptr; }

    private:
        friend class MainThreadQueue;
        explicit Ticket(std::shared_ptr<std::atomic<int>> s) : state_(std::move(s)) {}
        std::shared_ptr<std::atomic<int>> state_;
    };

    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;
    ~MainThreadQueue();

    // Any thread.
    void Post(Callback callback);
    Ticket PostWithTicket(Callback callback);
    // True when the callback was still waiting and will now never run.
    bool Withdraw(const Ticket& ticket);

    // Main thread. Runs everything posted before the call, in posting order.
    // A callback posted meanwhile waits for the next dispatch. An exception
    // from a callback ends the dispatch and reaches the caller; the rest of
    // that batch is dropped (it was already taken). Returns the number run.
    std::size_t Dispatch();
    // Drops everything posted so far without running it (tests only).
    void DiscardForTests() { FreeChain(head_.exchange(nullptr, std::memory_order_acquire)); }

    bool IsEmpty() const { return head_.load(std::memory_order_acquire) == nullptr; }

private:
    struct Slab;
    struct SlabCursor;
    class Releaser;
    static SlabCursor& Cursor() noexcept;
    struct Node {
        Callback callback;
        std::shared_ptr<std::atomic<int>> state;  // 0 waiting, 1 taken, 2 withdrawn
        std::atomic<Node*> next = nullptr;        // Pending() until its poster has linked it
        Slab* slab = nullptr;                     // the block it lives in; nullptr: allocated on its own
    };
    // Nodes come from blocks that each posting thread takes whole, so a post
    // allocates once every block instead of every time.
    static Node* NewNode(Callback callback, std::shared_ptr<std::atomic<int>> state);
    void Push(Node* node);
    static Node* Pending() noexcept;
    // The node after `node`, waiting for its poster to link it.
    static Node* NextOf(const Node* node) noexcept;
    static void FreeChain(Node* node);
    std::atomic<Node*> head_{nullptr};
};

namespace main_thread {
// Small positive id of the calling thread, unique in the process (never 0).
std::int32_t CurrentThreadId();
// Records the calling thread as the main thread.
void SetCurrentAsMain();
// 0 until SetCurrentAsMain has run.
std::int32_t MainId();
bool IsMainThread();
// The process-wide main-thread queue.
MainThreadQueue& Queue();
// Runs the callback now on the main thread, otherwise posts it.
void RunOrPost(MainThreadQueue::Callback callback);
}  // namespace main_thread

}  // namespace velmora
