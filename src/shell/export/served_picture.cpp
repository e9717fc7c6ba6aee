#include "shell/export/served_picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "shell/gobject_ptr.h"

namespace tarnelo::shell {

namespace {

// What the loader is told once it knows the picture's size.
struct Fitting {
    int width = 0;  // the box
    int height = 0;
    bool larger = false;  // the picture is larger than the box: it is loaded smaller
};

// Loads the picture at the larger of the sizes that fit it into the box as
// it is stored and turned a quarter: whichever way its orientation tag turns
// it, it is then fitted from at least as many pixels as it is shown with.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto& fitting = *static_cast<Fitting*>(data);
    if (width <= 0 || height <= 0) return;
    const double w = width;
    const double h = height;
    const double scale =
        std::max(std::min(fitting.width / w, fitting.height / h), std::min(fitting.width / h, fitting.height / w));
    if (scale >= 1) return;
    fitting.larger = true;
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::ceil(width * scale))),
                               std::max(1, static_cast<int>(std::ceil(height * scale))));
}

}  // namespace

std::optional<FittedPicture> fit_picture(std::string_view bytes, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    Fitting fitting{width, height, false};
    auto loader = adopt(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &fitting);
    // In pieces, so that a picture that fits is not decoded at all.
    constexpr std::size_t piece = 64 * 1024;
    bool read = true;
    for (std::size_t at = 0; read && at < bytes.size(); at += piece) {
        const std::size_t count = std::min(piece, bytes.size() - at);
        read =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), count, nullptr);
        if (!fitting.larger && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr) read = false;
    }
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!fitting.larger || !read || !closed) return std::nullopt;
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (loaded == nullptr) return std::nullopt;

    auto upright = adopt(gdk_pixbuf_apply_embedded_orientation(loaded));
    if (!upright) return std::nullopt;
    const int w = gdk_pixbuf_get_width(upright.get());
    const int h = gdk_pixbuf_get_height(upright.get());
    const double fit = std::min({1.0, static_cast<double>(width) / w, static_cast<double>(height) / h});
    auto fitted =
        fit < 1 ? adopt(gdk_pixbuf_scale_simple(upright.get(), std::max(1, static_cast<int>(std::ceil(w * fit))),
                                                std::max(1, static_cast<int>(std::ceil(h * fit))), GDK_INTERP_HYPER))
                : std::move(upright);
    if (!fitted) return std::nullopt;

    FittedPicture out;
    gchar* buffer = nullptr;
    gsize size = 0;
    bool saved = false;
    if (gdk_pixbuf_get_has_alpha(fitted.get())) {
        out.mime_type = "image/png";
        saved = gdk_pixbuf_save_to_buffer(fitted.get(), &buffer, &size, "png", nullptr, nullptr);
    } else {
        out.mime_type = "image/jpeg";
        const gchar* profile = gdk_pixbuf_get_option(loaded, "icc-profile");
        saved = profile != nullptr ? gdk_pixbuf_save_to_buffer(fitted.get(), &buffer, &size, "jpeg", nullptr, "quality",
                                                               "95", "icc-profile", profile, nullptr)
                                   : gdk_pixbuf_save_to_buffer(fitted.get(), &buffer, &size, "jpeg", nullptr, "quality",
                                                               "95", nullptr);
    }
    if (!saved) {
        g_free(buffer);
        return std::nullopt;
    }
    out.bytes.assign(buffer, size);
    g_free(buffer);
    return out;
}

}  // namespace tarnelo::shell
