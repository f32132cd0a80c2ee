#pragma once
// Writing a whole buffer, or the rest of a file, to a descriptor. A write may take only part of
// the buffer or be interrupted by a signal; neither is a failure, so every writer goes through
// these loops.

#include <cstddef>
#include <expected>
#include <string_view>

namespace base {

// Writes all `size` bytes of `data` to `fd`. The error is the errno of the write that failed;
// a write that takes nothing of a non-empty rest counts as EIO, so the loop cannot spin.
[[nodiscard]] std::expected<void, int> write_all(int fd, const void* data,
                                                 std::size_t size) noexcept;

[[nodiscard]] inline std::expected<void, int> write_all(int fd, std::string_view text) noexcept {
    return write_all(fd, text.data(), text.size());
}

// Copies what `from` holds from its offset on to `to`, in the kernel where the file systems
// allow it. The error is the errno of the call that failed.
[[nodiscard]] std::expected<void, int> copy_all(int from, int to) noexcept;

}  // namespace base
