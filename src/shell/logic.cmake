# The shell's pure logic (no GTK): asset table, serving rules, permissions,
# call channel texts, picker options, when a page that ended is loaded again,
# the export's request rules and the updater's release, signature, download
# and install steps. Included by the shell and by the tests.
if(NOT TARGET tarnelo_shell_logic)
  set(_shell_dir ${CMAKE_SOURCE_DIR}/src/shell)

  # The default window icon, stored as 32 x 32 RGBA pixels.
  set(_icon_rgba ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_icon_rgba})
  file(READ ${_icon_rgba} _icon_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," TARNELO_ICON_BYTES "${_icon_hex}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/window_icon.cpp CONTENT
"// Generated from icons/32x32.rgba; do not edit.
#include \"shell/app_context.h\"

namespace tarnelo::shell {
namespace {
constexpr std::uint8_t pixels[] = {@TARNELO_ICON_BYTES@};
static_assert(sizeof pixels == window_icon_size * window_icon_size * 4);
}  // namespace
std::span<const std::uint8_t> window_icon_rgba() { return pixels; }
}  // namespace tarnelo::shell
" @ONLY)

  # The updater's build settings (set by the top-level CMakeLists).
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/updater_config.cpp CONTENT
"// Generated from the build settings TARNELO_UPDATE_ENDPOINT and TARNELO_UPDATE_PUBKEY; do not edit.
#include \"shell/app_context.h\"

namespace tarnelo::shell {
UpdaterConfig built_updater_config() {
    return {R\"tarnelo_url(@TARNELO_BUILT_UPDATE_ENDPOINT@)tarnelo_url\", \"@TARNELO_BUILT_UPDATE_PUBKEY@\"};
}
}  // namespace tarnelo::shell
" @ONLY)

  add_library(tarnelo_shell_logic STATIC
    ${_shell_dir}/siphash.cpp
    ${_shell_dir}/asset_table.cpp
    ${_shell_dir}/serving.cpp
    ${_shell_dir}/permissions.cpp
    ${_shell_dir}/ipc.cpp
    ${_shell_dir}/dialog_options.cpp
    ${_shell_dir}/page_ends.cpp
    ${_shell_dir}/app_context.cpp
    ${_shell_dir}/export/sheet_picture.cpp
    ${_shell_dir}/export/picture_address.cpp
    ${_shell_dir}/updater/release.cpp
    ${_shell_dir}/updater/minisign.cpp
    ${_shell_dir}/updater/http.cpp
    ${_shell_dir}/updater/install.cpp
    ${_shell_dir}/updater/client.cpp
    ${CMAKE_BINARY_DIR}/generated/window_icon.cpp
    ${CMAKE_BINARY_DIR}/generated/updater_config.cpp)
  target_link_libraries(tarnelo_shell_logic PUBLIC tarnelo_core PRIVATE PkgConfig::BROTLI PkgConfig::CURL)
  target_include_directories(tarnelo_shell_logic PUBLIC ${CMAKE_BINARY_DIR}/generated)

  # The page's calls read from their JavaScript values: JavaScriptCore, no GTK.
  pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
  add_library(tarnelo_shell_ipc_value STATIC ${_shell_dir}/ipc_value.cpp)
  target_link_libraries(tarnelo_shell_ipc_value PUBLIC tarnelo_shell_logic PkgConfig::JSC)
endif()
