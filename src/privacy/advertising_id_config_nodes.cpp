/*
 * Builds version 4 UUID text from sixteen random bytes, with one generator per thread so calls
 * need no lock.
 */
#include <velmora/privacy/advertising_id_config_nodes.h>

#include <cstdio>
#include <random>

namespace velmora::privacy {

std::string NewGuidText() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b) x = static_cast<unsigned char>(byte(rng));
    // The top four bits become the version, so 0xAB turns into 0x4B; the next line sets the
    // variant, turning 0xFF into 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace velmora::privacy
