#pragma once
// A house ad as callers of the cross-promotion service see it. Events are
// raised on the main thread.
#include <velmora/support/event.h>

namespace velmora::crosspromo {

class IAd {
public:
    virtual ~IAd() = default;
    virtual Event<>& Shown() = 0;
    virtual Event<>& Hidden() = 0;
    virtual Event<>& ShowFailed() = 0;
    virtual Event<>& Clicked() = 0;
    virtual void Show() = 0;
    virtual void Click() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    virtual void Impress() = 0;
};

}  // namespace velmora::crosspromo
