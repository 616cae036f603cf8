#pragma once
// Numeric outcomes of asset requests and file downloads, with their texts.
// Plain 32-bit constants, kept apart from state enumerations.
#include <cstdint>

namespace velmora::assets {

struct AssetsRequestStatusCode {
    static constexpr std::int32_t Success = 0;
    static constexpr std::int32_t UnknownError = 1;
    static constexpr std::int32_t ResourceSaveFailed = 100;
    static constexpr std::int32_t NoSpaceOnDisk = 101;
    static constexpr std::int32_t ResourceLoadFailed = 200;
    static constexpr std::int32_t BadWebRequest = 400;
    static constexpr std::int32_t WebRequestCanceled = 401;
    static constexpr std::int32_t AlreadyDownloading = 402;
    static constexpr std::int32_t ClientClosedRequest = 499;
    static constexpr std::int32_t ServerError = 500;

    // nullptr for a code without text.
    static const char* GetMessage(std::int32_t code);
    // The assets code of a file downloader code.
    static std::int32_t AnalyzeFileDownloaderStatusCode(std::int32_t code);
};

struct FileDownloaderStatusCode {
    static constexpr std::int32_t Success = 0;
    static constexpr std::int32_t UnknownError = 1;
    static constexpr std::int32_t Timeout = 2;
    static constexpr std::int32_t FileSaveFailed = 100;
    static constexpr std::int32_t NoSpaceOnDisk = 101;
    static constexpr std::int32_t FileAlreadyExist = 102;
    static constexpr std::int32_t BadWebRequest = 400;
    static constexpr std::int32_t WebRequestCanceled = 401;
    static constexpr std::int32_t ServerError = 500;

    static const char* GetMessage(std::int32_t code);
    // The downloader code of an HTTP status.
    static std::int32_t AnalyzeHttpStatusCode(int httpStatus);
};

}  // namespace velmora::assets
