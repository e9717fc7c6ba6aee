// The updater plugin: checks the update endpoint, downloads and verifies a
// release, and installs it in place of the running program.
#pragma once

#include "shell/plugin.h"

namespace tarnelo::shell {

// Commands "check", "download", "install" and "download_and_install". Its
// settings come from the application context when the shell starts it.
Plugin updater_plugin();

}  // namespace tarnelo::shell
