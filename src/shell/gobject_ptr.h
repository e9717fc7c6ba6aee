// Owning pointers for GObject references and GLib boxed values: the
// reference is dropped when the pointer is destroyed.
//
//   auto manager = adopt(webkit_user_content_manager_new());
//   auto bytes = adopt<g_bytes_unref>(g_bytes_new(...));
#pragma once

#include <glib-object.h>

#include <memory>

namespace tarnelo::shell {

template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* p) const {
        if (p != nullptr) Release(p);
    }
};

// Holds one reference, released with `Release` (g_object_unref unless told).
template <typename T, auto Release = g_object_unref>
using Owned = std::unique_ptr<T, Releaser<Release>>;

// Takes over a reference the caller owns (a new object, a transfer-full
// answer; not a floating one).
template <auto Release = g_object_unref, typename T>
Owned<T, Release> adopt(T* p) {
    return Owned<T, Release>(p);
}

// Takes a new reference of an object the caller only borrows.
template <typename T>
Owned<T> share(T* p) {
    if (p != nullptr) g_object_ref(p);
    return Owned<T>(p);
}

}  // namespace tarnelo::shell
