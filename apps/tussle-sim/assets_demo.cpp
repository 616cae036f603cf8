#include "assets_demo.h"

#include <cstdio>

#include <velmora/assets/assets_service.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/registry/core.h>

namespace tussle_sim {

using velmora::assets::IAssetsService;
using velmora::assets::TextureRequest;

struct AssetsDemo::State {
    velmora::platform::engine::Engine& engine;
    Timeline& timeline;
    bool showProgress;
    std::shared_ptr<TextureRequest> request;
    // -1 means no percent was noted yet, so a first report of 0% still differs from it.
    int lastPercent = -1;
};

AssetsDemo::AssetsDemo(velmora::platform::engine::Engine& engine, Timeline& timeline, bool showProgress)
    : state_(std::make_shared<State>(State{engine, timeline, showProgress, nullptr})) {}

AssetsDemo::~AssetsDemo() = default;

void AssetsDemo::Start() {
    auto assets = velmora::registry::Core::GetService<IAssetsService>();
    if (!assets) {
        state_->timeline.Add(state_->engine.Time().time, "assets", "no assets service in this build");
        return;
    }
    auto& s = *state_;
    const double now = s.engine.Time().time;
    const bool cached = assets->IsResourceUpToDate("logo");
    s.timeline.Add(
        now, "assets",
        cached ? "texture \"logo\" is up to date in the cache" : "texture \"logo\" is not cached: downloading it");
    std::weak_ptr<State> weak = state_;
    s.request = assets->LoadTexture(
        "logo",
        [weak](TextureRequest& r) {
            auto st = weak.lock();
            if (!st) return;
            if (st->showProgress && st->lastPercent >= 0) std::fprintf(stderr, "\n");
            const auto& t = r.LoadedTexture;
            st->timeline.Add(st->engine.Time().time, "assets",
                             r.IsSuccessful() ? "texture \"logo\" loaded (" + std::to_string(t ? t->Width() : 0) + "x" +
                                                    std::to_string(t ? t->Height() : 0) + ")"
                                              : "texture \"logo\" FAILED: " + r.Error() + " (status " +
                                                    std::to_string(r.StatusCode()) + ")");
        },
        [weak](TextureRequest& r) {
            auto st = weak.lock();
            if (!st || r.State() != velmora::assets::AssetRequestState::Downloading) return;
            const int percent = static_cast<int>(r.Progress() * 100);
            if (percent == st->lastPercent) return;
            st->lastPercent = percent;
            st->timeline.Add(st->engine.Time().time, "assets",
                             "downloading \"logo\": " + std::to_string(percent) + "%");
            if (st->showProgress) std::fprintf(stderr, "\rdownloading \"logo\": %3d%%", percent);
        });
}

// False before Start() and when no service was found, as the request is then null.
bool AssetsDemo::Pending() const { return state_->request && !state_->request->IsDone(); }

}  // namespace tussle_sim
