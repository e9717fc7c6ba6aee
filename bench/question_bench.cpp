// How fast the question bank is read, against a floor.
//
// For libraries of 1,000, 10,000 and 100,000 generated questions (Chinese
// stems of 100 to 300 characters with TeX, four options, two tags, two
// knowledge points, a category tree of 50 nodes) every measured command runs
// through the real dispatcher, and beside it its floor: bare SQLite calls
// doing the same mandatory work (the library opening statements, then one
// prepared statement per table reading the same rows) and writing the same
// JSON. Each floor's output is checked against the command's answer before
// anything is timed.
//
//   build/tarnelo-question-bench [--benchmark_filter=...]
//
// Libraries are generated once into $TARNELO_BENCH_DIR (default
// /tmp/tarnelo-bench-questions) and reused by later runs.
#include <sqlite3.h>
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/dispatcher.h"
#include "json/json.h"

namespace {

namespace fs = std::filesystem;
using tarnelo::json::write_string;

// Stored in each library's "generated" file and compared by library(). Raise it whenever
// generate() would write different rows; otherwise libraries already on disk keep being reused
// with their old contents.
constexpr int generation_version = 1;

// A variable that is set but empty counts as unset, so the paths built from this one never start
// from an empty path.
fs::path bench_dir() {
    const char* dir = std::getenv("TARNELO_BENCH_DIR");
    return dir != nullptr && *dir ? fs::path(dir) : fs::path("/tmp/tarnelo-bench-questions");
}

// Exits the process at once, so callers need no error path. A failure inside generate() leaves no
// "generated" file behind, and the next run then builds that library again.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "question bench: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Calls through the dispatcher.

tarnelo::AppHandle app;

// Runs one command and returns its reply text; an error reply ends the program. The responder
// writes to locals by reference and they are read right after the dispatch, so the reply has to
// arrive before dispatch_command returns. If no reply comes, ok stays false and that too ends the
// program.
std::string call(std::string_view name, std::string_view args_json) {
    auto args = tarnelo::json::parse(args_json);
    if (!args) die("bad arguments " + std::string(args_json));
    tarnelo::CommandCall c;
    c.name = std::string(name);
    c.arguments = std::move(*args);
    c.app = &app;
    std::string body;
    bool ok = false;
    c.responder = [&](tarnelo::CommandReply reply) {
        ok = reply.has_value();
        body = ok ? std::move(*reply) : std::move(reply.error());
    };
    if (!tarnelo::dispatch_command(c)) die("no command " + std::string(name));
    if (!ok) die(std::string(name) + " failed: " + body);
    return body;
}

// ---------------------------------------------------------------------------
// Raw SQLite helpers for the generator and the floor.

struct Db {
    // Owned by this object and closed in the destructor. Functions take a Db by reference, and
    // open_bare hands one over in a unique_ptr, because a copied Db would close the same handle
    // twice.
    sqlite3* h = nullptr;
    explicit Db(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &h,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            die("open " + path.string());
        sqlite3_extended_result_codes(h, 1);
        // Waits up to 5,000 ms for a lock held by another connection before giving up with a busy
        // error, which exec() and row() treat as fatal.
        sqlite3_busy_timeout(h, 5000);
    }
    ~Db() { sqlite3_close_v2(h); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            die(std::string(err ? err : "?") + ": " + sql);
    }
};

struct Stmt {
    // Owned like the connection in Db. Declare a Stmt after its Db, so that it is finalized before
    // the connection closes.
    sqlite3_stmt* s = nullptr;
    Stmt(Db& db, std::string_view sql) {
        if (sqlite3_prepare_v2(db.h, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
            die(std::string(sqlite3_errmsg(db.h)) + ": " + std::string(sql));
    }
    ~Stmt() { sqlite3_finalize(s); }
    // Parameter numbers start at 1, while the column numbers taken by i(), null() and t() start at
    // 0. Returning the statement lets binds be chained and ended with run() or row().
    Stmt& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view t) {
        // SQLITE_TRANSIENT makes SQLite copy the text during the call. The generator binds
        // temporary strings in one statement and runs the insert in a later one, when those
        // strings are already gone.
        sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return *this;
    }
    // True means a row is ready to be read, false means the statement has finished; other results
    // end the program. A finished statement still has to be reset before new values can be bound
    // to it.
    bool row() {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) die(sqlite3_errmsg(sqlite3_db_handle(s)));
        return false;
    }
    void run() {
        while (row()) {
        }
        // Makes the statement ready for new binds. A reset keeps the old values, so a parameter
        // that is not bound again is reused in the next run.
        sqlite3_reset(s);
    }
    std::int64_t i(int c) const { return sqlite3_column_int64(s, c); }
    bool null(int c) const { return sqlite3_column_type(s, c) == SQLITE_NULL; }
    // The view points into memory owned by SQLite and holds only until the next step, reset or
    // finalize, so callers copy or write it out at once. NULL reads as empty text; use null()
    // where the difference matters.
    std::string_view t(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, c))};
    }
};

// ---------------------------------------------------------------------------
// The generated libraries.

const char* const topics[] = {"函数", "数列", "几何", "概率", "向量", "导数", "不等式", "三角", "复数", "统计"};
// Every character here must take exactly three bytes in UTF-8, because chinese() picks by byte
// offset. A letter or digit added to this list would make it cut later characters in half.
constexpr std::string_view hanzi =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
    "行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些"
    "然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月"
    "公";
const char* const tex[] = {
    "$x^2+2x+1=0$", "$\\frac{a}{b}$",           "$\\sqrt{3}$",  "$\\int_0^1 f(x)\\,dx$", "$\\sin\\theta$",
    "$a_n=2^n$",    "$\\vec{a}\\cdot\\vec{b}$", "$P(A\\cup B)$"};

// Returns count characters drawn from hanzi, with a TeX piece put in before the characters at
// index 37, 74 and so on. These pieces are not counted: a count of 40 gives 40 characters and one
// formula, a count of 12 gives no formula.
std::string chinese(std::mt19937_64& rng, int count) {
    std::string out;
    const std::size_t chars = hanzi.size() / 3;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 37 == 0) out += tex[rng() % std::size(tex)];
        out += hanzi.substr((rng() % chars) * 3, 3);
    }
    return out;
}

fs::path library_folder(int size) { return bench_dir() / ("lib-" + std::to_string(size)); }
// The folder above is what the init command is given; the database and the assets lie in this
// directory inside it.
fs::path library_root(int size) { return library_folder(size) / "TarneloData"; }

struct Library {
    int size = 0;
    std::vector<std::int64_t> batch_ids;  // 50 ids spread over the library
    std::int64_t get_id = 0;              // one in the middle of the library
    // The paper that library() saves from batch_ids, so the paper and the batch cases read the
    // same 50 questions.
    std::int64_t paper_id = 0;
    // Must equal the categoryId written out in command_args for the subtree case, or the floor
    // would collect another subtree than the command.
    std::int64_t subtree_root = 0;
};

void select_library(int size) {
    std::string path;
    // Writes the path as a quoted and escaped JSON string, so a bench directory with quotes or
    // backslashes in its name still gives valid arguments.
    write_string(path, library_folder(size).string());
    call("init_data_library_dir", "{\"path\":" + path + "}");
}

// Rebuilds one library from nothing. The real init command creates the files and the schema, then
// direct SQL fills the tables, which avoids one dispatcher call per question. The marker file
// comes last, so a run broken off at an earlier point is not mistaken for a finished library.
void generate(int size) {
    fs::remove_all(library_folder(size));
    select_library(size);  // creates the empty library
    Db db(library_root(size) / "tarnelo.sqlite");
    // The seed depends only on the size, for example 20241601 for 1,000 questions, so a rebuild
    // repeats the same draws. Adding, removing or moving a draw changes all text after it and
    // calls for a new generation_version.
    std::mt19937_64 rng(20240601u + static_cast<unsigned>(size));
    // One transaction holds all the inserts. Without it each insert would commit by itself, which
    // is far slower for 100,000 questions with their options and links.
    db.exec("BEGIN");
    {
        // Categories: 5 roots, 3 children each, 2 grandchildren each.
        Stmt cat(db,
                 "INSERT INTO question_categories (id, parent_id, name, sort_order, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, '2024-01-01 08:00:00', '2024-01-01 08:00:00')");
        // Ids are given parent first: root 1, child 2 with 3 and 4, child 5 with 6 and 7, child 8
        // with 9 and 10, then root 11. Each root thus covers ten ids in a row, 50 in all, and the
        // subtree of category 1 is ids 1 to 10.
        int id = 1;
        for (int r = 0; r < 5; ++r) {
            const int root = id++;
            cat.bind(1, root).bind(3, "第" + std::to_string(r + 1) + "册").bind(4, r);
            // Binds survive a reset, so the parent from the previous root's last grandchild is
            // still set here. Without this line root 11 would be stored as a child of category 8.
            sqlite3_bind_null(cat.s, 2);
            cat.run();
            for (int c = 0; c < 3; ++c) {
                const int child = id++;
                cat.bind(1, child).bind(2, root).bind(3, "第" + std::to_string(c + 1) + "章").bind(4, c).run();
                for (int g = 0; g < 2; ++g) {
                    cat.bind(1, id++).bind(2, child).bind(3, "第" + std::to_string(g + 1) + "节").bind(4, g).run();
                }
            }
        }
        Stmt tag(db, "INSERT INTO tags (id, name) VALUES (?1, ?2)");
        // The topic follows t % 10 and the ending changes after every ten tags, which gives 40
        // different names. Tag 10 is 函数基础 and tag 30 is 函数真题, the two names that the save case
        // uses.
        for (int t = 1; t <= 40; ++t)
            tag.bind(1, t)
                .bind(2, std::string(topics[t % 10]) + (t <= 10   ? "基础"
                                                        : t <= 20 ? "提高"
                                                        : t <= 30 ? "真题"
                                                                  : "模拟"))
                .run();
        Stmt point(db,
                   "INSERT INTO knowledge_points (id, parent_id, sort_order, created_at, updated_at, name) "
                   "VALUES (?1, NULL, ?1, '2024-01-01 08:00:00', '2024-01-01 08:00:00', ?2)");
        for (int k = 1; k <= 200; ++k) point.bind(1, k).bind(2, "知识点" + std::to_string(k) + chinese(rng, 4)).run();

        Stmt q(db,
               "INSERT INTO questions (id, category_id, title, stem, image_text, year, question_no, question_type, "
               "difficulty, answer, analysis, created_by, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'mosuli', ?12, ?12)");
        Stmt o(db,
               "INSERT INTO question_options (question_id, option_key, content, image_text, sort_order) "
               "VALUES (?1, ?2, ?3, '', ?4)");
        // The two draws for a question can hit the same tag. OR IGNORE lets a uniqueness conflict
        // pass, so such a question ends up with one tag instead of stopping the generator; the
        // knowledge points below work the same way.
        Stmt qt(db, "INSERT OR IGNORE INTO question_tags (question_id, tag_id) VALUES (?1, ?2)");
        Stmt qk(db,
                "INSERT OR IGNORE INTO question_knowledge_points (question_id, knowledge_point_id) VALUES (?1, ?2)");
        const char* const keys[] = {"A", "B", "C", "D"};
        for (int i = 1; i <= size; ++i) {
            // Goes into both the title and the stem. About one question in ten gets 函数, the word
            // that the keyword and title cases search for.
            const char* topic = topics[rng() % 10];
            q.bind(1, i).bind(2, static_cast<std::int64_t>(rng() % 50 + 1));
            q.bind(3, "第" + std::to_string(i) + "题 " + topic + chinese(rng, 6));
            // The stem has 40 characters, the topic, then 60 to 259 more, so 100 to 299 drawn
            // characters besides the topic and the TeX pieces.
            q.bind(4, chinese(rng, 40) + topic + chinese(rng, static_cast<int>(60 + rng() % 200)));
            // About one question in ten gets an image path. Only the text is stored; no image file
            // is written.
            q.bind(5, rng() % 10 == 0 ? "assets/images/q" + std::to_string(i) + ".png" : std::string());
            q.bind(6, std::to_string(2015 + rng() % 10)).bind(7, std::to_string(rng() % 22 + 1));
            q.bind(8, "单选题").bind(9, static_cast<std::int64_t>(rng() % 6)).bind(10, "A");
            q.bind(11, chinese(rng, static_cast<int>(40 + rng() % 80))).bind(12, "2024-03-01 10:00:00");
            q.run();
            for (int k = 0; k < 4; ++k) o.bind(1, i).bind(2, keys[k]).bind(3, chinese(rng, 12)).bind(4, k).run();
            for (int k = 0; k < 2; ++k) qt.bind(1, i).bind(2, static_cast<std::int64_t>(rng() % 40 + 1)).run();
            for (int k = 0; k < 2; ++k) qk.bind(1, i).bind(2, static_cast<std::int64_t>(rng() % 200 + 1)).run();
        }
    }
    // The block above has ended, so all insert statements are finalized before the commit.
    db.exec("COMMIT");
    // The temporary stream is flushed and closed at the end of this statement. It must stay after
    // the commit, since library() takes the number in this file as proof that the rows are there.
    std::ofstream(library_folder(size) / "generated") << generation_version;
}

// Gives the library of this size, ready to use and selected in the program. The first request in a
// process checks or generates it and saves its paper; later ones only select it again if another
// size was used in between. References stay valid because map entries do not move when others are
// added.
Library& library(int size) {
    static std::map<int, Library> libraries;
    static int selected = 0;
    auto [it, fresh] = libraries.try_emplace(size);
    Library& lib = it->second;
    if (fresh) {
        lib.size = size;
        int version = 0;
        // A missing or unreadable file leaves version at 0, which differs from generation_version
        // and so leads to generate().
        std::ifstream(library_folder(size) / "generated") >> version;
        if (version != generation_version) generate(size);
        select_library(size);
        // Steps through the library by a prime and wraps around: for 1,000 questions the ids begin
        // 1, 920, 839. As 7919 shares no factor with the sizes used, the 50 ids are distinct, and
        // they stay within 1 to size.
        for (int k = 0; k < 50; ++k) lib.batch_ids.push_back(1 + (static_cast<std::int64_t>(k) * 7919) % size);
        lib.get_id = size / 2;
        std::string entries;
        for (std::size_t k = 0; k < lib.batch_ids.size(); ++k)
            entries += (k ? "," : "") + std::string("{\"questionId\":") + std::to_string(lib.batch_ids[k]) +
                       ",\"sortOrder\":0}";
        {
            // A library kept on disk still holds the paper of an earlier run. Removing it leaves
            // exactly one paper per run, and the block closes this connection before the command
            // below opens the library.
            Db db(library_root(size) / "tarnelo.sqlite");
            db.exec("DELETE FROM paper_questions; DELETE FROM papers");
        }
        const std::string detail = call(
            "paper_save", "{\"paper\":{\"title\":\"期末卷\",\"remark\":\"\",\"createdBy\":\"mosuli\",\"questions\":[" +
                              entries + "]}}");
        // The id is copied out as a number in this same statement, since the parsed reply is a
        // temporary that is gone afterwards.
        lib.paper_id = tarnelo::json::parse(detail)->find("paper")->find("id")->as_unsigned();
        lib.subtree_root = 1;
        selected = size;
    }
    // Commands work on the library selected last, so coming back to a size used earlier needs a
    // new selection, or they would answer from the wrong one.
    if (selected != size) {
        select_library(size);
        selected = size;
    }
    return lib;
}

// ---------------------------------------------------------------------------
// The floor.

// The statements every command's library opening runs, bare.
struct BareOpen {
    std::string schema;  // the schema batch, as the library holds it
    // Read from the environment when the object is built, so main() must have set XDG_CONFIG_HOME
    // by then.
    fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.tarnelo.desktop" / "tarnelo-config.sqlite";
};

// Built on the first call, which happens inside a benchmark. A global object would be built before
// main() and would miss the config directory set there.
BareOpen& bare() {
    static BareOpen b;
    return b;
}

// Turns the schema of an existing library into a batch that can be run against it again. It runs
// once, for whichever size comes first, and the same batch then serves all sizes.
void prepare_bare(int size) {
    Db db(library_root(size) / "tarnelo.sqlite");
    // Entries without SQL are SQLite's automatic indexes and cannot be created by hand. Descending
    // type order puts tables before the indexes that need them. The index on parent_id is left out
    // because open_bare creates it in a step of its own.
    Stmt s(db,
           "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
           "AND name <> 'idx_knowledge_points_parent' ORDER BY type DESC, rowid");
    std::string batch;
    while (s.row()) {
        std::string stmt(s.t(0));
        for (const char* kind : {"CREATE TABLE ", "CREATE INDEX "}) {
            // SQLite stores the statements without IF NOT EXISTS, and running them as they are
            // would fail on a library that already has the tables. "CREATE TABLE papers" becomes
            // "CREATE TABLE IF NOT EXISTS papers".
            if (stmt.rfind(kind, 0) == 0) stmt.insert(std::string_view(kind).size(), "IF NOT EXISTS ");
        }
        batch += stmt + ";\n";
    }
    bare().schema = batch;
}

// Repeats the opening work in order: settings, directories, schema, column lookups, repairs of old
// rows, the teacher account. What the queries return is thrown away, since only their cost counts.
// The settings and the setup each use a connection of their own, closed before the one that is
// returned is opened. prepare_bare must have run first.
std::unique_ptr<Db> open_bare(int size) {
    {
        Db settings(bare().settings);
        settings.exec(
            "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT "
            "NULL)");
        Stmt get(settings, "SELECT value FROM app_settings WHERE key = ?1");
        for (const char* key : {"data_library_path", "current_teacher_account"}) {
            get.bind(1, key);
            while (get.row()) {
            }
            // Needed before the next key can be bound; SQLite refuses a bind on a statement that
            // has been stepped and not reset.
            sqlite3_reset(get.s);
        }
    }
    const fs::path root = library_root(size);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) die("no library");
    // The empty entry stands for the library directory itself. Directories that already exist are
    // left as they are, so on a reused library this costs only the lookups.
    for (const char* sub :
         {"", "assets/images", "assets/boards", "assets/thumbs", "assets/exports", "backups", "imports"})
        fs::create_directories(root / sub);
    {
        Db db(root / "tarnelo.sqlite");
        db.exec(bare().schema);
        Stmt columns(db, "SELECT name FROM pragma_table_info(?1)");
        for (const char* table : {"questions", "question_options", "knowledge_points"}) {
            columns.bind(1, table);
            while (columns.row()) {
            }
            sqlite3_reset(columns.s);
        }
        // Generated knowledge points have both times filled in, so these updates change nothing
        // here, but the search for empty values is still part of the cost.
        for (const char* u : {"UPDATE knowledge_points SET created_at = ?1 WHERE created_at = ''",
                              "UPDATE knowledge_points SET updated_at = ?1 WHERE updated_at = ''"}) {
            Stmt(db, u).bind(1, "2024-01-01 00:00:00").run();
        }
        db.exec("CREATE INDEX IF NOT EXISTS idx_knowledge_points_parent ON knowledge_points(parent_id)");
        Stmt count(db, "SELECT COUNT(*) FROM teachers WHERE account = 'mosuli'");
        count.row();
        Stmt(db,
             "UPDATE teachers SET name = '蓝槿', updated_at = ?1 WHERE account = 'mosuli' AND (name = '' OR name = "
             "'槿槿老师')")
            .bind(1, "2024-01-01 00:00:00")
            .run();
    }
    return std::make_unique<Db>(root / "tarnelo.sqlite");
}

struct FloorFilter {
    // An empty set and an empty title each mean no restriction; if both are given, a question has
    // to meet both.
    std::unordered_set<std::int64_t> categories;
    std::string title;
};

struct FloorQuestion {
    // Unfinished JSON pieces: head is an object without its closing brace, the others are list
    // items joined by commas without brackets. floor_questions adds the missing characters when it
    // puts them together.
    std::string head, options, tags, points, point_ids;
    bool keep = true;
};

void add_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

// Reads the questions `ids` (all of the table when `all`), one statement per
// table, and writes them as a JSON array in the order of `ids`.
void floor_questions(Db& db, const std::vector<std::int64_t>& ids, bool all, const FloorFilter* filter,
                     std::string& out) {
    // Each statement returns rows in its own order, so the pieces are gathered by question id and
    // only put in the order of ids at the end. Even when all is set, ids decides which questions
    // are written.
    std::unordered_map<std::int64_t, FloorQuestion> qs;
    qs.reserve(ids.size());
    // The ids travel as one JSON array in one parameter, for example [1,920,839], which json_each
    // unpacks. The SQL text and its number of parameters thus stay the same for one id or
    // thousands.
    std::string list = "[";
    for (std::size_t k = 0; k < ids.size(); ++k) {
        qs.try_emplace(ids[k]);
        if (!all) list += (k ? "," : "") + std::to_string(ids[k]);
    }
    list += "]";
    auto where = [&](std::string sql, const char* column, const char* order) {
        if (!all) sql += std::string(" WHERE ") + column + " IN (SELECT value FROM json_each(?1))";
        return sql + " ORDER BY " + order;
    };
    {
        Stmt s(db,
               where("SELECT id, category_id, title, stem, image_text, year, question_no, question_type, difficulty, "
                     "answer, analysis, created_by, created_at, updated_at FROM questions",
                     "id", "id"));
        if (!all) s.bind(1, list);
        static const char* const keys[] = {"title", "stem", "imageText", "year", "questionNo", "questionType"};
        static const char* const keys2[] = {"answer", "analysis", "createdBy", "createdAt", "updatedAt"};
        while (s.row()) {
            FloorQuestion& q = qs[s.i(0)];
            std::string& h = q.head;
            // Keys, their order and the spacing have to match the command's JSON exactly, because
            // check_floor compares the two texts byte by byte.
            h += "{\"id\":";
            add_int(h, s.i(0));
            h += ",\"categoryId\":";
            if (s.null(1))
                h += "null";
            else
                add_int(h, s.i(1));
            // Columns 2 to 7 go with keys, column 8 is the difficulty, and columns 9 to 13 go with
            // keys2. A change to the SELECT list has to be carried through to these offsets.
            for (int c = 0; c < 6; ++c) {
                h += ",\"";
                h += keys[c];
                h += "\":";
                write_string(h, s.t(2 + c));
            }
            h += ",\"difficulty\":";
            add_int(h, s.i(8));
            for (int c = 0; c < 5; ++c) {
                h += ",\"";
                h += keys2[c];
                h += "\":";
                write_string(h, s.t(9 + c));
            }
            if (filter) {
                // Filtering happens after the row has been written to head; a rejected question is
                // only marked and then left out of the output. A question without a category fails
                // a category filter. The title test is a plain byte search, so it is
                // case-sensitive.
                q.keep = (filter->categories.empty() || (!s.null(1) && filter->categories.contains(s.i(1)))) &&
                         (filter->title.empty() || s.t(2).find(filter->title) != std::string_view::npos);
            }
        }
    }
    {
        Stmt s(db, where("SELECT question_id, id, option_key, content, image_text, sort_order FROM question_options",
                         "question_id", "question_id, sort_order, id"));
        if (!all) s.bind(1, list);
        while (s.row()) {
            std::string& o = qs[s.i(0)].options;
            o += o.empty() ? "{\"id\":" : ",{\"id\":";
            add_int(o, s.i(1));
            o += ",\"optionKey\":";
            write_string(o, s.t(2));
            o += ",\"content\":";
            write_string(o, s.t(3));
            o += ",\"imageText\":";
            write_string(o, s.t(4));
            o += ",\"sortOrder\":";
            add_int(o, s.i(5));
            o += '}';
        }
    }
    // Tags and knowledge point names have the same shape, so one loop reads both, sorted by name.
    // The knowledge point ids are read separately below and sorted by id, so the two lists of a
    // question do not match up position by position.
    for (int pass = 0; pass < 2; ++pass) {
        Stmt s(
            db,
            where(pass == 0
                      ? "SELECT l.question_id, t.name FROM question_tags l INNER JOIN tags t ON t.id = l.tag_id"
                      : "SELECT l.question_id, t.name FROM question_knowledge_points l INNER JOIN knowledge_points t "
                        "ON t.id = l.knowledge_point_id",
                  "l.question_id", "l.question_id, t.name"));
        if (!all) s.bind(1, list);
        while (s.row()) {
            FloorQuestion& q = qs[s.i(0)];
            std::string& names = pass == 0 ? q.tags : q.points;
            if (!names.empty()) names += ',';
            write_string(names, s.t(1));
        }
    }
    {
        Stmt s(db, where("SELECT question_id, knowledge_point_id FROM question_knowledge_points", "question_id",
                         "question_id, knowledge_point_id"));
        if (!all) s.bind(1, list);
        while (s.row()) {
            std::string& p = qs[s.i(0)].point_ids;
            if (!p.empty()) p += ',';
            add_int(p, s.i(1));
        }
    }
    out += '[';
    bool first = true;
    for (const std::int64_t id : ids) {
        const FloorQuestion& q = qs[id];
        // An empty head means that no row in questions had this id. Such ids are skipped, so the
        // answer can be shorter than the list asked for.
        if (!q.keep || q.head.empty()) continue;
        if (!first) out += ',';
        first = false;
        out += q.head;
        out += ",\"options\":[" + q.options + "],\"tags\":[" + q.tags + "],\"knowledgePoints\":[" + q.points +
               "],\"knowledgePointIds\":[" + q.point_ids + "]}";
    }
    out += ']';
}

std::vector<std::int64_t> floor_ids(Db& db, const std::string& sql, std::string_view pattern = {}) {
    Stmt s(db, sql);
    // Statements without a parameter are called without a pattern, and then nothing is bound.
    if (!pattern.empty()) s.bind(1, pattern);
    std::vector<std::int64_t> ids;
    while (s.row()) ids.push_back(s.i(0));
    return ids;
}

constexpr std::string_view keyword = "函数";
// One pattern is compared with the title, stem, year, tag names and knowledge point names. EXISTS
// yields a question once even when several of its tags match, where a join would repeat it.
const std::string keyword_ids_sql =
    "SELECT q.id FROM questions q WHERE (q.title LIKE ?1 OR q.stem LIKE ?1 OR q.year LIKE ?1"
    " OR EXISTS (SELECT 1 FROM question_tags qt INNER JOIN tags t ON t.id = qt.tag_id"
    " WHERE qt.question_id = q.id AND t.name LIKE ?1)"
    " OR EXISTS (SELECT 1 FROM question_knowledge_points qk INNER JOIN knowledge_points k"
    " ON k.id = qk.knowledge_point_id WHERE qk.question_id = q.id AND k.name LIKE ?1)) ORDER BY q.id DESC";

// Walks the tree level by level; set is both the result so far and the queue. From root 1 it adds
// 2, 5 and 8, then 3, 4, 6, 7, 9 and 10. The loop uses an index because push_back may move the
// elements, and seen keeps a cycle in the parent links from running forever.
std::unordered_set<std::int64_t> floor_subtree(Db& db, std::int64_t root) {
    std::vector<std::int64_t> set{root};
    std::unordered_set<std::int64_t> seen{root};
    Stmt s(db, "SELECT id FROM question_categories WHERE parent_id = ?1 ORDER BY sort_order ASC, id ASC");
    for (std::size_t k = 0; k < set.size(); ++k) {
        s.bind(1, set[k]);
        while (s.row())
            if (seen.insert(s.i(0)).second) set.push_back(s.i(0));
        sqlite3_reset(s.s);
    }
    return seen;
}

// The floors, one per measured command; each answers the JSON text.
enum class Case { ListAll, ListKeyword, QuerySubtree, QueryTitle, Get, Batch, Paper, Save, CategoryList };

// Names for the benchmark list and for error messages. They tell apart cases that share a command;
// the name to dispatch comes from command_name.
const char* case_name(Case c) {
    switch (c) {
        case Case::ListAll:
            return "question_list";
        case Case::ListKeyword:
            return "question_list/keyword";
        case Case::QuerySubtree:
            return "question_query/subtree";
        case Case::QueryTitle:
            return "question_query/title";
        case Case::Get:
            return "question_get";
        case Case::Batch:
            return "question_batch_get/50";
        case Case::Paper:
            return "paper_get/50";
        case Case::Save:
            return "question_save";
        case Case::CategoryList:
            return "category_list";
    }
    return "";
}

// Question 1, tags 函数基础 and 函数真题 and knowledge points 3 and 5 are in every generated library, so
// the payload fits all sizes.
std::string save_payload() {
    return R"({"question":{"id":1,"categoryId":3,"title":"第1题 函数的单调性","stem":"已知函数 $f(x)=x^2-2x$，求其单调区间。)"
           R"(设 $a>0$，讨论 $f(x)$ 在 $[0,a]$ 上的最大值与最小值。","imageText":"","year":"2024","questionNo":"1",)"
           R"("questionType":"解答题","difficulty":3,"answer":"见解析","analysis":"配方得 $f(x)=(x-1)^2-1$。",)"
           R"("createdBy":"mosuli","options":[{"optionKey":"A","content":"甲","sortOrder":0},)"
           R"({"optionKey":"B","content":"乙","sortOrder":1},{"optionKey":"C","content":"丙","sortOrder":2},)"
           R"({"optionKey":"D","content":"丁","sortOrder":3}],"tags":["函数基础","函数真题"],)"
           R"("knowledgePointIds":[3,5],"knowledgePoints":[]}})";
}

std::string command_args(Case c, const Library& lib) {
    std::string ids;
    for (std::size_t k = 0; k < lib.batch_ids.size(); ++k) ids += (k ? "," : "") + std::to_string(lib.batch_ids[k]);
    switch (c) {
        case Case::ListAll:
            return "{}";
        case Case::ListKeyword:
            // The blanks around the word are part of the request. The floor searches for the bare
            // keyword, so the check passes only if both find the same questions.
            return R"({"keyword":" 函数 "})";
        case Case::QuerySubtree:
            return R"({"filters":{"categoryId":1,"includeChildren":true}})";
        case Case::QueryTitle:
            return R"({"filters":{"title":"函数"}})";
        case Case::Get:
            return "{\"id\":" + std::to_string(lib.get_id) + "}";
        case Case::Batch:
            return "{\"ids\":[" + ids + "]}";
        case Case::Paper:
            return "{\"id\":" + std::to_string(lib.paper_id) + "}";
        case Case::Save:
            return save_payload();
        case Case::CategoryList:
            return "{}";
    }
    return "{}";
}

const char* command_name(Case c) {
    switch (c) {
        case Case::ListAll:
        case Case::ListKeyword:
            return "question_list";
        case Case::QuerySubtree:
        case Case::QueryTitle:
            return "question_query";
        case Case::Get:
            return "question_get";
        case Case::Batch:
            return "question_batch_get";
        case Case::Paper:
            return "paper_get";
        case Case::Save:
            return "question_save";
        case Case::CategoryList:
            return "category_list";
    }
    return "";
}

std::string floor_run(Case c, const Library& lib) {
    // A new opening on every call, and inside the timed loop, because the floor counts the opening
    // statements as part of each command's work.
    auto db = open_bare(lib.size);
    std::string out;
    switch (c) {
        case Case::ListAll:
            // The first query fixes the order, newest id first; the rows are then read from whole
            // tables without an id list, as the title and subtree cases below also do.
            floor_questions(*db, floor_ids(*db, "SELECT id FROM questions ORDER BY id DESC"), true, nullptr, out);
            break;
        case Case::ListKeyword:
            floor_questions(*db, floor_ids(*db, keyword_ids_sql, "%" + std::string(keyword) + "%"), false, nullptr,
                            out);
            break;
        case Case::QuerySubtree:
        case Case::QueryTitle: {
            FloorFilter f;
            if (c == Case::QuerySubtree)
                f.categories = floor_subtree(*db, lib.subtree_root);
            else
                f.title = std::string(keyword);
            floor_questions(*db, floor_ids(*db, "SELECT id FROM questions ORDER BY id DESC"), true, &f, out);
            break;
        }
        case Case::Get: {
            std::string list;
            floor_questions(*db, {lib.get_id}, false, nullptr, list);
            // Cuts the outer brackets off "[{...}]". For an id that does not exist the list is
            // "[]" and the result is empty text.
            out = list.substr(1, list.size() - 2);  // the one question, not a list
            break;
        }
        case Case::Batch:
            floor_questions(*db, lib.batch_ids, false, nullptr, out);
            break;
        case Case::Paper: {
            Stmt p(*db,
                   "SELECT id, title, remark, question_count, created_by, created_at, updated_at FROM papers WHERE id "
                   "= ?1");
            p.bind(1, lib.paper_id);
            if (!p.row()) die("no paper");
            out += "{\"paper\":{\"id\":";
            add_int(out, p.i(0));
            out += ",\"title\":";
            write_string(out, p.t(1));
            out += ",\"remark\":";
            write_string(out, p.t(2));
            out += ",\"questionCount\":";
            add_int(out, p.i(3));
            out += ",\"createdBy\":";
            write_string(out, p.t(4));
            out += ",\"createdAt\":";
            write_string(out, p.t(5));
            out += ",\"updatedAt\":";
            write_string(out, p.t(6));
            out += "},\"questions\":";
            Stmt e(*db, "SELECT question_id FROM paper_questions WHERE paper_id = ?1 ORDER BY sort_order ASC, id ASC");
            e.bind(1, lib.paper_id);
            std::vector<std::int64_t> ids;
            while (e.row()) ids.push_back(e.i(0));
            floor_questions(*db, ids, false, nullptr, out);
            out += '}';
            break;
        }
        case Case::Save: {
            // DEFERRED takes no write lock until the first write, which is the UPDATE that
            // follows.
            db->exec("BEGIN DEFERRED");
            Stmt(*db,
                 "UPDATE questions SET category_id = ?1, title = ?2, stem = ?3, image_text = ?4, year = ?5, "
                 "question_no = ?6, question_type = ?7, difficulty = ?8, answer = ?9, analysis = ?10, "
                 "created_by = ?11, updated_at = ?12 WHERE id = ?13")
                .bind(1, 3)
                .bind(2, "t")
                .bind(3, "s")
                .bind(4, "")
                .bind(5, "2024")
                .bind(6, "1")
                .bind(7, "解答题")
                .bind(8, 3)
                .bind(9, "a")
                .bind(10, "b")
                .bind(11, "mosuli")
                .bind(12, "2024-03-01 10:00:00")
                .bind(13, 1)
                .run();
            // Options, tags and knowledge points are replaced as a whole: the old rows of question
            // 1 are deleted and the new ones inserted, so repeated iterations do not pile up rows.
            Stmt(*db, "DELETE FROM question_options WHERE question_id = ?1").bind(1, 1).run();
            Stmt o(*db,
                   "INSERT INTO question_options (question_id, option_key, content, image_text, sort_order) VALUES "
                   "(?1, ?2, ?3, ?4, ?5)");
            for (int k = 0; k < 4; ++k) o.bind(1, 1).bind(2, "A").bind(3, "甲").bind(4, "").bind(5, k).run();
            Stmt(*db, "DELETE FROM question_tags WHERE question_id = ?1").bind(1, 1).run();
            for (const char* name : {"函数基础", "函数真题"}) {
                // Adds the name if it is new and otherwise leaves the tag alone; the SELECT after
                // it finds the id in both cases.
                Stmt(*db, "INSERT OR IGNORE INTO tags (name) VALUES (?1)").bind(1, name).run();
                Stmt f(*db, "SELECT id FROM tags WHERE name = ?1");
                f.bind(1, name).row();
                Stmt(*db, "INSERT OR IGNORE INTO question_tags (question_id, tag_id) VALUES (?1, ?2)")
                    .bind(1, 1)
                    .bind(2, f.i(0))
                    .run();
            }
            Stmt(*db, "DELETE FROM question_knowledge_points WHERE question_id = ?1").bind(1, 1).run();
            for (int k : {3, 5}) {
                Stmt f(*db, "SELECT id FROM knowledge_points WHERE id = ?1");
                f.bind(1, k).row();
                Stmt(
                    *db,
                    "INSERT OR IGNORE INTO question_knowledge_points (question_id, knowledge_point_id) VALUES (?1, ?2)")
                    .bind(1, 1)
                    .bind(2, k)
                    .run();
            }
            // Has to come before the read below, which uses a second connection and would not see
            // uncommitted changes. That second opening and the reading back of the question belong
            // to the measured floor of a save.
            db->exec("COMMIT");
            auto fresh = open_bare(lib.size);
            floor_questions(*fresh, {1}, false, nullptr, out);
            break;
        }
        case Case::CategoryList: {
            Stmt s(*db,
                   "SELECT id, parent_id, name, sort_order, created_at, updated_at FROM question_categories ORDER BY "
                   "sort_order ASC, id ASC");
            out += '[';
            bool first = true;
            while (s.row()) {
                out += first ? "{\"id\":" : ",{\"id\":";
                first = false;
                add_int(out, s.i(0));
                out += ",\"parentId\":";
                if (s.null(1))
                    out += "null";
                else
                    add_int(out, s.i(1));
                out += ",\"name\":";
                write_string(out, s.t(2));
                out += ",\"sortOrder\":";
                add_int(out, s.i(3));
                out += ",\"createdAt\":";
                write_string(out, s.t(4));
                out += ",\"updatedAt\":";
                write_string(out, s.t(5));
                out += '}';
            }
            out += ']';
            break;
        }
    }
    return out;
}

// Runs the command and its floor once each and compares the full texts, so a floor that reads too
// little or writes other JSON cannot pass as a lower bound.
void check_floor(Case c, const Library& lib) {
    if (c == Case::Save) return;  // writes; its answer differs in times only
    const std::string command = call(command_name(c), command_args(c, lib));
    const std::string floor = floor_run(c, lib);
    if (command != floor) {
        // Finds the first differing byte and prints up to 200 bytes from each text, starting 80
        // bytes before it. For a difference at byte 500 the excerpt starts at 420; near the
        // beginning it starts at 0.
        std::size_t k = 0;
        while (k < command.size() && k < floor.size() && command[k] == floor[k]) ++k;
        die(std::string(case_name(c)) + ": floor differs from the command at byte " + std::to_string(k) +
            "\n command: " + command.substr(k > 80 ? k - 80 : 0, 200) +
            "\n floor:   " + floor.substr(k > 80 ? k - 80 : 0, 200));
    }
}

// Only the loop over state is timed. The benchmark library may call this function several times
// with growing iteration counts, so the setup above the loop repeats, and library() keeps its
// results to make that cheap.
void run_command(benchmark::State& state, Case c) {
    Library& lib = library(static_cast<int>(state.range(0)));
    // Comes after library(), which makes sure that the database exists, and before check_floor,
    // whose floor needs the schema batch.
    if (bare().schema.empty()) prepare_bare(lib.size);
    check_floor(c, lib);
    const std::string args = command_args(c, lib);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string body = call(command_name(c), args);
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void run_floor(benchmark::State& state, Case c) {
    Library& lib = library(static_cast<int>(state.range(0)));
    // Prepared here as well, because a filter can select a floor without its command having run
    // before.
    if (bare().schema.empty()) prepare_bare(lib.size);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string body = floor_run(c, lib);
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void register_all() {
    const Case cases[] = {Case::ListAll, Case::ListKeyword, Case::QuerySubtree, Case::QueryTitle,  Case::Get,
                          Case::Batch,   Case::Paper,       Case::Save,         Case::CategoryList};
    // Size is the outer loop, so all cases of one library are registered together and the selected
    // library seldom changes. Command and floor of a case stand next to each other in the report.
    for (const int size : {1000, 10000, 100000}) {
        for (const Case c : cases) {
            // Arg supplies the value read as state.range(0) and becomes part of the name, which
            // starts like "question_list/command/1000".
            benchmark::RegisterBenchmark((std::string(case_name(c)) + "/command").c_str(), run_command, c)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
            benchmark::RegisterBenchmark((std::string(case_name(c)) + "/floor").c_str(), run_floor, c)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(bench_dir() / "config");
    // Must precede the first command and the first bare() call, as the settings path is taken from
    // this variable. The 1 replaces a value already set, so the bench works with settings inside
    // its own directory.
    setenv("XDG_CONFIG_HOME", (bench_dir() / "config").c_str(), 1);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
