#pragma once
// layer-private: only this layer's sources include it; not installed.
// The framework's localization service as the privacy dialog uses it: a text
// by key. This game registers no implementation.
#include <string>

#include <velmora/registry/core_service.h>

namespace velmora::privacy {

class ILocalizationService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Localization.ILocalizationService, Localization";
    virtual std::string GetString(const std::string& key) const = 0;
};

}  // namespace velmora::privacy
