/*
 * Start-up wiring for components that follow the remote table and the registry's teardown. Tokens
 * go into lists the caller owns, so clearing a list ends the delivery.
 */
#include <velmora/facade/mechanism_configuration.h>

#include <velmora/facade/main_thread_entry.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_remote_config_service.h>

namespace velmora::facade {

void FollowRemoteConfiguration(platform::engine::Component& owner, std::vector<ScopedSubscription>& subscriptions,
                               std::function<void()> apply, std::function<void()> deinitialize) {
    if (auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>()) {
        // This runs inside the call, before the subscription exists, so the owner must already be
        // ready for it.
        if (remote->IsRemoteConfigLoaded()) apply();
        subscriptions.emplace_back(
            remote->RemoteConfigLoadingSucceeded().Subscribe(MainThreadHandler<const remote::RemoteConfigTable&>(
                owner, [apply](const remote::RemoteConfigTable&) { apply(); })));
    }
    subscriptions.emplace_back(
        registry::Core::WillDeinitialize().Subscribe(MainThreadHandler<>(owner, std::move(deinitialize))));
}

void KeepPendingClick(std::vector<ScopedSubscription>& kept, ScopedSubscription click) {
    // Sweeping inactive tokens on each call keeps the list from growing with every ad let go.
    std::erase_if(kept, [](const ScopedSubscription& s) { return !s.IsActive(); });
    if (click.IsActive()) kept.push_back(std::move(click));
}

}  // namespace velmora::facade
