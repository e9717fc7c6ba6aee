// The running application as the commands see it: through it the storage
// layer finds the per-user configuration folder.
#pragma once

#include <string>

namespace tarnelo {

struct AppHandle {
    // The application identifier; the configuration folder is named after it.
    std::string identifier = "com.tarnelo.desktop";
};

}  // namespace tarnelo
