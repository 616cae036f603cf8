#pragma once
// The answer of the advertisements service's identifier query.
#include <string>
#include <utility>

#include <velmora/privacy/advertising_identifier_status_interface.h>

namespace velmora::privacy {

class AdvertisingIdentifierStatus : public IAdvertisingIdentifierStatus {
public:
    AdvertisingIdentifierStatus() = default;
    // The parameters hide the fields of the same name: inside the parentheses the parameter is
    // meant, before them the field.
    AdvertisingIdentifierStatus(std::string advertisingIdentifier, std::string errorMessage, bool isSupported)
        : advertisingIdentifier(std::move(advertisingIdentifier)),
          errorMessage(std::move(errorMessage)),
          isSupported(isSupported) {}

    bool IsSupported() const override { return isSupported; }
    const std::string& AdvertisingIdentifier() const override { return advertisingIdentifier; }
    const std::string& ErrorMessage() const override { return errorMessage; }

    std::string advertisingIdentifier;
    std::string errorMessage;
    // False until set, so an untouched status does not pass for an answer.
    bool isSupported = false;
};

}  // namespace velmora::privacy
