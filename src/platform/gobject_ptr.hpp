#pragma once
// One owned reference to a GObject, for members and containers where g_autoptr cannot go.
#include <glib-object.h>

#include <utility>

namespace platform {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over the reference the caller holds (a "transfer full" return value).
  explicit GObjectPtr(T* adopted) : object_(adopted) {}
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

  GObjectPtr(const GObjectPtr& other) : GObjectPtr(ref(other.object_).release()) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

}  // namespace platform
