#pragma once
// The "CrossPromo.Fenn" node: where the Fenn service is and which units to ask for.
#include <memory>
#include <string>

#include <velmora/config/config_node.h>

namespace velmora::crosspromo {

class FennConfigNode : public config::ConfigNode, public config::IVersionedConfigNode {
public:
    static constexpr const char* NodeKey = "CrossPromo.Fenn";
    static constexpr const char* DefaultServiceUrl = "https://fenn.quillon.com/";
    static constexpr const char* FormerServiceUrl = "http://fenn.quillon.com/";
    static constexpr const char* DefaultBannerHtmlContainer = "https://cdn.quillon.com/test/banner.html";
    static constexpr const char* FormerBannerHtmlContainer = "http://cdn.quillon.com/test/banner.html";
    static constexpr const char* DefaultEditorIdfa = "11122233-0000-0000-0000-000000000000";

    std::string Key() const override { return NodeKey; }

    std::string serviceUrl = DefaultServiceUrl;
    // No longer used: the value comes from the application metadata.
    std::string appStoreId;
    bool useDifferentAppIdInEditor = false;
    std::string applicationIdentifier;
    std::string editorIdfa = DefaultEditorIdfa;
    std::string bannerHtmlContainer = DefaultBannerHtmlContainer;
    bool queryForBanners = true;
    bool queryForEmbeddedSquare = true;
    bool queryForInterstitials = true;
    bool queryForRewarded = true;

    // The former plain-http defaults become https.
    bool UpgradeVersion() override;

    static void Describe(serialization::JsonTypeDescriptor<FennConfigNode>& d) {
        d.Name("Velmora.CrossPromo.Fenn.FennConfigNode, CrossPromo")
            .Base<config::ConfigNode>()
            .Implements<config::IVersionedConfigNode>();
        d.Field("serviceUrl", &FennConfigNode::serviceUrl);
        d.Field("appStoreId", &FennConfigNode::appStoreId);
        d.Field("useDifferentAppIdInEditor", &FennConfigNode::useDifferentAppIdInEditor);
        d.Field("applicationIdentifier", &FennConfigNode::applicationIdentifier);
        d.Field("editorIdfa", &FennConfigNode::editorIdfa);
        d.Field("bannerHtmlContainer", &FennConfigNode::bannerHtmlContainer);
        d.Field("queryForBanners", &FennConfigNode::queryForBanners);
        d.Field("queryForEmbeddedSquare", &FennConfigNode::queryForEmbeddedSquare);
        d.Field("queryForInterstitials", &FennConfigNode::queryForInterstitials);
        d.Field("queryForRewarded", &FennConfigNode::queryForRewarded);
    }
};

// The node of the configuration (defaults when it has none), upgraded.
std::shared_ptr<FennConfigNode> LoadFennConfigNode();
// `serviceUrl` with its path replaced by `path` ("api/queue"): scheme, host,
// port and query stay as configured.
std::string FennEndpoint(const std::string& serviceUrl, const std::string& path);
// An HTTP status for log lines: its name ("InternalServerError"), its
// number when it has none, 0 without an answer.
std::string HttpStatusText(int status);
// The text with the advertising identifier masked (the all-zero one stays).
std::string MaskAdvertisingId(std::string text, const std::string& idfa);

}  // namespace velmora::crosspromo
