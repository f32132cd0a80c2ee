// Test binary of the sign-in directory, lock, stamp, record, address and locale helpers.
// Started with "--lock-helper" it is one of the competing processes of the lock tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "store/device_lock.h"

namespace {

using namespace std::chrono_literals;

// argv: dir marker_dir timeout_ms hold_ms rounds. Waits for marker_dir/go, then per round
// takes the lock, proves it is alone inside (exclusive marker file), holds it, and notes
// the round. Exit 0: every round held the lock; 4: the lock was busy; 3: two were inside.
int lock_helper(int argc, char** argv) {
    if (argc < 7) return 2;
    const std::filesystem::path dir = argv[2];
    const std::filesystem::path markers = argv[3];
    const auto timeout = std::chrono::milliseconds(std::stol(argv[4]));
    const auto hold = std::chrono::milliseconds(std::stol(argv[5]));
    const int rounds = std::stoi(argv[6]);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(markers / "go")) {
        if (std::chrono::steady_clock::now() > deadline) return 5;
        std::this_thread::sleep_for(1ms);
    }
    const std::string inside = (markers / "inside").string();
    for (int i = 0; i < rounds; ++i) {
        auto lock = velun::signin::acquire_device_lock(dir, timeout);
        if (!lock) return 4;
        const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return errno == EEXIST ? 3 : 6;
        ::close(fd);
        std::this_thread::sleep_for(hold);
        ::unlink(inside.c_str());
        const int log =
            ::open((markers / "rounds").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string line = std::to_string(::getpid()) + "\n";
        if (log >= 0) {
            (void)::write(log, line.data(), line.size());
            ::close(log);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--lock-helper") return lock_helper(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
