#pragma once
// The metadata file next to a cached file: its version, the content type of
// the download and the extension it was saved with. Written as compact JSON
// by the object mapper: {"fileVersion":1,"mimeType":"image/png","fileExtension":".png"}.
#include <cstdint>
#include <optional>
#include <string>

#include <velmora/serialization/json_type_description.h>

namespace velmora::assets {

struct AssetMetadata {
    std::uint32_t fileVersion = 0;
    // The Content-Type header; null when the answer had none.
    std::optional<std::string> mimeType;
    std::string fileExtension;

    static void Describe(serialization::JsonTypeDescriptor<AssetMetadata>& d) {
        d.Name("Velmora.Assets.AssetMetadata, Assets");
        d.Field("fileVersion", &AssetMetadata::fileVersion);
        d.Field("mimeType", &AssetMetadata::mimeType);
        d.Field("fileExtension", &AssetMetadata::fileExtension);
    }
};

}  // namespace velmora::assets
