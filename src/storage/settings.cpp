/*
 * Keeps the per-user choices, the data library's path and the signed-in account, as key and value
 * rows in a small SQLite file of its own, so they can be read before a library is chosen. Reads go
 * through load_app_settings, which opens a new connection on each call; nothing is cached here.
 * Choosing a library has a fixed order: work out the root, prepare it on disk, store its path,
 * then read the settings back. Selecting and initialising meet in use_data_library, while saving
 * takes the given path as the root itself.
 */
#include "storage/settings.h"

#include <sys/stat.h>
#include <cstdlib>

#include "base/file_io.h"
#include "base/text.h"
#include "storage/schema.h"

namespace tarnelo {

namespace {

constexpr std::string_view settings_file_name = "tarnelo-config.sqlite";
constexpr std::string_view library_folder_name = "TarneloData";
constexpr std::string_view key_library_path = "data_library_path";
// The sign-in code in teachers.cpp writes this key as a literal, so both spellings must change
// together.
constexpr std::string_view key_current_teacher = "current_teacher_account";

// An environment variable naming an absolute folder; relative values are
// ignored as the XDG rules ask.
std::optional<std::filesystem::path> env_folder(const char* name) {
    const char* value = std::getenv(name);
    // Testing the first byte rejects an empty value as well as a relative one, since an empty
    // string has its terminator there.
    if (value == nullptr || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// The last component of `text` as a path reads it: trailing separators and
// "." components do not count; "..", a root alone or nothing gives none.
std::optional<std::string_view> last_component(std::string_view text) {
    // Each pass drops trailing separators and then looks at one component; only "." goes round
    // again. "/a/TarneloData/./" shrinks to "/a/TarneloData/.", then to "/a/TarneloData", and
    // gives "TarneloData".
    while (!text.empty()) {
        while (!text.empty() && text.back() == '/') text.remove_suffix(1);
        if (text.empty()) return std::nullopt;
        const auto slash = text.rfind('/');
        const std::string_view part = slash == std::string_view::npos ? text : text.substr(slash + 1);
        if (part == ".") {
            text.remove_suffix(part.size());
            continue;
        }
        // What ".." refers to cannot be read from the text, so it never counts as the library
        // folder: "/a/TarneloData/.." becomes "/a/TarneloData/../TarneloData".
        if (part == "..") return std::nullopt;
        return part;
    }
    return std::nullopt;
}

// Choosing the library folder itself must not nest a second one inside it: "/home/u" gives
// "/home/u/TarneloData", while "/home/u/TarneloData/" comes back unchanged. The comparison is
// case-sensitive.
std::filesystem::path library_root_for(const std::filesystem::path& folder) {
    const std::string text = folder.string();
    if (last_component(text) == library_folder_name) return folder;
    std::string root = text;
    // An empty folder gets no separator, which would turn the relative result into "/TarneloData"
    // at the filesystem root.
    if (!root.empty() && root.back() != '/') root += '/';
    root += library_folder_name;
    return std::filesystem::path(root);
}

}  // namespace

Result<std::filesystem::path> app_config_dir(const AppHandle& app) {
    std::filesystem::path base;
    if (auto xdg = env_folder("XDG_CONFIG_HOME")) {
        base = *xdg;
    } else if (auto home = env_folder("HOME")) {
        base = *home / ".config";
    } else {
        return fail("unknown path");
    }
    std::filesystem::path dir = base / app.identifier;
    // SQLite creates a missing database file but not its folders, so the folder has to exist
    // before open_settings_db runs.
    if (auto made = create_dir_all(dir); !made) return error_of(made);
    return dir;
}

Result<sql::Database> open_settings_db(const AppHandle& app) {
    auto dir = app_config_dir(app);
    if (!dir) return error_of(dir);
    auto db = sql::Database::open(sql::database_file_name(*dir / settings_file_name));
    if (!db) return error_of(db);
    // Run on every open, so callers can query at once, on first use too. The primary key on key is
    // what the ON CONFLICT(key) clause in set_setting depends on.
    auto stmt = db->prepare(
        "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT "
        "NULL)");
    if (!stmt) return error_of(stmt);
    if (auto ran = stmt->run(); !ran) return error_of(ran);
    return std::move(*db);
}

Result<std::optional<std::string>> get_setting(sql::Database& db, std::string_view key) {
    auto stmt = db.prepare("SELECT value FROM app_settings WHERE key = ?1");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, key);
    auto row = stmt->step();
    if (!row) return error_of(row);
    // A missing row is a success that holds nothing, so callers can tell "never set" from a failed
    // read.
    if (!*row) return std::optional<std::string>();
    auto value = stmt->column_text(0);
    if (!value) return error_of(value);
    return std::optional<std::string>(std::move(*value));
}

Result<void> set_setting(sql::Database& db, std::string_view key, std::string_view value) {
    const std::string now = now_text();
    // One statement both inserts and replaces, so a key keeps a single row and no earlier lookup
    // is needed.
    auto stmt = db.prepare(
        "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value, updated_at = excluded.updated_at");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, key).bind(2, value).bind(3, now);
    return stmt->run();
}

Result<AppSettings> load_app_settings(const AppHandle& app) {
    auto db = open_settings_db(app);
    if (!db) return error_of(db);
    AppSettings settings;
    auto path = get_setting(*db, key_library_path);
    if (!path) return error_of(path);
    auto account = get_setting(*db, key_current_teacher);
    if (!account) return error_of(account);
    settings.data_library_path = std::move(*path);
    settings.current_teacher_account = std::move(*account);
    return settings;
}

Result<std::filesystem::path> data_library_dir(const AppHandle& app) {
    auto settings = load_app_settings(app);
    if (!settings) return error_of(settings);
    if (!settings->data_library_path) return fail("请先选择基础数据仓库目录");
    std::filesystem::path dir(*settings->data_library_path);
    struct stat st {};
    // Every stat failure gives this answer, including a parent folder that may not be searched.
    if (::stat(dir.c_str(), &st) != 0) return fail("数据仓库目录不存在，请重新选择");
    return dir;
}

Result<AppSettings> use_data_library(const AppHandle& app, const std::filesystem::path& folder) {
    const std::filesystem::path root = library_root_for(folder);
    // Preparation comes before storing, so a folder that cannot be prepared leaves the earlier
    // choice in force.
    if (auto ready = ensure_data_library(root); !ready) return error_of(ready);
    {
        // The inner block closes this connection before load_app_settings opens its own.
        auto db = open_settings_db(app);
        if (!db) return error_of(db);
        if (auto stored = set_setting(*db, key_library_path, lossy_utf8(root.string())); !stored) {
            return error_of(stored);
        }
    }
    return load_app_settings(app);
}

Result<AppSettings> get_app_settings(const AppHandle& app) { return load_app_settings(app); }

// An absent field leaves its stored value alone, so this call cannot clear a setting. The two
// writes are not one transaction: if storing the account fails, the new path stays stored.
Result<AppSettings> save_app_settings(const AppHandle& app, const AppSettings& settings) {
    {
        auto db = open_settings_db(app);
        if (!db) return error_of(db);
        if (settings.data_library_path) {
            const std::string& path = *settings.data_library_path;
            if (auto ready = ensure_data_library(std::filesystem::path(path)); !ready) {
                return error_of(ready);
            }
            if (auto stored = set_setting(*db, key_library_path, path); !stored) {
                return error_of(stored);
            }
        }
        if (settings.current_teacher_account) {
            if (auto stored = set_setting(*db, key_current_teacher, *settings.current_teacher_account); !stored) {
                return error_of(stored);
            }
        }
    }
    return load_app_settings(app);
}

Result<AppSettings> select_data_library_dir(const AppHandle& app) {
    auto dir = app_config_dir(app);
    if (!dir) return error_of(dir);
    // The last component already matches the library folder name, so library_root_for keeps this
    // path as it is.
    return use_data_library(app, *dir / library_folder_name);
}

Result<AppSettings> init_data_library_dir(const AppHandle& app, const std::string& path) {
    // An empty path would otherwise become the relative "TarneloData", a library under the current
    // working directory.
    if (is_blank(path)) return fail("目录路径不能为空");
    return use_data_library(app, std::filesystem::path(path));
}

}  // namespace tarnelo
