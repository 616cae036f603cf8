// MD5 of the system's own digest against OpenSSL (one reused EVP context)
// over 64 MiB and on short texts.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include <velmora/foundation/cryptography_utility.h>

namespace {

// 64 << 20 is 67108864 bytes.
constexpr std::size_t kSize = 64u << 20;

// Filled once on first use and shared, so both digests read the same bytes. The benchmarks call it
// before their loops, which keeps the filling out of the time.
const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kSize);
        // State of a xorshift generator. It must not start at 0, because shifts and xors of 0 stay
        // 0 and every byte would be the same. The fixed start gives the same data in each run.
        std::uint32_t x = 2463534242u;
        for (auto& b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Keeps the low 8 bits of the state.
            b = std::uint8_t(x);
        }
        return d;
    }();
    return data;
}

void BM_Velmora_Md5(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        // A new object for each pass, so every digest starts from a fresh state.
        velmora::foundation::Md5 md5;
        md5.Update(std::span<const std::uint8_t>(data));
        auto digest = md5.Final();
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

void BM_OpenSSL_EVP_Md5_ReusedContext(benchmark::State& state) {
    const auto& data = Data();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // After EVP_DigestFinal_ex a context takes no more data until it is initialised again, so
        // this call is needed on every pass.
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        // Writes 16 bytes for MD5 and sets len to 16; the buffer has room for the largest digest
        // OpenSSL supports.
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

// Short texts, as the configuration checksums digest them.
void BM_Velmora_Md5_ShortText(benchmark::State& state) {
    // range(0) is the length given by Arg at registration.
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(velmora::foundation::CryptographyUtility::MD5(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// One EVP context made once and reused for every text, as a caller that
// digests many texts would keep it.
void BM_OpenSSL_EVP_Md5_ReusedContext_ShortText(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Looked up once outside the loop, so the short texts are not charged for it.
    const EVP_MD* md5 = EVP_md5();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestInit_ex(ctx, md5, nullptr);
        EVP_DigestUpdate(ctx, text.data(), text.size());
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Velmora_Md5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_EVP_Md5_ReusedContext)->Unit(benchmark::kMillisecond);
// MD5 works in blocks of 64 bytes and its padding adds one more here: 64 bytes take 2 blocks, so
// padding is half the work, while 4096 bytes take 65. Both contestants need the same sizes to be
// comparable.
BENCHMARK(BM_Velmora_Md5_ShortText)->Arg(64)->Arg(4096);
BENCHMARK(BM_OpenSSL_EVP_Md5_ReusedContext_ShortText)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
