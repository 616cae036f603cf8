#pragma once
// The simulator's use of the assets service: once the registry is up, the
// configured texture "logo" of the "CoreAssets" node is loaded, downloaded
// from the backend with a progress line when the cache does not hold it yet.
#include <memory>

#include "timeline.h"

namespace velmora::platform::engine {
class Engine;
}

namespace tussle_sim {

class AssetsDemo {
public:
    AssetsDemo(velmora::platform::engine::Engine& engine, Timeline& timeline, bool showProgress);
    ~AssetsDemo();
    // Starts the load (registry initialized).
    void Start();
    // A download runs on a real thread: the frame loop waits for it.
    bool Pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tussle_sim
