#include <velmora/support/main_thread.h>
#include <velmora/support/main_thread_testing.h>

#include <new>
#include <thread>
#include <type_traits>

namespace velmora {

// kNodes nodes; `live` counts those not yet freed plus those not yet handed out.
struct MainThreadQueue::Slab {
    static constexpr int kNodes = 256;
    std::atomic<int> live{kNodes};
    alignas(Node) unsigned char storage[kNodes * sizeof(Node)];
    Node* At(int i) { return reinterpret_cast<Node*>(storage + static_cast<std::size_t>(i) * sizeof(Node)); }
    void Release(int n) noexcept {
        if (live.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
    }
};

// The posting thread's current block. Trivially destructible, so posts made
// late in the thread's exit still find it; a separate thread-local object
// gives the unused part of the block back when the thread ends, after which
// nodes are allocated one by one.
struct MainThreadQueue::SlabCursor {
    Slab* slab;
    int used;
    bool armed;
    bool gone;
};

MainThreadQueue::SlabCursor& MainThreadQueue::Cursor() noexcept {
    static_assert(std::is_trivially_destructible_v<SlabCursor>);
    constinit thread_local SlabCursor cursor{nullptr, 0, false, false};
    return cursor;
}

MainThreadQueue::Node* MainThreadQueue::NewNode(Callback callback, std::shared_ptr<std::atomic<int>> state) {
    SlabCursor& c = Cursor();
    if (c.gone) return new Node{std::move(callback), std::move(state), nullptr, nullptr};
    if (!c.armed) {
        c.armed = true;
        struct Drainer {
            ~Drainer() {
                SlabCursor& cursor = Cursor();
                if (cursor.slab) cursor.slab->Release(Slab::kNodes - cursor.used);
                cursor.slab = nullptr;
                cursor.gone = true;
            }
        };
        thread_local Drainer drainer;
        static_cast<void>(drainer);
    }
    if (!c.slab) {
        c.slab = new Slab;
        c.used = 0;
    }
    Slab* slab = c.slab;
    Node* node = new (slab->At(c.used)) Node{std::move(callback), std::move(state), nullptr, slab};
    if (++c.used == Slab::kNodes) c.slab = nullptr;  // all handed out: the last free deletes it
    return node;
}

MainThreadQueue::~MainThreadQueue() { FreeChain(head_.exchange(nullptr)); }

// Marks a node whose poster has not linked it yet.
MainThreadQueue::Node* MainThreadQueue::Pending() noexcept {
    static Node* const pending = reinterpret_cast<Node*>(alignof(Node));
    return pending;
}

MainThreadQueue::Node* MainThreadQueue::NextOf(const Node* node) noexcept {
    Node* next = node->next.load(std::memory_order_acquire);
    while (next == Pending()) {
        std::this_thread::yield();
        next = node->next.load(std::memory_order_acquire);
    }
    return next;
}

// An exchange never fails, so posting threads racing for the head pass its
// cache line once per post instead of once per failed attempt.
void MainThreadQueue::Push(Node* node) {
    node->next.store(Pending(), std::memory_order_relaxed);
    Node* previous = head_.exchange(node, std::memory_order_acq_rel);
    node->next.store(previous, std::memory_order_release);
}

void MainThreadQueue::Post(Callback callback) {
    if (!callback) return;
    Push(NewNode(std::move(callback), nullptr));
}

MainThreadQueue::Ticket MainThreadQueue::PostWithTicket(Callback callback) {
    if (!callback) return {};
    auto state = std::make_shared<std::atomic<int>>(0);
    Push(NewNode(std::move(callback), state));
    return Ticket(std::move(state));
}

bool MainThreadQueue::Withdraw(const Ticket& ticket) {
    if (!ticket.state_) return false;
    int expected = 0;
    // A withdrawn node stays queued, and counts for IsEmpty, until Dispatch frees it.
    return ticket.state_->compare_exchange_strong(expected, 2, std::memory_order_acq_rel);
}

// Frees nodes in a row, giving each block back once per run of its nodes
// rather than once per node (a thread's posts sit together in its block).
class MainThreadQueue::Releaser {
public:
    Releaser() = default;
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    ~Releaser() { Flush(); }
    void Free(Node* node) noexcept {
        Slab* slab = node->slab;
        if (!slab) {
            delete node;
            return;
        }
        node->~Node();
        if (slab != slab_) {
            Flush();
            slab_ = slab;
        }
        ++count_;
    }
    void Flush() noexcept {
        if (slab_) slab_->Release(count_);
        slab_ = nullptr;
        count_ = 0;
    }

private:
    Slab* slab_ = nullptr;
    int count_ = 0;
};

void MainThreadQueue::FreeChain(Node* node) {
    Releaser releaser;
    while (node) {
        Node* next = NextOf(node);
        releaser.Free(node);
        node = next;
    }
}

std::size_t MainThreadQueue::Dispatch() {
    Node* taken = head_.exchange(nullptr, std::memory_order_acquire);
    // The stack holds the newest first; reverse it into posting order.
    Node* ordered = nullptr;
    while (taken) {
        Node* next = NextOf(taken);
        taken->next.store(ordered, std::memory_order_relaxed);
        ordered = taken;
        taken = next;
    }
    std::size_t ran = 0;
    Releaser releaser;
    while (ordered) {
        Node* node = ordered;
        ordered = node->next.load(std::memory_order_relaxed);
        bool run = true;
        if (node->state) {
            int expected = 0;
            run = node->state->compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
        }
        if (run) {
            try {
                node->callback();
            } catch (...) {
                releaser.Free(node);
                releaser.Flush();
                FreeChain(ordered);
                throw;
            }
            ++ran;
        }
        releaser.Free(node);
    }
    return ran;
}

namespace main_thread {
namespace {
// Ids start at 1 so that the initial 0 in g_mainId matches no thread.
std::atomic<std::int32_t> g_nextId{1};
std::atomic<std::int32_t> g_mainId{0};
}  // namespace

std::int32_t CurrentThreadId() {
    thread_local const std::int32_t id = g_nextId.fetch_add(1, std::memory_order_relaxed);
    return id;
}
void SetCurrentAsMain() { g_mainId.store(CurrentThreadId(), std::memory_order_release); }
std::int32_t MainId() { return g_mainId.load(std::memory_order_acquire); }
bool IsMainThread() { return CurrentThreadId() == MainId(); }
void ResetForTests() { g_mainId.store(0, std::memory_order_release); }
MainThreadQueue& Queue() {
    static MainThreadQueue* queue = new MainThreadQueue();  // outlives every thread that posts
    return *queue;
}
void RunOrPost(MainThreadQueue::Callback callback) {
    if (!callback) return;
    if (IsMainThread())
        callback();
    else
        Queue().Post(std::move(callback));
}
}  // namespace main_thread

}  // namespace velmora
