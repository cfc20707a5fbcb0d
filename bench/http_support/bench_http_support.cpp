// The HTTP client's building blocks beside their peers:
//   - the in-memory gzip codec (which grows its output in steps and checks the
//     inflate limit) against single zlib calls into buffers of the exact size, on
//     4 MiB of text that compresses about 5:1;
//   - URL parsing against libcurl's URL parser, on a mix of request URLs.
// Ratios of the times in the same run are what to compare; the machine is shared.
#include <waterline/http/GzipCodec.h>
#include <waterline/http/URL.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zlib.h>

#include <random>
#include <string_view>

namespace waterline {
namespace {

constexpr std::size_t kTextSize = 4 << 20;

const GzipCodec::Data& text()
{
    static const GzipCodec::Data bytes = [] {
        static constexpr std::string_view kWords[] = {"water ", "line ", "ripple ", "photo ", "reflection\n", "the "};
        std::mt19937 random(42);
        GzipCodec::Data data;
        while (data.size() < kTextSize) {
            const auto word = kWords[random() % std::size(kWords)];
            data.insert(data.end(), word.begin(), word.end());
        }
        data.resize(kTextSize);
        return data;
    }();
    return bytes;
}

const GzipCodec::Data& compressedText()
{
    static const GzipCodec::Data bytes = *GzipCodec::compressData(text());
    return bytes;
}

void compressWaterline(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GzipCodec::compressData(text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

void compressZlibOneCall(benchmark::State& state)
{
    for (auto _ : state) {
        z_stream stream{};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        GzipCodec::Data out(deflateBound(&stream, kTextSize));
        stream.next_in = const_cast<Bytef*>(text().data());
        stream.avail_in = static_cast<uInt>(kTextSize);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("deflate failed");
        out.resize(stream.total_out);
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

void uncompressWaterline(benchmark::State& state)
{
    for (auto _ : state) {
        auto out = GzipCodec::uncompressZippedData(compressedText());
        if (!out || out->size() != kTextSize)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

void uncompressZlibOneCall(benchmark::State& state)
{
    const auto& input = compressedText();
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, 47);
        GzipCodec::Data out(kTextSize);
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

constexpr const char* kURLs[] = {
    "http://example.com/",
    "https://user:secret@www.example.co.uk:8443/shop/cart/items?id=42&sort=price#reviews",
    "http://[::1]:8080/api/v1/objects/7f3a9c?fields=name,size",
    "https://cdn.example.net/static/js/app.4f2a1b.min.js",
    "http://192.168.1.20/cgi-bin/status.cgi?verbose=1",
    "https://search.example.org/?q=water+line+reflection&lang=en&page=3",
};

void parseURLWaterline(benchmark::State& state)
{
    for (auto _ : state)
        for (const char* text : kURLs)
            benchmark::DoNotOptimize(URL::parse(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kURLs)));
}

void parseURLCurl(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* text : kURLs) {
            CURLU* url = curl_url();
            if (curl_url_set(url, CURLUPART_URL, text, 0) != CURLUE_OK)
                state.SkipWithError("curl refused a URL");
            benchmark::DoNotOptimize(url);
            curl_url_cleanup(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kURLs)));
}

BENCHMARK(compressWaterline)->Unit(benchmark::kMillisecond);
BENCHMARK(compressZlibOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK(uncompressWaterline)->Unit(benchmark::kMillisecond);
BENCHMARK(uncompressZlibOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK(parseURLWaterline);
BENCHMARK(parseURLCurl);

} // namespace
} // namespace waterline

BENCHMARK_MAIN();
