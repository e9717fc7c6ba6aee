// Shared fixture of the storage tests: an isolated settings folder with a
// chosen data library, and direct SQL access to that library's database.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/library.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "support/harness.h"

namespace tarnelo::testing {

// Quotes `text` as a JSON string.
inline std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// A member of an answer object as text ("" when absent or not text).
inline std::string text_of(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    return m && m->is_string() ? m->as_string() : std::string();
}
// A member of an answer object as an integer (-1 when absent or not one).
inline std::int64_t int_of(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    if (m && m->is_unsigned()) return static_cast<std::int64_t>(m->as_unsigned());
    if (m && m->is_negative()) return m->as_negative();
    return -1;
}

// A test whose data library is not chosen yet; `use_library()` chooses one.
class StorageTest : public IsolatedTest {
protected:
    // Chooses root()/"lib" as the library (it becomes root()/"lib/TarneloData").
    void use_library() {
        const auto answer = call("init_data_library_dir", R"({"path":)" + json_text((root() / "lib").string()) + "}");
        ASSERT_TRUE(answer.ok) << answer.json;
    }
    std::filesystem::path library_root() const { return root() / "lib" / "TarneloData"; }

    // A direct connection to the library database, for arranging and checking.
    sql::Database library_db() const { return open_file(library_root() / library_database_name); }

    static sql::Database open_file(const std::filesystem::path& path) {
        auto db = sql::Database::open(path.string());
        EXPECT_TRUE(db.has_value()) << (db ? "" : db.error());
        return db ? std::move(*db) : sql::Database();
    }

    // Runs SQL on the library database, failing the test on error.
    void sql_exec(const std::string& statements) const {
        auto db = library_db();
        auto done = db.exec(statements);
        ASSERT_TRUE(done.has_value()) << done.error() << "\n" << statements;
    }

    // The rows of `query` on `db`, every column as text (NULL as "NULL"),
    // columns joined with "|".
    static std::vector<std::string> rows(sql::Database& db, const std::string& query) {
        std::vector<std::string> out;
        auto stmt = db.prepare(query);
        EXPECT_TRUE(stmt.has_value()) << (stmt ? "" : stmt.error()) << "\n" << query;
        if (!stmt) return out;
        while (true) {
            auto row = stmt->step();
            EXPECT_TRUE(row.has_value()) << (row ? "" : row.error());
            if (!row || !*row) break;
            std::string line;
            for (int i = 0; i < stmt->column_count(); ++i) {
                if (i) line += '|';
                auto v = stmt->column_optional_text(i);
                if (v && *v) {
                    line += **v;
                } else if (stmt->column_is_null(i)) {
                    line += "NULL";
                } else {
                    auto n = stmt->column_int64(i);
                    line += n ? std::to_string(*n) : "?";
                }
            }
            out.push_back(std::move(line));
        }
        return out;
    }
    std::vector<std::string> library_rows(const std::string& query) const {
        auto db = library_db();
        return rows(db, query);
    }

    // The answer of a call that must succeed.
    static json::Value ok(std::string_view name, std::string_view args = "{}") {
        const auto answer = call(name, args);
        EXPECT_TRUE(answer.ok) << name << " " << args << " -> " << answer.json;
        return answer.value();
    }
    // The rejection text of a call that must fail.
    static std::string refused(std::string_view name, std::string_view args = "{}") {
        const auto answer = call(name, args);
        EXPECT_FALSE(answer.ok) << name << " " << args << " -> " << answer.json;
        return answer.error();
    }

    static void write_file(const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
};

}  // namespace tarnelo::testing
