// The library's own picture files, opened for reading where a view is shown
// them by their library path (the export's painting view).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_io.h"
#include "storage/app_handle.h"

namespace tarnelo {

// A picture file of the library, open for reading.
struct LibraryPicture {
    FileDescriptor file;
    std::uint64_t size = 0;
    std::string mime_type;  // mime_for_extension of its name's extension (files/assets.h)
};

// Opens the file at `relative_path` (as "assets/images/NAME") of the chosen
// library, holding the library's lock while it does. Only a regular file
// below the library's assets/images, assets/boards or assets/thumbs folder
// opens, also one a link leads to as long as it lies there:
// - a path that is not "assets/", one of those folders and plain names
//   ("/"-separated; none empty, "." or ".."; no backslash, no NUL), is
//   refused before the library is looked up: "资源路径不合法";
// - a missing file, or anything but a regular file, is refused unopened:
//   "图片不存在";
// - a file that lies elsewhere once every link is followed (the library's
//   database, or a file outside the library) is refused: "资源路径不合法".
// Nothing is left open on failure.
Result<LibraryPicture> open_library_picture(const AppHandle& app, std::string_view relative_path);

}  // namespace tarnelo
