// The settings database and the choice of the data library.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/records.h"
#include "storage/app_handle.h"
#include "storage/sqlite.h"

namespace tarnelo {

// The per-user configuration folder ($XDG_CONFIG_HOME, else $HOME/.config,
// joined with the application identifier), created with its parents. Answers
// "unknown path" when neither variable names a folder.
Result<std::filesystem::path> app_config_dir(const AppHandle& app);

// A connection to "tarnelo-config.sqlite" with the table app_settings in place.
Result<sql::Database> open_settings_db(const AppHandle& app);

// The value of `key`, none when it has no row.
Result<std::optional<std::string>> get_setting(sql::Database& db, std::string_view key);

// Stores `value` under `key` with the current time.
Result<void> set_setting(sql::Database& db, std::string_view key, std::string_view value);

// Both settings, read afresh.
Result<AppSettings> load_app_settings(const AppHandle& app);

// The data library folder, exactly as stored. Answers "请先选择基础数据仓库目录"
// when none is chosen and "数据仓库目录不存在，请重新选择" when it is gone.
Result<std::filesystem::path> data_library_dir(const AppHandle& app);

// Makes `folder` (or its "TarneloData" child) the data library: prepares it,
// stores its path and answers the settings read afresh. On failure nothing is
// stored, though folders already made stay.
Result<AppSettings> use_data_library(const AppHandle& app, const std::filesystem::path& folder);

// The commands.
Result<AppSettings> get_app_settings(const AppHandle& app);
Result<AppSettings> save_app_settings(const AppHandle& app, const AppSettings& settings);
Result<AppSettings> select_data_library_dir(const AppHandle& app);
Result<AppSettings> init_data_library_dir(const AppHandle& app, const std::string& path);

}  // namespace tarnelo
