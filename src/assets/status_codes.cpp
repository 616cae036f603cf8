/*
 * Translates outcome codes in one direction, from an HTTP status to a downloader code and from
 * there to an assets code, and gives the texts of both code sets. The functions are plain switches
 * and comparisons without state, so they can be called from any thread. Unlisted codes yield
 * nullptr as a text and UnknownError as an assets code.
 */
#include <velmora/assets/status_codes.h>

namespace velmora::assets {

const char* AssetsRequestStatusCode::GetMessage(std::int32_t code) {
    switch (code) {
        case Success: return "Loading the resource has loaded successfully.";
        case UnknownError: return "Unknown assets request error.";
        case ResourceSaveFailed: return "Unknown error while saving the resource on disk.";
        case NoSpaceOnDisk: return "Not enough space on disk to save the resource.";
        case ResourceLoadFailed: return "Unknown error while loading the resource to memory.";
        case BadWebRequest: return "Invalid web request. Check settings of the resource variant in the config.";
        case WebRequestCanceled: return "Web request has been cancelled.";
        case AlreadyDownloading: return "Already downloading the assets resource by another request.";
        case ClientClosedRequest: return "Client closed the request.";
        case ServerError: return "Unknown server error.";
        default: return nullptr;
    }
}

// The two sets share several numbers, but they are mapped by name so that either can change alone.
// Timeout has no case and becomes UnknownError.
std::int32_t AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(std::int32_t code) {
    switch (code) {
        case FileDownloaderStatusCode::Success: return Success;
        case FileDownloaderStatusCode::UnknownError: return UnknownError;
        case FileDownloaderStatusCode::FileSaveFailed: return ResourceSaveFailed;
        case FileDownloaderStatusCode::NoSpaceOnDisk: return NoSpaceOnDisk;
        // The assets codes have no value for an existing file, so it counts as a failed save.
        case FileDownloaderStatusCode::FileAlreadyExist: return ResourceSaveFailed;
        case FileDownloaderStatusCode::BadWebRequest: return BadWebRequest;
        case FileDownloaderStatusCode::WebRequestCanceled: return WebRequestCanceled;
        case FileDownloaderStatusCode::ServerError: return ServerError;
        default: return UnknownError;
    }
}

const char* FileDownloaderStatusCode::GetMessage(std::int32_t code) {
    switch (code) {
        case Success: return "File has been successfully downloaded.";
        case UnknownError: return "Unknown file downloading error.";
        // Becomes the error text of a timed-out download, where it is turned into a std::string
        // and so must not be nullptr.
        case Timeout: return "Request timed out.";
        case FileSaveFailed: return "Unknown error while saving file on disk.";
        case NoSpaceOnDisk: return "Not enough space on disk to save file.";
        case FileAlreadyExist:
            return "Destination target file exists. Set OverwriteIfExists to true, if you want to enable file "
                   "overwrites";
        case BadWebRequest: return "Invalid web request.";
        case WebRequestCanceled: return "Web request has been cancelled.";
        case ServerError: return "Unknown server error.";
        default: return nullptr;
    }
}

// The ranges are tested in ascending order, each relying on the ones before: 204 gives Success,
// 404 BadWebRequest, 503 ServerError.
std::int32_t FileDownloaderStatusCode::AnalyzeHttpStatusCode(int httpStatus) {
    if (httpStatus < 200) return BadWebRequest;
    if (httpStatus < 300) return Success;
    // Takes in 3xx as well: a redirect left as the final answer brought no file.
    if (httpStatus < 500) return BadWebRequest;
    if (httpStatus < 600) return ServerError;
    // Statuses of 600 and above fall outside the HTTP classes and are treated like those below
    // 200.
    return BadWebRequest;
}

}  // namespace velmora::assets
