#pragma once
// What the build pipeline stamps into the configuration: the node "BuildInfo".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <velmora/config/config_node.h>

namespace velmora::remote {

using BuildTimestamp = std::chrono::sys_seconds;

// 0001-01-01 00:00:00, what an absent or unreadable date gives.
BuildTimestamp MinBuildDateTime();
// The invariant general date-and-time form: "05/01/2024 00:00:00".
std::string FormatInvariantDateTime(BuildTimestamp value);
// Reads that form (also with one-digit month, day and hour) and the
// "yyyy-MM-dd" and "yyyy-MM-dd[ T]HH:mm:ss" forms; nothing for other text
// or dates that do not exist.
std::optional<BuildTimestamp> ParseInvariantDateTime(std::string_view text);

class BuildInfoConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "BuildInfo";
    static constexpr const char* DefaultFileName = "Build Info Config Node";
    static constexpr const char* DefaultInfoString = "N/A";

    std::string Key() const override { return NodeKey; }
    bool SupportsGoogleSheets() const override { return false; }

    std::string infoString = DefaultInfoString;
    std::string version;
    std::int32_t build = 0;
    std::string dateTimeText;

    // The parsed dateTimeText (MinBuildDateTime() when absent or unreadable).
    BuildTimestamp DateTime() const;

    // Sets version and build, dateTimeText to `buildDateTime` in the
    // invariant general form, and infoString to
    // "<product> (<version> build:<number> (<buildDate>))".
    void UpdateBuildInfo(const std::string& productName, const std::string& buildVersion, std::int32_t buildNumber,
                         const std::string& buildDate, BuildTimestamp buildDateTime);

    static void Describe(serialization::JsonTypeDescriptor<BuildInfoConfigNode>& d) {
        d.Name("Velmora.BuildInfoConfigNode, Core").Base<config::ConfigNode>();
        d.Field("infoString", &BuildInfoConfigNode::infoString);
        d.Field("version", &BuildInfoConfigNode::version);
        d.Field("build", &BuildInfoConfigNode::build);
        d.Field("dateTimeText", &BuildInfoConfigNode::dateTimeText);
    }
};

}  // namespace velmora::remote
