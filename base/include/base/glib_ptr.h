#pragma once
// Owners of GLib-family C resources. Every ownership move is spelled at the call: take_ref
// adopts a reference we were given, make_ref adds one, make_ref_sink sinks a floating one.

#include <glib-object.h>

#include <memory>
#include <string>

namespace base {

// Releases with `Free`, for a C type whose release function is all its owner needs.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const noexcept {
        Free(p);
    }
};

// Owns a `T*` released with `Free`, e.g. Owner<GHashTable, g_hash_table_unref>.
template <typename T, auto Free>
using Owner = std::unique_ptr<T, FreeWith<Free>>;

struct GObjectUnref {
    void operator()(gpointer p) const noexcept { g_object_unref(p); }
};

// Owns one reference of a GObject.
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

template <typename T>
[[nodiscard]] GRef<T> take_ref(T* p) noexcept {
    return GRef<T>(p);
}

template <typename T>
[[nodiscard]] GRef<T> make_ref(T* p) noexcept {
    if (p) g_object_ref(p);
    return GRef<T>(p);
}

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
    void operator()(GError* e) const noexcept { g_error_free(e); }
};

// Owns a GError; pass out() where GLib wants a GError**. Taking out() again frees the error
// it held, so one holder can serve several calls: GLib needs an empty slot each time.
class GErrorPtr {
  public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() { clear(); }

    [[nodiscard]] GError** out() noexcept {
        clear();
        return &error_;
    }
    [[nodiscard]] const GError* get() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    [[nodiscard]] std::string message() const { return error_ ? error_->message : std::string(); }
    void clear() noexcept {
        if (error_) g_error_free(error_);
        error_ = nullptr;
    }

  private:
    GError* error_ = nullptr;
};

using GBytesPtr = Owner<GBytes, g_bytes_unref>;
using GHashTablePtr = Owner<GHashTable, g_hash_table_unref>;

}  // namespace base
