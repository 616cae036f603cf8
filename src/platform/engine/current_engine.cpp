// The process's current engine (Engine::Instance) and the life-cycle helpers
// of implementations.
#include <velmora/platform/engine/engine.h>

#include <algorithm>
#include <atomic>

namespace velmora::platform::engine {

namespace {
std::atomic<Engine*> g_instance{nullptr};
}  // namespace

Engine::~Engine() { ReleaseCurrent(); }

Engine* Engine::Instance() { return g_instance.load(std::memory_order_acquire); }

void Engine::MakeCurrent() {
    // Exchanging twice could make previous_ point at this engine itself.
    if (current_) return;
    current_ = true;
    previous_ = g_instance.exchange(this);
}

void Engine::ReleaseCurrent() {
    if (!current_) return;
    current_ = false;
    Engine* self = this;
    // Gives the place back only while this engine still holds it; if a newer one took over, the
    // exchange fails and leaves that one in place. It needs a local because a failed exchange
    // overwrites self.
    g_instance.compare_exchange_strong(self, previous_);
}

void Engine::Unparent(SceneObject& o) {
    if (Transform* p = o.transform_.parent_) {
        std::erase(p->children_, &o.transform_);
        o.transform_.parent_ = nullptr;
    }
}

void Engine::EraseDestroyedComponents(SceneObject& o) {
    std::erase_if(o.components_, [](const auto& c) { return c->destroyed_; });
}

}  // namespace velmora::platform::engine
