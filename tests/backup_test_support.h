// Shared by the backup tests: a small library with content, its snapshot for
// "unchanged" checks, and running the interoperability tools.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include "json/json.h"
#include "support/harness.h"

namespace tarnelo::backup_testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// {"key":"text"} with the text escaped as JSON.
inline std::string arg(std::string_view key, std::string_view text) {
    std::string out = "{";
    json::write_string(out, key);
    out += ':';
    json::write_string(out, text);
    return out + "}";
}

// `s` quoted for the shell.
inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; answers its exit status and leaves its output in
// `output` (standard output and error together).
inline int run(const std::string& command, std::string* output = nullptr) {
    testing::TempDir scratch;
    const fs::path log = scratch.path() / "out.txt";
    const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    if (output != nullptr) *output = slurp(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python 3 script in `dir`, with `arguments` (already quoted).
inline int python(const fs::path& dir, std::string_view script, std::string* output = nullptr,
                  const std::string& arguments = "") {
    const fs::path file = dir / "script.py";
    spit(file, script);
    return run("cd '" + dir.string() + "' && python3 '" + file.string() + "' " + arguments, output);
}

// One text per row of `sql` (columns joined by "|"), rows joined by "\n".
inline std::string query(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) out += '|';
                const unsigned char* t = sqlite3_column_text(stmt, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out += '\n';
        }
    } else {
        out = std::string("<error> ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// What a restore may change, as text: every file and folder of the library
// but the database files, backups and imports, with contents, and the
// database's questions and assets rows.
inline std::map<std::string, std::string> snapshot(const fs::path& library) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(library); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), library).generic_string();
        if (rel.starts_with("tarnelo.sqlite") || rel.starts_with("backups") || rel.starts_with("imports")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        state[rel] = it->is_symlink() ? "<link>" : it->is_directory() ? "<dir>" : slurp(it->path());
    }
    state["<questions>"] = query(library / "tarnelo.sqlite", "SELECT id, title FROM questions ORDER BY id");
    state["<assets>"] = query(library / "tarnelo.sqlite", "SELECT id, file_path FROM assets ORDER BY id");
    state["<wal>"] = fs::exists(library / "tarnelo.sqlite-wal") ? "wal" : "";
    return state;
}

inline std::string describe(const std::map<std::string, std::string>& state) {
    std::string out;
    for (const auto& [k, v] : state) out += k + " (" + std::to_string(v.size()) + " bytes)\n";
    return out;
}

// A test with a library holding a question, an imported picture, a board,
// a sub-folder of images, a non-ASCII name, an export and an old backup.
class BackupLibraryTest : public testing::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        library = make_library(root() / "lib");
    }

    fs::path make_library(const fs::path& where) {
        auto made = testing::call("init_data_library_dir", arg("path", where.string()));
        EXPECT_TRUE(made.ok) << made.json;
        const fs::path lib = made.value().find("dataLibraryPath")->as_string();
        add_question("第一题");
        const fs::path picture = root() / "pic.png";
        spit(picture, std::string("\x89PNG\r\n\x1a\n picture", 16));
        EXPECT_TRUE(testing::call("import_asset", arg("sourcePath", picture.string())).ok);
        EXPECT_TRUE(testing::call("save_board",
                                  R"({"boardJson":"{\"s\":[]}","previewDataUrl":"data:image/png;base64,iVBORw0KGgo="})")
                        .ok);
        spit(lib / "assets/images/old/a.txt", "old a");
        spit(lib / "assets/images/old/deeper/b.txt", "old b");
        spit(lib / "assets/images/图片 一.png", "中文");
        spit(lib / "assets/images/empty.bin", "");
        spit(lib / "assets/exports/kept.json", "{}");
        spit(lib / "backups/older.zip", "older");
        return lib;
    }

    void add_question(const std::string& title) {
        auto saved = testing::call(
            "question_save",
            R"({"question":{"title":")" + title +
                R"(","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"","createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})");
        EXPECT_TRUE(saved.ok) << saved.json;
    }

    // Exports a backup and answers its path.
    fs::path export_backup() {
        auto exported = testing::call("export_data_backup");
        EXPECT_TRUE(exported.ok) << exported.json;
        return exported.ok ? fs::path(exported.value().find("filePath")->as_string()) : fs::path();
    }

    testing::CallResult restore(const fs::path& archive) {
        return testing::call("restore_data_backup", arg("sourcePath", archive.string()));
    }

    // The imports folder holds no work folder, and no staging is left.
    void expect_no_leftovers() {
        EXPECT_TRUE(fs::is_empty(library / "imports"));
        EXPECT_FALSE(fs::exists(library / ".tarnelo-restore"));
    }

    fs::path library;
};

// A library that was backed up and then moved on: `new_archive` holds the
// library as it was (`new_state`); the live library (`old_state`) has a
// question, pictures and boards more or less, and is in `old_archive`.
class BackedUpLibraryTest : public BackupLibraryTest {
protected:
    void SetUp() override {
        BackupLibraryTest::SetUp();
        new_archive = export_backup();
        new_state = snapshot(library);
        add_question("written after the backup");
        fs::remove_all(library / "assets/images/old");
        spit(library / "assets/boards/later.json", "later");
        spit(library / "assets/thumbs/later.png", "later");
        old_state = snapshot(library);
        old_archive = export_backup();
        ASSERT_NE(old_state, new_state);
    }

    fs::path new_archive, old_archive;
    std::map<std::string, std::string> new_state, old_state;
};

}  // namespace tarnelo::backup_testing
