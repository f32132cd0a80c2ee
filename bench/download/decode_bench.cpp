// The shell's side of one catalogue chunk, without the page and the bridge: the base64 text of
// 2 MiB decoded, then appended to a file opened and closed for the chunk, as the chunk command
// does; and the same bytes appended through one descriptor kept open, for the per-chunk cost.
//   download-decode-bench FOLDER [MiB]      prints one JSON line
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "download_slot.h"
#include "download_transfer.h"

namespace {

constexpr std::size_t CHUNK = 2u << 20;

std::string encode(const std::vector<std::uint8_t>& in) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = in[i] << 16;
        if (i + 1 < in.size()) v |= in[i + 1] << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += A[(v >> 18) & 63];
        out += A[(v >> 12) & 63];
        out += i + 1 < in.size() ? A[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? A[v & 63] : '=';
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [MiB]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int chunks = (argc > 2 ? std::atoi(argv[2]) : 64) / 2;
    std::vector<std::uint8_t> bytes(CHUNK);
    std::mt19937 rng(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = encode(bytes);
    const double mib = chunks * 2.0;
    const double mb = mib * 1048576 / 1e6;

    auto t0 = std::chrono::steady_clock::now();
    std::size_t decoded = 0;
    for (int i = 0; i < chunks; ++i) decoded += velun::core::base64_decode(text)->size();
    const double decode_s = seconds_since(t0);
    if (decoded != CHUNK * chunks) return 1;

    // The chunk command's whole work: decode, lock, open for append, write, close.
    ::setenv("TMPDIR", folder.c_str(), 1);
    std::mutex mu;
    velun::core::DownloadSlot slot;
    if (!velun::core::begin_download(mu, slot, velun::core::SUDRIM_DOWNLOAD_DIR, "bench.deb", 0))
        return 1;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < chunks; ++i)
        if (!velun::core::append_chunk(mu, slot, text)) return 1;
    const double chunk_s = seconds_since(t0);
    velun::core::cancel_download(mu, slot);

    const std::string path = folder + "/decode-bench.bin";
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < chunks; ++i) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) return 1;
        ::close(fd);
    }
    const double reopen_s = seconds_since(t0);
    ::unlink(path.c_str());
    t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    for (int i = 0; i < chunks; ++i)
        if (::write(fd, bytes.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) return 1;
    ::close(fd);
    const double open_once_s = seconds_since(t0);
    ::unlink(path.c_str());

    std::printf(
        "{\"mib\": %.0f, \"decode_mb_s\": %.1f, \"chunk_command_mb_s\": %.1f, "
        "\"write_reopen_mb_s\": %.1f, \"write_open_once_mb_s\": %.1f}\n",
        mib, mb / decode_s, mb / chunk_s, mb / reopen_s, mb / open_once_s);
    return 0;
}
