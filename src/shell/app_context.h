// Everything about the application that is fixed when it is built: its
// identity, its one window, its icon and its page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/asset_table.h"

namespace tarnelo::shell {

struct WindowConfig {
    std::string_view label;
    std::string_view url;  // a path inside the page assets
    std::string_view title;
    int width = 0;  // the restored size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool maximized = false;
};

// The updater's deployment settings, fixed when the program is built.
struct UpdaterConfig {
    std::string_view endpoint;  // https://…/tarnelo/latest.json; empty when the build has none
    std::string_view pubkey;    // Base64 of a minisign public-key file (its two lines)
};

struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    std::string_view package_name;
    WindowConfig window;
    // The default window icon: 32 x 32 RGBA pixels, rows top to bottom.
    std::span<const std::uint8_t> icon_rgba;
    const FrontEndAssetTable* assets = nullptr;
    // The plugin settings of "updater".
    UpdaterConfig updater;
};

inline constexpr int window_icon_size = 32;

// The complete context with `assets` as the page. No side effects.
AppContext build_app_context(const FrontEndAssetTable& assets);

// The default window icon's pixels (a generated source).
std::span<const std::uint8_t> window_icon_rgba();

// The updater settings this build was given (a generated source).
UpdaterConfig built_updater_config();

}  // namespace tarnelo::shell
