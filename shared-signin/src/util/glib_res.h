#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace velun::signin {

// Owns a GError; pass `out()` where GLib wants a GError**.
class GErrorPtr {
  public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() { clear(); }

    GError** out() noexcept {
        clear();
        return &error_;
    }
    [[nodiscard]] const GError* get() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    void clear() noexcept {
        if (error_) g_error_free(error_);
        error_ = nullptr;
    }

  private:
    GError* error_ = nullptr;
};

struct GObjectUnref {
    void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
// Owns one reference of a GObject; `take` adopts a reference the caller already holds.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GHashTableUnref {
    void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

}  // namespace velun::signin
