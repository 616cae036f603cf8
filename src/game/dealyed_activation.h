#pragma once
// Hides the object's children at start and reveals them after `delay`
// seconds, in random order, re-seeding the engine's shared random generator
// as it goes.
#include <memory>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/routine.h>

namespace velmora::game {

class DealyedActivation : public platform::engine::Behaviour {
public:
    float delay = 0;

    // Children not yet shown.
    std::size_t Remaining() const { return childs.size(); }
    bool IsRevealing() const;

protected:
    void Start() override;

private:
    Routine Reveal();
    std::vector<std::weak_ptr<platform::engine::SceneObject>> childs;
    platform::engine::RoutineHandle routine_ = 0;
};

}  // namespace velmora::game
