#pragma once
// The interface of AdvertisingIdentifierStatus (advertising_identifier_status.h holds the implementation).
#include <string>

namespace velmora::privacy {

class IAdvertisingIdentifierStatus {
public:
    virtual ~IAdvertisingIdentifierStatus() = default;
    virtual bool IsSupported() const = 0;
    virtual const std::string& AdvertisingIdentifier() const = 0;
    virtual const std::string& ErrorMessage() const = 0;
};

}  // namespace velmora::privacy
