#pragma once
// The remote-configuration step of the start-up. An awaitable handler may
// hold the start-up back until it calls the callback of Initialize.
#include <functional>

namespace velmora::registry {

class IRemoteConfigHandler {
public:
    virtual ~IRemoteConfigHandler() = default;
    virtual bool IsAwaitable() const = 0;
    // The callback may be empty; when given, it is called once (main thread).
    virtual void Initialize(std::function<void()> configDownloadedCallback) = 0;
    virtual void Deinitialize(std::function<void()> callback) = 0;
};

}  // namespace velmora::registry
