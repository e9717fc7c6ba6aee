/*
 * Fills one AppContext from literals, the build's version and two generated sources. The asset
 * table is held by address only, so it must outlive the context and every copy made of it.
 */
#include "shell/app_context.h"

#include "tarnelo_version.h"

namespace tarnelo::shell {

AppContext build_app_context(const FrontEndAssetTable& assets) {
    AppContext c;
    c.product_name = "澜卷阁";
    c.version = version;
    c.identifier = "com.tarnelo.desktop";
    c.description = "澜卷阁桌面客户端";
    c.package_name = "tarnelo-desktop";
    c.window = WindowConfig{
        .label = "main",
        .url = "index.html",
        .title = "澜卷阁",
        .width = 1280,
        .height = 860,
        .min_width = 1180,
        .min_height = 720,
        .maximized = true,
    };
    c.icon_rgba = window_icon_rgba();
    c.assets = &assets;
    c.updater = built_updater_config();
    return c;
}

}  // namespace tarnelo::shell
