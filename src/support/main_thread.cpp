#include "support/main_thread.h"
#include "support/main_thread_testing.h"

namespace velmora {

MainThreadQueue::~MainThreadQueue() { FreeChain(head_.exchange(nullptr)); }

void MainThreadQueue::Push(Node* node) {
    node->next = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void MainThreadQueue::Post(Callback callback) {
    if (!callback) return;
    Push(new Node{std::move(callback), nullptr, nullptr});
}

MainThreadQueue::Ticket MainThreadQueue::PostWithTicket(Callback callback) {
    if (!callback) return {};
    auto state = std::make_shared<std::atomic<int>>(0);
    Push(new Node{std::move(callback), state, nullptr});
    return Ticket(std::move(state));
}

bool MainThreadQueue::Withdraw(const Ticket& ticket) {
    if (!ticket.state_) return false;
    int expected = 0;
    return ticket.state_->compare_exchange_strong(expected, 2, std::memory_order_acq_rel);
}

void MainThreadQueue::FreeChain(Node* node) {
    while (node) {
        Node* next = node->next;
        delete node;
        node = next;
    }
}

std::size_t MainThreadQueue::Dispatch() {
    Node* taken = head_.exchange(nullptr, std::memory_order_acquire);
    // The stack holds the newest first; reverse it into posting order.
    Node* ordered = nullptr;
    while (taken) {
        Node* next = taken->next;
        taken->next = ordered;
        ordered = taken;
        taken = next;
    }
    std::size_t ran = 0;
    while (ordered) {
        Node* node = ordered;
        ordered = node->next;
        bool run = true;
        if (node->state) {
            int expected = 0;
            run = node->state->compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
        }
        if (run) {
            try {
                node->callback();
            } catch (...) {
                delete node;
                FreeChain(ordered);
                throw;
            }
            ++ran;
        }
        delete node;
    }
    return ran;
}

namespace main_thread {
namespace {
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
