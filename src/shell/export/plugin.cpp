// The export plugin: pictures of an export sheet, painted by WebKit itself.
//
// The page hands over a copy of its document with the sheet marked. A second
// web view, in a window that is never shown and with a web process of its
// own (the calling page, its spinner turning, does not hold it up), lays the
// copy out at the width of the calling view, so its lines break where the
// teacher sees them break, and never runs a script of it. Whatever the
// copy's text says, it loads nothing but our own files and data: its frame
// is served to that view alone on our own scheme with a policy header, and
// the view's content rules block every other address. The sheet is then
// drawn at the request's scale by a CSS transform (a transform changes the
// painting, never the layout), moved so that each tile of a picture in turn
// lies in the view, and the view's own painting of it is taken as a
// snapshot. Each picture is encoded as JPEG on a thread of its own while the
// next one is painted, the pixels and the encoded bytes of a request within
// their bounds (see shell/export/sheet_picture.h).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/assets.h"
#include "files/data_url.h"
#include "files/library_pictures.h"
#include "shell/export/picture_address.h"
#include "shell/export/plugin.h"
#include "shell/export/served_picture.h"
#include "shell/export/sheet_picture.h"
#include "shell/gobject_ptr.h"
#include "shell/permissions.h"

namespace tarnelo::shell {

namespace {

// The tallest view the copy is laid out in, in device pixels: one snapshot
// of it holds a whole PDF page's picture.
constexpr int max_view_height_px = 4096;
// The widest view, in device pixels: a picture wider than that is painted in
// tiles side by side.
constexpr int max_view_width_px = 4096;
// The most device pixels of the view beyond the calling view's size: the
// program holds a frame of the view (32 MB at this size) a few times over
// (the web process's buffers, the window's surface, the snapshot).
constexpr int max_view_pixels = 8 << 20;
// How long the copy may take to load and how long a snapshot may take
// before the export gives up.
constexpr guint stall_seconds = 60;

constexpr std::string_view layout_differs_text = "导出画面与屏幕上的版面不一致";
constexpr std::string_view stalled_text = "导出画面生成超时";
constexpr std::string_view busy_text = "已有导出画面正在生成";
constexpr std::string_view process_gone_text = "导出画面生成失败：网页进程已结束";
constexpr std::string_view no_caller_text = "导出画面生成失败：没有调用的视图";
constexpr std::string_view load_failed_text = "导出画面生成失败：页面副本无法载入";
constexpr std::string_view layout_failed_text = "导出画面生成失败：页面副本无法排版";
constexpr std::string_view move_failed_text = "导出画面生成失败：无法移动导出区域";
constexpr std::string_view snapshot_failed_text = "导出画面生成失败：无法截取画面";
constexpr std::string_view snapshot_size_text = "导出画面生成失败：快照尺寸不符";
constexpr std::string_view no_size_text = "导出画面生成失败：视图没有尺寸";
constexpr std::string_view encoding_failed_text = "导出画面编码失败";
constexpr std::string_view no_sheet_text = "导出区域不存在";
constexpr std::string_view no_rules_text = "导出画面生成失败：无法设置载入限制";

std::string too_large_text() {
    return "导出图片过大：编码后超过 " + std::to_string(max_encoded_bytes >> 20) + " MB 的上限";
}

// The address the painting view is shown the copy's frame at.
std::string copy_uri() { return std::string(own_origin) + std::string(painting_copy_path); }

// Runs in the copy once its empty frame has loaded (head, style sheets):
// answers "narrow" when the copy's view is wider than the calling view and
// a media query of `media` (JSON [[query, matches]], or null) holds in it
// otherwise than on screen; else brings in every font its style sheets
// declare, then the body's content
// `body`, so that the sheet is styled and laid out once, with its fonts
// (each font arriving later would have the whole sheet styled again); waits
// for its pictures, readies the sheet for its transforms and answers the
// sheet's place and size in CSS pixels (null when there is no sheet).
constexpr std::string_view prepare_script = R"js(
const queries = JSON.parse(media);
if (queries !== null && !queries.every(([query, matches]) => window.matchMedia(query).matches === matches)) {
  return 'narrow';
}
await Promise.all(Array.from(document.fonts, (face) => face.load().catch(() => {})));
document.body.innerHTML = body;
await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})));
document.documentElement.getBoundingClientRect();
await document.fonts.ready;
const sheet = document.querySelector('[data-sheet-picture]');
if (sheet === null) return null;
sheet.style.setProperty('transition', 'none', 'important');
sheet.style.setProperty('animation', 'none', 'important');
sheet.style.setProperty('transform-origin', '0 0', 'important');
const box = sheet.getBoundingClientRect();
return [box.left, box.top, box.width, box.height];
)js";

// Moves the sheet with the transform given as `transform`.
constexpr std::string_view move_script = R"js(
document.querySelector('[data-sheet-picture]').style.setProperty('transform', transform, 'important');
return true;
)js";

struct Encoded {
    std::string data_url;
    int width = 0;
    int height = 0;
    bool blank = false;
    bool too_large = false;  // the request's encoded pictures outgrew their bound
};

// What is left of the bound of the request's encoded bytes, shared by the
// threads encoding its pictures.
using ByteBudget = std::shared_ptr<std::atomic<std::int64_t>>;

// The JPEG bytes of a picture as the encoder writes them, within the budget.
struct JpegSink {
    std::string bytes;
    std::atomic<std::int64_t>* budget = nullptr;
    bool over = false;
};

gboolean write_jpeg(const gchar* data, gsize count, GError** error, gpointer sink_data) {
    auto& sink = *static_cast<JpegSink*>(sink_data);
    const auto size = static_cast<std::int64_t>(count);
    if (sink.budget->fetch_sub(size) < size) {
        sink.over = true;
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "over the bound of the encoded pictures");
        return FALSE;
    }
    sink.bytes.append(data, count);
    return TRUE;
}

Encoded encode_jpeg(RgbPicture picture, int quality, const ByteBudget& budget) {
    Encoded out{{}, picture.width, picture.height, is_blank(picture), false};
    JpegSink sink{{}, budget.get(), false};
    {
        auto pixbuf = adopt(gdk_pixbuf_new_from_data(picture.pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                                     picture.height, picture.width * 3, nullptr, nullptr));
        GError* error = nullptr;
        const std::string q = std::to_string(quality);
        const bool saved = pixbuf != nullptr && gdk_pixbuf_save_to_callback(pixbuf.get(), write_jpeg, &sink, "jpeg",
                                                                            &error, "quality", q.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
        out.too_large = sink.over;
        if (!saved) return out;  // no data URL: the caller reports the failure
    }
    std::vector<std::uint8_t>().swap(picture.pixels);  // the pixels' memory goes before the text's comes
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    out.data_url.reserve(prefix.size() + base64_encoded_size(sink.bytes.size()));
    out.data_url.append(prefix);
    base64_append(out.data_url, sink.bytes);
    return out;
}

// A picture being encoded, and its pixels.
struct Encoding {
    std::future<Encoded> picture;
    std::int64_t pixels = 0;
};

// One request being painted. Every asynchronous step holds a reference, so
// the painting outlives whatever is still under way when it ends.
struct Painting : std::enable_shared_from_this<Painting> {
    std::shared_ptr<PluginCall> call;
    SheetPictureRequest request;
    GtkWidget* window = nullptr;  // the offscreen window, destroyed at the end
    WebKitWebView* view = nullptr;
    Owned<GCancellable> cancellable = adopt(g_cancellable_new());
    guint watchdog = 0;
    unsigned progress = 0;  // advanced by every step; the watchdog looks at it
    unsigned watched = ~0u;
    bool finished = false;
    // Holds the painting while nothing else does (before the copy has
    // loaded, between steps); dropped when it ends.
    std::shared_ptr<Painting> self;

    Owned<WebKitWebView> caller;  // the view whose page asked
    // The content rules of the painting view.
    Owned<WebKitUserContentFilter, webkit_user_content_filter_unref> rules;
    DocumentParts copy;  // the copy: its frame, and its body put in once its fonts are in
    bool shown = false;  // the view has been let go to the copy's frame: it goes nowhere else
    bool wide = false;   // laid out in a view wider than the caller's
    double sheet_left = 0;
    double sheet_top = 0;
    int device_scale = 1;
    int tile_width = 0;  // device pixels of one snapshot
    int tile_height = 0;

    std::size_t band = 0;
    std::vector<PictureTile> tiles;
    std::size_t tile = 0;
    RgbPicture picture;
    std::deque<Encoding> encoding;
    std::vector<Encoded> done;
    ByteBudget budget = std::make_shared<std::atomic<std::int64_t>>(max_encoded_bytes);

    ~Painting() { close_view(); }

    void close_view() {
        if (watchdog != 0) g_source_remove(watchdog);
        watchdog = 0;
        if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
        if (window != nullptr) gtk_widget_destroy(window);
        window = nullptr;
        view = nullptr;
    }

    void fail(std::string_view message) {
        if (finished) return;
        finished = true;
        g_cancellable_cancel(cancellable.get());
        encoding.clear();  // waits for the threads still encoding
        call->reject(message);
        close_view();
        auto last = std::move(self);  // may end the painting as this returns
    }

    void succeed() {
        finished = true;
        json::Array answer;
        answer.reserve(done.size());
        for (Encoded& picture : done) {
            answer.emplace_back(json::Object{
                {"blank", json::Value(picture.blank)},
                {"dataUrl", json::Value(std::move(picture.data_url))},
                {"height", json::Value(static_cast<std::int64_t>(picture.height))},
                {"width", json::Value(static_cast<std::int64_t>(picture.width))},
            });
        }
        done.clear();
        call->resolve(json::Value(std::move(answer)));
        close_view();
        auto last = std::move(self);  // may end the painting as this returns
    }

    // A reference for one asynchronous step, handed back to `resume`.
    gpointer hold() { return new std::shared_ptr<Painting>(shared_from_this()); }
    static std::shared_ptr<Painting> resume(gpointer data) {
        std::unique_ptr<std::shared_ptr<Painting>> held(static_cast<std::shared_ptr<Painting>*>(data));
        return *held;
    }
};

// ---- steps -------------------------------------------------------------

void paint_next_tile(Painting& p);
void open_copy(const std::shared_ptr<Painting>& p);

// Waits for the oldest picture being encoded; false when the painting has
// failed for it.
bool collect_oldest(Painting& p) {
    Encoded picture = p.encoding.front().picture.get();
    p.encoding.pop_front();
    if (picture.too_large) {
        p.fail(too_large_text());
        return false;
    }
    if (picture.data_url.empty()) {
        p.fail(encoding_failed_text);
        return false;
    }
    p.done.push_back(std::move(picture));
    return true;
}

void start_band(Painting& p) {
    if (p.band == p.request.bands.size()) {
        while (!p.encoding.empty()) {
            if (!collect_oldest(p)) return;
        }
        return p.succeed();
    }
    const PictureBand& band = p.request.bands[p.band];
    // The pixels being painted and encoded stay within their bound, and the
    // encodings at once within the machine's cores: the oldest is waited
    // for first.
    const std::int64_t pixels = std::int64_t{band.rows} * p.request.picture_width;
    const std::size_t most = std::max(1u, std::thread::hardware_concurrency());
    for (;;) {
        std::int64_t in_flight = pixels;
        for (const Encoding& e : p.encoding) in_flight += e.pixels;
        if (p.encoding.empty() || (p.encoding.size() < most && in_flight <= max_pixels_in_flight)) break;
        if (!collect_oldest(p)) return;
    }
    p.picture = RgbPicture(p.request.picture_width, band.rows);
    p.tiles = cover_band(p.request.picture_width, band.rows, p.tile_width, p.tile_height);
    p.tile = 0;
    paint_next_tile(p);
}

void finish_band(Painting& p) {
    const std::int64_t pixels = std::int64_t{p.picture.width} * p.picture.height;
    p.encoding.push_back(
        {std::async(std::launch::async, encode_jpeg, std::move(p.picture), p.request.quality, p.budget), pixels});
    p.picture = RgbPicture();
    ++p.band;
    start_band(p);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto p = Painting::resume(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (p->finished) {
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (error != nullptr) g_error_free(error);
        return;
    }
    ++p->progress;
    if (error != nullptr) g_error_free(error);
    if (surface == nullptr) return p->fail(snapshot_failed_text);
    const PictureTile& tile = p->tiles[p->tile];
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const bool usable =
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) && width >= tile.width && height >= tile.height;
    if (usable) {
        copy_snapshot(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                      format == CAIRO_FORMAT_RGB24, tile.width, tile.height, p->picture, tile.x, tile.y);
    }
    cairo_surface_destroy(surface);
    if (!usable) return p->fail(snapshot_size_text);
    ++p->tile;
    if (p->tile < p->tiles.size()) return paint_next_tile(*p);
    finish_band(*p);
}

// The answer of a script run in the copy; none when the painting has ended
// meanwhile or the script failed (then the painting fails with `failed`:
// WebKit's own text, such as "Unsupported result type" for a body too large
// for it, tells the teacher nothing).
Owned<JSCValue> script_answer(GObject* source, GAsyncResult* result, Painting& p, std::string_view failed) {
    GError* error = nullptr;
    auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (error != nullptr) g_error_free(error);
    if (p.finished) return {};
    ++p.progress;
    if (value == nullptr) p.fail(failed);
    return value;
}

void on_moved(GObject* source, GAsyncResult* result, gpointer data) {
    auto p = Painting::resume(data);
    if (!script_answer(source, result, *p, move_failed_text)) return;
    webkit_web_view_get_snapshot(p->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 p->cancellable.get(), on_snapshot, p->hold());
}

void paint_next_tile(Painting& p) {
    const PictureTile& tile = p.tiles[p.tile];
    const int top = p.request.bands[p.band].top + tile.y;
    const std::string transform =
        sheet_transform(p.sheet_left, p.sheet_top, tile.x, top, p.request.scale, p.device_scale);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "transform", "s", transform.c_str());
    const std::string body(move_script);
    webkit_web_view_call_async_javascript_function(p.view, body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   p.cancellable.get(), on_moved, p.hold());
}

double number_at(JSCValue* array, guint index) {
    auto item = adopt(jsc_value_object_get_property_at_index(array, index));
    return item != nullptr && jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : NAN;
}

void on_prepared(GObject* source, GAsyncResult* result, gpointer data) {
    auto p = Painting::resume(data);
    auto value = script_answer(source, result, *p, layout_failed_text);
    if (!value) return;
    if (jsc_value_is_string(value.get())) {
        // A style rule would see the wider view: the copy is laid out again
        // at the calling view's width.
        p->close_view();
        p->wide = false;
        return open_copy(p);
    }
    if (!jsc_value_is_array(value.get())) return p->fail(no_sheet_text);
    const double left = number_at(value.get(), 0);
    const double top = number_at(value.get(), 1);
    const double width = number_at(value.get(), 2);
    const double height = number_at(value.get(), 3);
    // The copy must be laid out as the screen shows the sheet: a sheet of
    // another size breaks its lines elsewhere.
    if (!(std::abs(width - p->request.sheet_width) <= 0.5 && std::abs(height - p->request.sheet_height) <= 0.5)) {
        return p->fail(layout_differs_text);
    }
    p->sheet_left = left;
    p->sheet_top = top;
    GtkWidget* widget = GTK_WIDGET(p->view);
    p->device_scale = std::max(1, gtk_widget_get_scale_factor(widget));
    p->tile_width = gtk_widget_get_allocated_width(widget) * p->device_scale;
    p->tile_height = gtk_widget_get_allocated_height(widget) * p->device_scale;
    if (p->tile_width <= 0 || p->tile_height <= 0) return p->fail(no_size_text);
    start_band(*p);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto& p = *static_cast<Painting*>(data);
    if (p.finished) return;
    ++p.progress;
    const std::string script(prepare_script);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "body",
                                g_variant_new_take_string(g_strndup(p.copy.body.data(), p.copy.body.size())));
    std::string media = "null";
    if (p.wide) {
        json::Array queries;
        for (const auto& [query, matches] : *p.request.media) {
            queries.emplace_back(json::Value(json::Array{json::Value(query), json::Value(matches)}));
        }
        media = json::to_string(json::Value(std::move(queries)));
    }
    g_variant_dict_insert_value(&arguments, "media", g_variant_new_string(media.c_str()));
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()),
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   p.cancellable.get(), on_prepared, p.hold());
}

gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* /*uri*/, GError* /*error*/,
                        gpointer data) {
    auto keep = static_cast<Painting*>(data)->shared_from_this();
    keep->fail(load_failed_text);
    return TRUE;
}

void on_process_gone(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/, gpointer data) {
    auto keep = static_cast<Painting*>(data)->shared_from_this();
    keep->fail(process_gone_text);
}

// The view shows the copy's frame and nothing else: once it has gone there,
// no link, form or refresh leads anywhere (the copy's own frame again
// neither), no window opens.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& p = *static_cast<Painting*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !p.shown) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && uri == copy_uri()) {
            p.shown = true;
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_watchdog(gpointer data) {
    auto p = static_cast<Painting*>(data)->shared_from_this();
    if (p->progress == p->watched) {
        p->watchdog = 0;
        p->fail(stalled_text);
        return G_SOURCE_REMOVE;
    }
    p->watched = p->progress;
    return G_SOURCE_CONTINUE;
}

// The settings of the calling view, so that the copy is laid out with the
// same fonts and sizes; only scripts in its markup are off.
Owned<WebKitSettings> copied_settings(WebKitWebView* from) {
    auto settings = adopt(webkit_settings_new());
    if (from != nullptr) {
        WebKitSettings* source = webkit_web_view_get_settings(from);
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(source), &count);
        for (guint i = 0; i < count; ++i) {
            const GParamFlags flags = specs[i]->flags;
            if ((flags & G_PARAM_READWRITE) != G_PARAM_READWRITE || (flags & G_PARAM_CONSTRUCT_ONLY) != 0) continue;
            GValue value = G_VALUE_INIT;
            g_value_init(&value, specs[i]->value_type);
            g_object_get_property(G_OBJECT(source), specs[i]->name, &value);
            g_object_set_property(G_OBJECT(settings.get()), specs[i]->name, &value);
            g_value_unset(&value);
        }
        g_free(specs);
    }
    webkit_settings_set_enable_javascript_markup(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    return settings;
}

void open_copy(const std::shared_ptr<Painting>& p) {
    WebKitWebView* caller = p->caller.get();
    auto settings = copied_settings(caller);
    auto content = adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_add_filter(content.get(), p->rules.get());
    // The same context (the program's own pages, its policy), another process.
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(caller),
                                     "settings", settings.get(), "user-content-manager", content.get(), nullptr));
    webkit_web_view_set_zoom_level(view, webkit_web_view_get_zoom_level(caller));
    GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &white);

    // As wide as the picture when that is allowed (one snapshot across),
    // else as the calling view; tall enough for the tallest picture in one
    // snapshot; within bounds, but never lower or narrower than the calling
    // view (which the screen holds, and which may itself be larger than the
    // bounds). What the page says of its view is not asked.
    int tallest = 0;
    for (const PictureBand& band : p->request.bands) tallest = std::max(tallest, band.rows);
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(caller)));
    const int caller_width = std::max(1, gtk_widget_get_allocated_width(GTK_WIDGET(caller)));
    const int caller_height = std::max(1, gtk_widget_get_allocated_height(GTK_WIDGET(caller)));
    const int width = p->wide ? std::max(caller_width, std::min((p->request.picture_width + scale - 1) / scale,
                                                                max_view_width_px / scale))
                              : caller_width;
    const int height_within = std::min(max_view_height_px, max_view_pixels / (width * scale)) / scale;
    const int height = std::max(caller_height, std::min((tallest + scale - 1) / scale, height_within));

    p->window = gtk_offscreen_window_new();
    p->view = view;
    p->shown = false;
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(view));

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), p.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), p.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), p.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), p.get());
    // The window's painting stays in memory of ours: the display's surface
    // would pass every frame of the view through its shared memory.
    gtk_widget_realize(p->window);
    g_signal_connect(gtk_widget_get_window(p->window), "create-surface",
                     G_CALLBACK(+[](GdkWindow*, gint width, gint height, gpointer) -> cairo_surface_t* {
                         return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
                     }),
                     nullptr);
    gtk_widget_show_all(p->window);
    p->watchdog = g_timeout_add_seconds(stall_seconds, on_watchdog, p.get());

    // Served by `ExportPlugin::serve`, to this view alone.
    webkit_web_view_load_uri(view, copy_uri().c_str());
}

void start_painting(const std::shared_ptr<Painting>& p) {
    auto parts = split_body(std::move(p->request.html));
    if (!parts) return p->fail(parts.error());
    p->copy = std::move(*parts);
    GtkWidget* caller = GTK_WIDGET(p->caller.get());
    const int scale = std::max(1, gtk_widget_get_scale_factor(caller));
    p->wide = p->request.media.has_value() && p->request.picture_width > gtk_widget_get_allocated_width(caller) * scale;
    open_copy(p);
}

using RulesPointer = Owned<WebKitUserContentFilter, webkit_user_content_filter_unref>;

struct ExportPlugin {
    std::weak_ptr<Painting> running;
    // The painting views' content rules, compiled at the first request.
    RulesPointer rules;
    Owned<WebKitUserContentFilterStore> store;

    bool handle(const std::shared_ptr<PluginCall>& call) {
        if (call->command() != "sheet_pictures") return false;
        auto request = read_sheet_picture_request(call->take_args());
        if (!request) {
            call->reject(request.error());
            return true;
        }
        auto* caller = static_cast<WebKitWebView*>(call->web_view());
        if (caller == nullptr) {
            call->reject(no_caller_text);
            return true;
        }
        if (auto current = running.lock(); current && !current->finished) {
            call->reject(busy_text);
            return true;
        }
        auto painting = std::make_shared<Painting>();
        painting->call = call;
        painting->request = std::move(*request);
        painting->caller = share(caller);
        painting->self = painting;
        running = painting;
        if (rules) {
            painting->rules = RulesPointer(webkit_user_content_filter_ref(rules.get()));
            start_painting(painting);
        } else {
            compile_rules(painting);
        }
        return true;
    }

    // Compiles the content rules (WebKit keeps them in a folder of the
    // program's cache), then paints; without them nothing is painted.
    void compile_rules(const std::shared_ptr<Painting>& painting) {
        if (!store) {
            const std::string id(painting->call->shell().app_context().identifier);
            auto folder =
                adopt<g_free>(g_build_filename(g_get_user_cache_dir(), id.c_str(), "painting-rules", nullptr));
            store = adopt(webkit_user_content_filter_store_new(folder.get()));
        }
        auto text =
            adopt<g_bytes_unref>(g_bytes_new_static(painting_content_rules.data(), painting_content_rules.size()));
        struct Waiting {
            ExportPlugin* plugin;
            std::shared_ptr<Painting> painting;
        };
        webkit_user_content_filter_store_save(
            store.get(), "painting-copy", text.get(), painting->cancellable.get(),
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
                GError* error = nullptr;
                RulesPointer compiled(webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error));
                if (error != nullptr) g_error_free(error);
                Painting& p = *waiting->painting;
                if (compiled) waiting->plugin->rules = RulesPointer(webkit_user_content_filter_ref(compiled.get()));
                if (p.finished) return;
                if (!compiled) return p.fail(no_rules_text);
                p.rules = std::move(compiled);
                start_painting(waiting->painting);
            },
            new Waiting{this, painting});
    }

    // The copy's frame and the library's pictures it names, to the painting
    // view of the running request alone; the pictures' addresses answer no
    // other view, and no other file.
    std::optional<PluginDocument> serve(void* web_view, std::string_view path) const {
        auto current = running.lock();
        const bool painting = current && !current->finished && current->view != nullptr && web_view == current->view;
        if (path.starts_with(library_picture_prefix)) return library_picture(painting ? current.get() : nullptr, path);
        if (!painting || path != painting_copy_path) return std::nullopt;
        PluginDocument document;
        document.content_type = "text/html; charset=utf-8";
        document.body = current->copy.frame;
        document.content_security_policy = std::string(painting_content_security_policy);
        return document;
    }

    // The library's picture at `path` for the view of `painting`, fitted to
    // the box it is painted in, or its file as it is; not found without a
    // painting, and for anything but a picture of the library.
    static PluginDocument library_picture(const Painting* painting, std::string_view path) {
        PluginDocument document;
        document.not_found = true;
        const std::optional<PictureAddress> address = read_picture_address(path);
        if (painting == nullptr || !address) return document;
        const AppHandle app{std::string(painting->call->shell().app_context().identifier)};
        auto picture = open_library_picture(app, address->library_path);
        if (!picture) return document;
        document.not_found = false;
        document.content_security_policy = std::string(painting_content_security_policy);
        if (auto fitted = fitted_picture(*picture, address->width, address->height)) {
            document.content_type = std::move(fitted->mime_type);
            document.body = std::move(fitted->bytes);
            return document;
        }
        document.content_type = std::move(picture->mime_type);
        document.file = std::move(picture->file);
        document.file_size = picture->size;
        return document;
    }

    // A picture file fitted to a box of `width` x `height` pixels; none when
    // it fits as it is, is no picture read here, or is too large to read.
    static std::optional<FittedPicture> fitted_picture(const LibraryPicture& picture, int width, int height) {
        if (picture.size > picture_max_size) return std::nullopt;
        std::string bytes(picture.size, '\0');
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::pread(picture.file.get(), bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            at += static_cast<std::size_t>(n);
        }
        return fit_picture(bytes, width, height);
    }
};

}  // namespace

Plugin export_plugin() {
    auto plugin = std::make_shared<ExportPlugin>();
    return {"export",
            [plugin](const auto& call) { return plugin->handle(call); },
            {},
            [plugin](void* web_view, std::string_view path) { return plugin->serve(web_view, path); }};
}

}  // namespace tarnelo::shell
