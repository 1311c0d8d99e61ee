// bench/update_bench.cpp
// The updater's two heavy steps. Sha256File: the digest of a 400 MiB file,
// with `sha256sum` timed on the same file in the same run; counters MB_per_s
// (goal at least 400) and ratio_to_sha256sum. LoopbackDownload: 100 MiB
// streamed from a loopback server into a file; peak_rss_growth_MiB should
// stay near zero whatever the size (the body is never held in memory).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "update/src/update_apply.hpp"

namespace {

// Sizes here are binary while the reported rates are decimal: 400 * kMiB is 419,430,400 bytes,
// counted as 419.4 MB.
constexpr std::uint64_t kMiB = 1 << 20;

// The process id keeps two runs at once apart. The directory is made on every call because each
// benchmark ends by removing it whole.
std::filesystem::path scratch(const char* name) {
    const auto dir = qov::platform::temp_directory() / ("qov-update-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The kernel keeps this as a high-water mark that never falls, so the difference of two readings
// shows only growth beyond the earlier peak.
double peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_Sha256File(benchmark::State& state) {
    const std::uint64_t size = 400 * kMiB;
    const auto file = scratch("blob");
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(kMiB, '\0');
        // 131 is odd, so the bytes run through all 256 values before repeating: 7, 138, 13 and so
        // on.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        // Writes whole blocks, so the size has to be a multiple of kMiB for the file to come out
        // exact.
        for (std::uint64_t written = 0; written < size; written += kMiB) out.write(block.data(), kMiB);
    }
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qov::update::sha256_file(file));
        // Overwritten on each pass, so the counters below describe the last one, not the mean.
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    qov::platform::SpawnOptions tool;
    tool.argv = {"sha256sum", "-b", file.string()};
    // This time also covers starting the child process and collecting its output.
    const auto start = std::chrono::steady_clock::now();
    const auto run = qov::platform::run_captured(tool, std::chrono::minutes(5));
    const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run || run->exit_code != 0) state.SkipWithError("sha256sum did not run");
    state.counters["MB_per_s"] = static_cast<double>(size) / 1e6 / ours;
    state.counters["sha256sum_MB_per_s"] = static_cast<double>(size) / 1e6 / theirs;
    // Above 1 means our digest was the faster: 0.8 s against 1.0 s gives 1.25.
    state.counters["ratio_to_sha256sum"] = theirs / ours;
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoopbackDownload(benchmark::State& state) {
    const std::uint64_t size = 100 * kMiB;
    httplib::Server server;
    const std::string chunk(64 * 1024, 'q');
    // The handler runs on the server's threads and holds size and chunk by reference, so both must
    // outlive the join below.
    server.Get("/installer", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/octet-stream",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Called again with the new offset until the whole size
                                          // is sent, here 1600 chunks of 64 KiB. The offset can be
                                          // ignored because every byte is the same.
                                          const std::size_t n = std::min<std::size_t>(length, chunk.size());
                                          return sink.write(chunk.data(), n);
                                      });
    });
    // Binding before the thread starts makes the port known here, in time to build the URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    qov::update::UpdateSource source;
    const auto file = scratch("download");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/installer";
    // Read after the server is set up, so that setup is not counted. Client and server share the
    // process, so the growth includes the buffers of both.
    const double before = peak_rss_mib();
    std::uint64_t done = 0;
    for (auto _ : state) {
        // Keeps only the latest progress report, which should equal the full size after a complete
        // download.
        const auto got = qov::update::download_to_file(url, file, source, [&](const qov::update::UpdateProgress& p) { done = p.done; });
        if (!got) state.SkipWithError(got.error().detail.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["bytes_done"] = static_cast<double>(done);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - before;
    // The stop must come before the join, since the serving thread stays in its listen loop until
    // then; destroying a thread not yet joined would end the program.
    server.stop();
    serving.join();
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
