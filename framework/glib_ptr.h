/*
 * Wraps GLib objects, strings, errors, byte buffers and file descriptors in move-only or
 * non-copyable owners that release them on scope exit. The deleters plug into std::unique_ptr,
 * while GErrorPtr and UniqueFd are classes of their own.
 */
#pragma once
// Ownership helpers for GLib-family C objects. Every ownership move is spelled at the call:
// take_ref adopts a reference we were given, make_ref adds one, make_ref_sink sinks a floating one.

#include <glib-object.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

namespace fw {

struct GObjectUnref {
    void operator()(gpointer p) const noexcept {
        if (p) g_object_unref(p);
    }
};

template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

template <typename T>
[[nodiscard]] GRef<T> take_ref(T* p) noexcept {
    return GRef<T>(p);
}

// The caller keeps its own reference; the result holds a second one.
template <typename T>
[[nodiscard]] GRef<T> make_ref(T* p) noexcept {
    if (p) g_object_ref(p);
    return GRef<T>(p);
}

// A floating object's first reference becomes the result's, so the count stays at 1. An object
// that is not floating gains a reference, as with make_ref.
template <typename T>
[[nodiscard]] GRef<T> make_ref_sink(T* p) noexcept {
    if (p) g_object_ref_sink(p);
    return GRef<T>(p);
}

struct GFreeDeleter {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept {
        if (e) g_error_free(e);
    }
};

// Owns a GError filled through out().
class GErrorPtr {
  public:
    // GLib expects an empty error slot on entry and nothing is freed here, so an object that
    // already holds an error must not be passed again.
    GError** out() noexcept { return &err_; }
    explicit operator bool() const noexcept { return err_ != nullptr; }
    std::string message() const { return err_ ? err_->message : std::string(); }
    const GError* get() const noexcept { return err_; }
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (err_) g_error_free(err_);
    }

  private:
    GError* err_ = nullptr;
};

struct GBytesUnref {
    void operator()(GBytes* b) const noexcept {
        if (b) g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A file descriptor with one owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        // Without this test a self-move would close the descriptor and lose it.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const noexcept { return fd_; }
    // Descriptor 0 is valid, so only negative values count as empty.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // The caller must close the returned descriptor.
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        // Forgetting the number prevents a second close, which could hit an unrelated file that
        // has since been given the same number.
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace fw
