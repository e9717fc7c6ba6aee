// The export plugin: pictures of an export sheet, painted by the web view
// itself from the page's copy of its document.
#pragma once

#include "shell/plugin.h"

namespace tarnelo::shell {

// Command "sheet_pictures": the pictures of the sheet marked in the page's
// copy of its document, within the bounds of shell/export/sheet_picture.h.
Plugin export_plugin();

}  // namespace tarnelo::shell
