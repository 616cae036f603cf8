/*
 * Hides the children and shows them again in batches, with a wait of `delay` before each batch.
 * Start fills childs with weak references and Reveal drains it, so children destroyed meanwhile
 * are dropped without being shown.
 */
#include <velmora/game/dealyed_activation.h>

#include <climits>
#include <cmath>

#include <velmora/platform/engine/engine.h>

namespace velmora::game {

void DealyedActivation::Start() {
    childs.clear();
    for (auto* child : GetTransform().Children()) {
        childs.push_back(child->GetSceneObject().WeakSelf());
        child->GetSceneObject().SetActive(false);
    }
    routine_ = StartRoutine(Reveal());
}

bool DealyedActivation::IsRevealing() const { return routine_ != 0 && GetEngine().IsRoutineRunning(routine_); }

Routine DealyedActivation::Reveal() {
    // Children per step: the delay in first-frame durations, times 200.
    const double frames = static_cast<double>(delay) / static_cast<double>(GetEngine().Time().deltaTime);
    long long count = 0;
    // With a frame duration of 0, a positive delay gives infinity and the largest batch, while a
    // zero delay gives NaN and ends up as a batch of 1.
    if (std::isfinite(frames))
        count = std::llround(frames) * 200;
    else if (frames > 0)
        count = INT_MAX;
    if (count <= 0) count = 1;
    if (count > INT_MAX) count = INT_MAX;

    while (!childs.empty()) {
        co_await WaitForSeconds(delay);
        auto& random = GetEngine().GetRandom();
        for (long long i = 0; i < count && !childs.empty(); ++i) {
            const int pick = random.Range(0, static_cast<int>(childs.size()));
            if (auto child = childs[static_cast<std::size_t>(pick)].lock(); child && !child->IsDestroyed())
                child->SetActive(true);
            childs.erase(childs.begin() + pick);
            // The seed is the position in the batch, so each batch repeats the same seeds.
            random.InitState(static_cast<std::int32_t>(i));
        }
    }
}

}  // namespace velmora::game
