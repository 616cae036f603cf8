#pragma once
// One HTTP request: what to send and how long to wait for it.
#include <cstddef>
#include <string>
#include <string_view>

#include <velmora/platform/http/http_headers.h>

namespace velmora::platform::http {

enum class HttpMethod { Get, Post, Put, Delete, Head };

std::string_view MethodName(HttpMethod method);

struct HttpRequest {
    static constexpr std::size_t kDefaultMaxResponseBytes = 8 * 1024 * 1024;

    HttpMethod method = HttpMethod::Get;
    // Absolute http:// or https:// address.
    std::string url;
    HttpHeaders headers;
    // Sent for POST and PUT (also when empty), and for DELETE when not empty.
    std::string body;

    bool followRedirects = true;
    int maxRedirects = 10;
    // Whole transfer, connection included; 0 = no limit.
    double timeoutSeconds = 60;
    // Connection set-up (TCP and TLS); 0 = no limit.
    double connectTimeoutSeconds = 15;
    // Aborts with Timeout when fewer than lowSpeedBytesPerSecond arrive for
    // lowSpeedSeconds (whole seconds) in a row. Off while either is 0.
    // {1, n} means "no progress for n seconds".
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedSeconds = 0;
    // Download: the saved file and its folder are flushed to the disk before
    // the file replaces the target. Off for files that can be fetched again:
    // the write-out is only started (see posix::AtomicReplacement::Commit),
    // and a power cut may lose the new file.
    bool flushDownload = true;
    // Send: an answer body larger than this ends the transfer with
    // ResponseTooLarge, before the rest is read; 0 = no limit. Downloads
    // write to their file and ignore it.
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;

    static HttpRequest MakeGet(std::string url, HttpHeaders headers = {});
    static HttpRequest MakePost(std::string url, std::string body, std::string_view contentType,
                                HttpHeaders headers = {});
};

}  // namespace velmora::platform::http
