/*
 * Builds the type table that describes the privacy layer's services, storages and views, and
 * registers its configuration node types. Each entry ties a C++ type to its kTypeName and may
 * state its base, its interfaces and the services that must initialize before it. PrivacyCatalogue
 * registers the node types before filling the table, so its callers need no separate call for
 * them.
 */
#include <velmora/privacy/privacy_catalogue.h>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/advertisements_service.h>
#include <velmora/privacy/advertising_id_config_nodes.h>
#include <velmora/privacy/android_advertising_id_service.h>
#include <velmora/privacy/android_advertising_identifier_status_provider.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_config_node.h>
#include <velmora/privacy/consent_service.h>
#include <velmora/privacy/data_service.h>
#include <velmora/privacy/data_service_consent_status_data.h>
#include <velmora/privacy/localization_service_interface.h>
#include <velmora/privacy/preferences_consent_status_data.h>
#include <velmora/privacy/privacy_policy_view.h>
#include <velmora/privacy/privacy_policy_view_config_node.h>
#include <velmora/config/config_node_catalogue.h>

namespace velmora::privacy {

using registry::CoreService;
using registry::ICoreService;

// A new node class of this layer needs its own line here to become known to the node catalogue.
void RegisterPrivacyConfigNodes() {
    using config::ConfigNodeCatalogue;
    ConfigNodeCatalogue::Register<ConsentConfigNode>();
    ConfigNodeCatalogue::Register<PrivacyPolicyViewConfigNode>();
    ConfigNodeCatalogue::Register<AdvertisingIdConfigNode>();
    ConfigNodeCatalogue::Register<AdvertisementsConfigNode>();
}

TypeCatalogue PrivacyCatalogue() {
    RegisterPrivacyConfigNodes();
    // Interfaces that extend ICoreService carry ServiceIdentifyingType; IConsentStatusData and
    // IConsentView declare no such base and go without it.
    TypeCatalogue c;
    // Interfaces other layers implement or look up.
    c.AddInterface<IApplicationMetadataService>(IApplicationMetadataService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    // No class in this table implements it; ReadTexts in the dialog's view handles the absence by
    // using the node's literal texts.
    c.AddInterface<ILocalizationService>(ILocalizationService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    c.AddInterface<IDataService>(IDataService::kTypeName).Implements<ICoreService>().ServiceIdentifyingType();

    // Advertising identifier.
    c.AddInterface<IAdvertisingIdService>(IAdvertisingIdService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    c.Add<AdvertisingIdService>(AdvertisingIdService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IAdvertisingIdService>();
    // States only its base class; the IAdvertisingIdService interface is declared on
    // AdvertisingIdService above.
    c.Add<AndroidAdvertisingIdService>(AndroidAdvertisingIdService::kTypeName).DerivesFrom<AdvertisingIdService>();

    // Advertisements.
    c.AddInterface<IAdvertisementsService>(IAdvertisementsService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    c.Add<AdvertisementsService>(AdvertisementsService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IAdvertisementsService>();
    c.Add<AdvertisingIdentifierStatusProvider>(AdvertisingIdentifierStatusProvider::kTypeName);
    c.Add<AndroidAdvertisingIdentifierStatusProvider>(AndroidAdvertisingIdentifierStatusProvider::kTypeName)
        .DerivesFrom<AdvertisingIdentifierStatusProvider>();

    // Consent.
    c.AddInterface<IConsentService>(IConsentService::kTypeName).Implements<ICoreService>().ServiceIdentifyingType();
    // The order is given by interface, so it holds for whichever implementations of the identifier
    // and data services are in use.
    c.Add<ConsentService>(ConsentService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IConsentService>()
        .InitializeAfter<IAdvertisingIdService>()
        .InitializeAfter<IDataService>();
    c.AddInterface<IConsentStatusData>(IConsentStatusData::kTypeName);
    // Two storages share one interface; the table declares both and chooses neither.
    c.Add<PreferencesConsentStatusData>(PreferencesConsentStatusData::kTypeName).Implements<IConsentStatusData>();
    c.Add<DataServiceConsentStatusData>(DataServiceConsentStatusData::kTypeName).Implements<IConsentStatusData>();
    c.AddInterface<IConsentView>(IConsentView::kTypeName);
    // The views divide the consent types: this one covers PrivacyPolicy, Analytics, Profiling and
    // Over16YearsOld, the next one AdvertisingIdentifier.
    c.Add<PrivacyPolicyView>(PrivacyPolicyView::kTypeName).Implements<IConsentView>();
    c.Add<AdvertisingIdentifierConsentView>(AdvertisingIdentifierConsentView::kTypeName).Implements<IConsentView>();
    return c;
}

}  // namespace velmora::privacy
