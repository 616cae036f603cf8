/*
 * Pairs a read-only view of an identifier answer with a plain class that stores it. Providers fill
 * in the concrete class, and consumers see just the interface.
 */
#pragma once
// The answer of the advertisements service's identifier query.
#include <string>
#include <utility>

namespace velmora::privacy {

class IAdvertisingIdentifierStatus {
public:
    virtual ~IAdvertisingIdentifierStatus() = default;
    virtual bool IsSupported() const = 0;
    // The reference points into the status object, so keep that object alive or copy the text.
    virtual const std::string& AdvertisingIdentifier() const = 0;
    virtual const std::string& ErrorMessage() const = 0;
};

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
