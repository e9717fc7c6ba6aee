/*
 * Reads, filters, writes and deletes questions together with their options, tag names and
 * knowledge points. Reads of several questions gather ids first and hand them to BulkLoad, which
 * scans each table once and passes doubtful questions to load_question, the single load whose list
 * order and error texts it has to match. question_save checks its input, runs write_question in a
 * transaction, and reads the result back on a second connection. question_list and question_query
 * fail with the first question that does not load, while question_batch_get leaves such questions
 * out.
 */
#include "storage/questions.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "storage/library.h"
#include "storage/question_rows.h"
#include "storage/rows.h"

namespace tarnelo {

namespace {

using LoadResult = Result<Question>;

// The names linked to a question through `link_table`, sorted by name (byte
// order). Every identifier comes from this file, never from user text.
Result<std::vector<std::string>> linked_names(sql::Database& db, std::string_view name_table,
                                              std::string_view link_table, std::string_view link_column,
                                              std::int64_t question_id) {
    // Table and column names cannot be bound as parameters, so they are spliced into the text and
    // just the question id is bound. For tags the join reads "FROM tags t INNER JOIN question_tags
    // l ON l.tag_id = t.id".
    std::string text = "SELECT t.name FROM ";
    text.append(name_table).append(" t INNER JOIN ").append(link_table).append(" l ON l.");
    text.append(link_column).append(" = t.id WHERE l.question_id = ?1 ORDER BY t.name ASC");
    auto stmt = db.prepare(text);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, question_id);
    return collect_rows<std::string>(*stmt, [](const sql::Statement& row) { return row.column_text(0); });
}

// ---------------------------------------------------------------------------
// Bulk loading. Each table is read in one statement over all requested ids;
// a question whose rows hold anything unexpected (a value of the wrong type,
// a NULL option id) is marked and loaded again on its own by load_question,
// so its answer (and its error text) is exactly that of a single load. When a
// bulk statement itself fails, every question is loaded on its own.

struct Slot {
    Question question;
    // Set when the question's own row is seen. The later scans skip slots without it, so option or
    // link rows of a missing question are dropped.
    bool found = false;
    // Once set, the remaining scans skip the slot and its partial content is thrown away in favour
    // of a single load.
    bool irregular = false;
};

// Keeps one slot per distinct id and, separately, one entry per request in the caller's order. Ids
// 7, 3, 7 give slots for 7 and 3 and the request list 0, 1, 0. run() moves questions out of the
// slots, so an object serves one run, and the database must outlive it.
class BulkLoad {
public:
    BulkLoad(sql::Database& db, std::span<const std::int64_t> ids, bool whole_table)
        : db_(db), whole_table_(whole_table) {
        index_.reserve(ids.size());
        slot_of_.reserve(ids.size());
        for (const std::int64_t id : ids) {
            // The size is taken before the slot is added, so a new id maps to the position its
            // slot is about to get. A repeated id leaves the map unchanged and yields the existing
            // position.
            auto [it, inserted] = index_.try_emplace(id, slots_.size());
            if (inserted) {
                slots_.emplace_back();
                slot_ids_.push_back(id);
            }
            slot_of_.push_back(it->second);
        }
        // The distinct ids become one JSON text, such as "[7,3]" for 7, 3, 7. It is bound as a
        // single parameter, so the statement text stays the same for any number of ids and
        // SQLite's limit on parameters does not matter.
        if (!whole_table_) {
            id_list_ = "[";
            for (std::size_t i = 0; i < slot_ids_.size(); ++i) {
                if (i) id_list_ += ',';
                id_list_ += std::to_string(slot_ids_[i]);
            }
            id_list_ += ']';
        }
    }

    // The result has one entry per requested id, in request order and with repeats kept, so
    // callers can match results to ids by position.
    std::vector<LoadResult> run() {
        std::vector<LoadResult> out;
        out.reserve(slot_of_.size());
        if (slots_.empty()) return out;
        // read_rows has to come first: the other scans fill slots already marked as found. The
        // chain stops at the first scan that fails, and whatever the slots hold by then is not
        // used.
        const bool read = read_rows() && read_options() && read_names(tag_names_sql, &Question::tags) &&
                          read_names(point_names_sql, &Question::knowledge_points) && read_point_ids();
        if (!read) {
            for (std::size_t i = 0; i < slot_of_.size(); ++i) out.push_back(load_question(db_, slot_ids_[slot_of_[i]]));
            return out;
        }
        for (Slot& slot : slots_) finish(slot);
        // The last request of a slot takes its question; earlier repeats copy it.
        std::vector<std::size_t> last(slots_.size(), 0);
        // For the request list 0, 1, 0 this gives last = {2, 1}: request 0 copies slot 0, request
        // 1 moves slot 1, and request 2 moves slot 0. Moving any earlier would leave an emptied
        // question for the repeat.
        for (std::size_t i = 0; i < slot_of_.size(); ++i) last[slot_of_[i]] = i;
        for (std::size_t i = 0; i < slot_of_.size(); ++i) {
            const std::size_t s = slot_of_[i];
            Slot& slot = slots_[s];
            // An id without a row also goes through load_question, so a missing question gets the
            // same "no rows" error as a single load.
            if (!slot.found || slot.irregular) {
                out.push_back(load_question(db_, slot_ids_[s]));
            } else if (last[s] == i) {
                out.emplace_back(std::move(slot.question));
            } else {
                out.emplace_back(slot.question);
            }
        }
        return out;
    }

private:
    static constexpr std::string_view tag_names_sql =
        "SELECT t.name, l.question_id FROM tags t INNER JOIN question_tags l ON l.tag_id = t.id";
    static constexpr std::string_view point_names_sql =
        "SELECT t.name, l.question_id FROM knowledge_points t INNER JOIN question_knowledge_points l "
        "ON l.knowledge_point_id = t.id";

    // The statement `base` restricted to the requested ids by `column`.
    Result<sql::Statement> prepare(std::string_view base, std::string_view column) {
        // A whole-table read leaves the condition out. Rows of questions that were not requested
        // may then appear, and slot_at filters them out.
        std::string text(base);
        if (!whole_table_) {
            text.append(" WHERE ").append(column).append(" IN (SELECT value FROM json_each(?1))");
        }
        auto stmt = db_.prepare(text);
        if (stmt && !whole_table_) stmt->bind(1, id_list_);
        return stmt;
    }

    // The slot of the question `row` refers to in `column`, or none when the
    // value is no integer or names no requested question.
    Slot* slot_at(const sql::Statement& row, int column) {
        auto id = row.column_int64(column);
        if (!id) return nullptr;
        // Neighbouring rows often belong to the same question, so the last match is tried before
        // the hash lookup.
        if (last_slot_ != nullptr && *id == last_id_) return last_slot_;
        auto it = index_.find(*id);
        if (it == index_.end()) return nullptr;
        last_id_ = *id;
        // The pointer stays valid because slots_ grows in the constructor alone.
        last_slot_ = &slots_[it->second];
        return last_slot_;
    }

    // Steps through the whole statement and hands each row to the callback. False means that the
    // statement could not be prepared or a step failed, which sends run() to single loads. A bad
    // value inside a row does not stop the scan; the callback marks the slot instead.
    template <typename Each>
    bool scan(std::string_view base, std::string_view column, Each each) {
        last_slot_ = nullptr;
        auto stmt = prepare(base, column);
        if (!stmt) return false;
        for (;;) {
            auto row = stmt->step();
            if (!row) return false;
            if (!*row) return true;
            each(*stmt);
        }
    }

    bool read_rows() {
        return scan(question_row_sql, "id", [&](const sql::Statement& row) {
            Slot* slot = slot_at(row, 0);
            if (slot == nullptr) return;
            // Marked before the row is mapped, so a row with an unexpected value ends up both
            // found and irregular.
            slot->found = true;
            auto q = map_question_row(row);
            if (q) {
                // This replaces the whole question, including its lists, which map_question_row
                // leaves empty. Run after the other scans, it would wipe the options and names
                // they had collected.
                slot->question = std::move(*q);
            } else {
                slot->irregular = true;
            }
        });
    }

    bool read_options() {
        return scan("SELECT id, option_key, content, image_text, sort_order, question_id FROM question_options",
                    "question_id", [&](const sql::Statement& row) {
                        Slot* slot = slot_at(row, 5);
                        if (slot == nullptr || !slot->found || slot->irregular) return;
                        auto option = map_option_row(row);
                        // finish() dereferences option ids to break ties, so an option without an
                        // id must not stay in a regular slot.
                        if (!option || !option->id) {
                            slot->irregular = true;
                            return;
                        }
                        slot->question.options.push_back(std::move(*option));
                    });
    }

    // The member pointer picks the list to fill, tags or knowledge_points. The statement passed in
    // must select the name first and the question id second, and must call its link table "l".
    bool read_names(std::string_view base, std::vector<std::string> Question::*list) {
        return scan(base, "l.question_id", [&](const sql::Statement& row) {
            Slot* slot = slot_at(row, 1);
            if (slot == nullptr || !slot->found || slot->irregular) return;
            auto name = row.column_text(0);
            if (!name) {
                slot->irregular = true;
                return;
            }
            (slot->question.*list).push_back(std::move(*name));
        });
    }

    // Ids come from the link table alone, while names need a matching knowledge_points row. A link
    // to an absent point therefore gives an id without a name, and the two lists can differ in
    // length.
    bool read_point_ids() {
        return scan("SELECT knowledge_point_id, question_id FROM question_knowledge_points", "question_id",
                    [&](const sql::Statement& row) {
                        Slot* slot = slot_at(row, 1);
                        if (slot == nullptr || !slot->found || slot->irregular) return;
                        auto id = row.column_int64(0);
                        if (!id) {
                            slot->irregular = true;
                            return;
                        }
                        slot->question.knowledge_point_ids.push_back(*id);
                    });
    }

    // Puts every list of a regular question into the order of a single load.
    static void finish(Slot& slot) {
        if (!slot.found || slot.irregular) return;
        Question& q = slot.question;
        // Equal sort orders fall back to the id, as in load_question's ORDER BY. Options given as
        // (order 1, id 9), (order 0, id 4), (order 1, id 2) end up with ids 4, 2, 9.
        auto by_order = [](const QuestionOption& a, const QuestionOption& b) {
            return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : *a.id < *b.id;
        };
        // The bulk statements have no ORDER BY, so the rows may come in any order. The check
        // spares the sort when they already arrive in the right one.
        if (!std::is_sorted(q.options.begin(), q.options.end(), by_order))
            std::sort(q.options.begin(), q.options.end(), by_order);
        // std::string compares bytes as unsigned char: SQLite's BINARY order.
        if (!std::is_sorted(q.tags.begin(), q.tags.end())) std::sort(q.tags.begin(), q.tags.end());
        if (!std::is_sorted(q.knowledge_points.begin(), q.knowledge_points.end()))
            std::sort(q.knowledge_points.begin(), q.knowledge_points.end());
        // Ids are sorted by number and names by bytes, each list on its own, so an id and a name
        // at the same position need not belong to the same point.
        if (!std::is_sorted(q.knowledge_point_ids.begin(), q.knowledge_point_ids.end()))
            std::sort(q.knowledge_point_ids.begin(), q.knowledge_point_ids.end());
    }

    sql::Database& db_;
    const bool whole_table_;
    // Maps a question id to its position in slots_.
    std::unordered_map<std::int64_t, std::size_t> index_;
    std::vector<Slot> slots_;
    // Runs parallel to slots_: the id at a position belongs to the slot at that position, also
    // when no row was found for it.
    std::vector<std::int64_t> slot_ids_;
    // One entry per requested id, repeats included, holding a position in slots_.
    std::vector<std::size_t> slot_of_;
    std::string id_list_;
    // Cache of slot_at, cleared at the start of each scan; last_id_ has a meaning just while this
    // is not null.
    Slot* last_slot_ = nullptr;
    std::int64_t last_id_ = 0;
};

// The loads of `ids` as a list, or the first failure among them.
Result<std::vector<Question>> all_or_first_error(std::vector<LoadResult> loads) {
    // One failed load discards the questions already collected. The error is the first in list
    // order, so for ids sorted newest first it is that of the highest failing id.
    std::vector<Question> out;
    out.reserve(loads.size());
    for (auto& load : loads) {
        if (!load) return error_of(load);
        out.push_back(std::move(*load));
    }
    return out;
}

// Compares bytes, so case matters here, unlike SQLite's LIKE, which by default ignores ASCII case.
// An empty needle is found in any text, which is why question_query tests for an empty filter
// first.
bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool any_contains(const std::vector<std::string>& names, std::string_view needle) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return contains(n, needle); });
}

// The category `root` followed by its descendants, breadth first, children in
// sort order then id, each id once (a cycle of parents ends the walk).
Result<std::vector<std::int64_t>> category_subtree(sql::Database& db, std::int64_t root) {
    // The list is both the result and the queue of the walk. If 1 has children 2 and 3, and 2 has
    // child 4, it grows from {1} to {1, 2, 3} to {1, 2, 3, 4}. A root without children, or one
    // that is not stored, yields itself alone.
    std::vector<std::int64_t> set{root};
    std::unordered_set<std::int64_t> seen{root};
    auto stmt = db.prepare("SELECT id FROM question_categories WHERE parent_id = ?1 ORDER BY sort_order ASC, id ASC");
    if (!stmt) return error_of(stmt);
    // Indexing is needed here because push_back can reallocate the list, which would invalidate
    // iterators.
    for (std::size_t taken = 0; taken < set.size(); ++taken) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        stmt->reset();
        stmt->bind(1, set[taken]);
        auto children = collect_ids(*stmt);
        if (!children) return error_of(children);
        for (const std::int64_t child : *children) {
            if (seen.insert(child).second) set.push_back(child);
        }
    }
    return set;
}

// Types that question_save accepts besides an empty one, compared byte for byte after trimming.
constexpr std::array<std::string_view, 6> known_types = {"单选题", "多选题", "填空题", "证明题", "计算题", "解答题"};

// Replaces the question's tag links with the given names. The old links go first, so an empty list
// leaves the question untagged. Rows in tags are not removed, even when no question links to them
// any longer. Needs the caller's transaction to keep the delete and the inserts together.
Result<void> set_question_tags(sql::Database& db, std::int64_t question_id, const std::vector<std::string>& names) {
    auto clear = db.prepare("DELETE FROM question_tags WHERE question_id = ?1");
    if (!clear) return error_of(clear);
    if (auto r = clear->bind(1, question_id).run(); !r) return r;
    if (names.empty()) return {};
    auto add_tag = db.prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)");
    if (!add_tag) return error_of(add_tag);
    auto find_tag = db.prepare("SELECT id FROM tags WHERE name = ?1");
    if (!find_tag) return error_of(find_tag);
    auto link = db.prepare("INSERT OR IGNORE INTO question_tags (question_id, tag_id) VALUES (?1, ?2)");
    if (!link) return error_of(link);
    for (const std::string& raw : names) {
        const std::string_view name = trim(raw);
        if (name.empty()) continue;
        add_tag->reset();
        if (auto r = add_tag->bind(1, name).run(); !r) return r;
        // The id is looked up by name rather than taken from last_insert_rowid, which does not
        // change when the insert is ignored for a name already present.
        find_tag->reset();
        find_tag->bind(1, name);
        auto tag_id = first_id(*find_tag);
        if (!tag_id) return error_of(tag_id);
        link->reset();
        if (auto r = link->bind(1, question_id).bind(2, *tag_id).run(); !r) return r;
    }
    return {};
}

// Replaces the question's knowledge point links, with ids taking precedence over names. If 5 is
// stored, ids {0, 5, 5} keep just 5 and the names are not looked at. If the ids are empty or none
// of them is stored, the names are used and added where needed.
Result<void> set_question_knowledge_points(sql::Database& db, std::int64_t question_id,
                                           const std::vector<std::int64_t>& ids,
                                           const std::vector<std::string>& names) {
    auto clear = db.prepare("DELETE FROM question_knowledge_points WHERE question_id = ?1");
    if (!clear) return error_of(clear);
    if (auto r = clear->bind(1, question_id).run(); !r) return r;

    std::vector<std::int64_t> kept;
    auto remember = [&](std::int64_t id) {
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    };
    if (!ids.empty()) {
        auto find = db.prepare("SELECT id FROM knowledge_points WHERE id = ?1");
        if (!find) return error_of(find);
        for (const std::int64_t id : ids) {
            if (id < 1) continue;
            find->reset();
            find->bind(1, id);
            auto found = first_id(*find);
            // An id that is not stored is passed over, whereas any other error ends the save.
            if (found) {
                remember(*found);
            } else if (found.error().kind() != Error::Kind::no_rows) {
                return error_of(found);
            }
        }
    }
    if (kept.empty() && !names.empty()) {
        auto add = db.prepare(
            "INSERT OR IGNORE INTO knowledge_points (name, sort_order, created_at, updated_at) VALUES (?1, 0, ?2, ?2)");
        if (!add) return error_of(add);
        auto find = db.prepare("SELECT id FROM knowledge_points WHERE name = ?1");
        if (!find) return error_of(find);
        for (const std::string& raw : names) {
            const std::string_view name = trim(raw);
            if (name.empty()) continue;
            add->reset();
            // ?2 fills both created_at and updated_at, so a new point starts with equal times.
            if (auto r = add->bind(1, name).bind(2, now_text()).run(); !r) return r;
            find->reset();
            find->bind(1, name);
            auto found = first_id(*find);
            if (!found) return error_of(found);
            remember(*found);
        }
    }
    if (kept.empty()) return {};
    auto link =
        db.prepare("INSERT OR IGNORE INTO question_knowledge_points (question_id, knowledge_point_id) VALUES (?1, ?2)");
    if (!link) return error_of(link);
    for (const std::int64_t id : kept) {
        link->reset();
        if (auto r = link->bind(1, question_id).bind(2, id).run(); !r) return r;
    }
    return {};
}

// Steps 5 to 8 of a save inside the caller's transaction; answers the
// question's id.
Result<std::int64_t> write_question(sql::Database& db, const QuestionPayload& q, std::string_view type,
                                    std::int64_t difficulty) {
    // Read once and bound to ?12, which an insert uses for both created_at and updated_at, so the
    // two are equal on a new question.
    const std::string now = now_text();
    if (q.id) {
        // An update must name a stored question: otherwise options and links
        // would be written for a question that does not exist.
        auto exists = db.prepare("SELECT id FROM questions WHERE id = ?1");
        if (!exists) return error_of(exists);
        exists->bind(1, *q.id);
        auto row = exists->step();
        if (!row) return error_of(row);
        if (!*row) return fail(Error(Error::Kind::no_rows));
    }
    // Both statements number their first twelve parameters alike, so one set of binds serves
    // either. Only the update has ?13, and it leaves created_at as stored. A column added to one
    // statement has to keep this numbering in the other.
    auto stmt = db.prepare(
        q.id ? "UPDATE questions SET category_id = ?1, title = ?2, stem = ?3, image_text = ?4, year = ?5, "
               "question_no = ?6, question_type = ?7, difficulty = ?8, answer = ?9, analysis = ?10, "
               "created_by = ?11, updated_at = ?12 WHERE id = ?13"
             : "INSERT INTO questions (category_id, title, stem, image_text, year, question_no, question_type, "
               "difficulty, answer, analysis, created_by, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, q.category_id).bind(2, q.title).bind(3, q.stem).bind(4, q.image_text).bind(5, q.year);
    stmt->bind(6, q.question_no).bind(7, type).bind(8, difficulty).bind(9, q.answer).bind(10, q.analysis);
    stmt->bind(11, q.created_by).bind(12, now);
    if (q.id) stmt->bind(13, *q.id);
    if (auto r = stmt->run(); !r) return error_of(r);
    // Has to be read before the inserts below, since each of them can change the connection's last
    // row id.
    const std::int64_t id = q.id ? *q.id : db.last_insert_rowid();

    // Options are replaced as a whole rather than matched with the stored ones. The ids that the
    // payload's options carry are not written, so an option's id is not a lasting reference across
    // saves.
    auto clear = db.prepare("DELETE FROM question_options WHERE question_id = ?1");
    if (!clear) return error_of(clear);
    if (auto r = clear->bind(1, id).run(); !r) return error_of(r);
    if (!q.options.empty()) {
        auto add = db.prepare(
            "INSERT INTO question_options (question_id, option_key, content, image_text, sort_order) "
            "VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!add) return error_of(add);
        for (const QuestionOption& option : q.options) {
            add->reset();
            add->bind(1, id).bind(2, option.option_key).bind(3, option.content).bind(4, option.image_text);
            add->bind(5, option.sort_order);
            if (auto r = add->run(); !r) return error_of(r);
        }
    }
    if (auto r = set_question_tags(db, id, q.tags); !r) return error_of(r);
    if (auto r = set_question_knowledge_points(db, id, q.knowledge_point_ids, q.knowledge_points); !r)
        return error_of(r);
    return id;
}

}  // namespace

// The targets must follow the column order of question_row_sql exactly, because values are read by
// position. The reader is tested once, after the last column.
Result<Question> map_question_row(const sql::Statement& row) {
    Question q;
    sql::RowReader r(row);
    r >> q.id >> q.category_id >> q.title >> q.stem >> q.image_text >> q.year >> q.question_no >> q.question_type >>
        q.difficulty >> q.answer >> q.analysis >> q.created_by >> q.created_at >> q.updated_at;
    if (!r) return error_of(r);
    return q;
}

// Reads the first five columns by position. The bulk statement adds question_id as a sixth, which
// must stay last so that both option statements fit this mapper.
Result<QuestionOption> map_option_row(const sql::Statement& row) {
    QuestionOption o;
    sql::RowReader r(row);
    r >> o.id >> o.option_key >> o.content >> o.image_text >> o.sort_order;
    if (!r) return error_of(r);
    return o;
}

// The reference for what a loaded question looks like: BulkLoad::finish repeats these list orders
// and run() falls back to this function. A change to a column, a join or an order here has to be
// made in the bulk scans as well.
Result<Question> load_question(sql::Database& db, std::int64_t id) {
    std::string row_sql(question_row_sql);
    row_sql += " WHERE id = ?1";
    auto row = db.prepare(row_sql);
    if (!row) return error_of(row);
    row->bind(1, id);
    auto question = first_row<Question>(*row, map_question_row);
    // Leaves before the lists are read, so an unknown id reports the error of the question row
    // itself.
    if (!question) return question;

    auto options = db.prepare(
        "SELECT id, option_key, content, image_text, sort_order FROM question_options WHERE question_id = ?1 "
        "ORDER BY sort_order ASC, id ASC");
    if (!options) return error_of(options);
    options->bind(1, id);
    auto option_list = collect_rows<QuestionOption>(*options, map_option_row);
    if (!option_list) return error_of(option_list);
    question->options = std::move(*option_list);

    auto tags = linked_names(db, "tags", "question_tags", "tag_id", id);
    if (!tags) return error_of(tags);
    question->tags = std::move(*tags);

    auto points = linked_names(db, "knowledge_points", "question_knowledge_points", "knowledge_point_id", id);
    if (!points) return error_of(points);
    question->knowledge_points = std::move(*points);

    auto point_ids = db.prepare(
        "SELECT knowledge_point_id FROM question_knowledge_points WHERE question_id = ?1 "
        "ORDER BY knowledge_point_id ASC");
    if (!point_ids) return error_of(point_ids);
    point_ids->bind(1, id);
    auto ids = collect_ids(*point_ids);
    if (!ids) return error_of(ids);
    question->knowledge_point_ids = std::move(*ids);
    return question;
}

std::vector<Result<Question>> load_questions(sql::Database& db, std::span<const std::int64_t> ids) {
    return BulkLoad(db, ids, false).run();
}

// Suited to ids that cover all or nearly all questions. Other ids still give correct results, but
// every row of the tables is read and the rest dropped.
std::vector<Result<Question>> load_every_question(sql::Database& db, std::span<const std::int64_t> ids) {
    return BulkLoad(db, ids, true).run();
}

Result<Question> question_get(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    return load_question(*db, id);
}

Result<std::vector<Question>> question_list(const AppHandle& app, std::optional<std::int64_t> category_id,
                                            std::optional<std::string> keyword) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // A missing or blank keyword gives "%%", which stands for no text filter, while " abc " gives
    // "%abc%".
    const std::string pattern = "%" + std::string(trim(keyword.value_or(std::string()))) + "%";
    const bool everything = pattern == "%%";
    // A question matches when its own texts or any of its tag or knowledge
    // point names match: the same set as joining the names in and keeping
    // each question once, without multiplying the rows to test.
    std::string text = "SELECT q.id FROM questions q WHERE ";
    // Explicit numbers keep the keyword at ?1 and the category at ?2 whichever of the two
    // conditions is present, so the binds below need no counting.
    if (category_id) text += "q.category_id = ?2";
    if (!everything) {
        if (category_id) text += " AND ";
        text +=
            "(q.title LIKE ?1 OR q.stem LIKE ?1 OR q.year LIKE ?1"
            " OR EXISTS (SELECT 1 FROM question_tags qt INNER JOIN tags t ON t.id = qt.tag_id"
            " WHERE qt.question_id = q.id AND t.name LIKE ?1)"
            " OR EXISTS (SELECT 1 FROM question_knowledge_points qk INNER JOIN knowledge_points k"
            " ON k.id = qk.knowledge_point_id WHERE qk.question_id = q.id AND k.name LIKE ?1))";
    }
    // With neither condition, the WHERE still needs an expression, and "1" accepts every row.
    if (!category_id && everything) text += "1";
    text += " ORDER BY q.id DESC";
    auto stmt = db->prepare(text);
    if (!stmt) return error_of(stmt);
    if (!everything) stmt->bind(1, pattern);
    if (category_id) stmt->bind(2, *category_id);
    auto ids = collect_ids(*stmt);
    if (!ids) return error_of(ids);
    // Without a filter the ids are those of all questions, so scanning whole tables reads little
    // in vain. A filtered list restricts each scan to its ids.
    if (!category_id && everything) return all_or_first_error(load_every_question(*db, *ids));
    return all_or_first_error(load_questions(*db, *ids));
}

Result<std::vector<Question>> question_query(const AppHandle& app, const QuestionQueryFilters& filters) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    std::vector<std::int64_t> categories;
    if (filters.category_id) {
        if (filters.include_children) {
            auto subtree = category_subtree(*db, *filters.category_id);
            if (!subtree) return error_of(subtree);
            categories = std::move(*subtree);
        } else {
            categories.push_back(*filters.category_id);
        }
    }
    // An empty set means no category filter. A chosen category cannot produce one, because both
    // branches above include the category itself.
    const std::unordered_set<std::int64_t> category_set(categories.begin(), categories.end());

    // All questions are loaded before any filter applies, so one that does not load fails the
    // query even if the filters would have left it out.
    auto stmt = db->prepare("SELECT id FROM questions ORDER BY id DESC");
    if (!stmt) return error_of(stmt);
    auto ids = collect_ids(*stmt);
    if (!ids) return error_of(ids);
    auto loaded = all_or_first_error(load_every_question(*db, *ids));
    if (!loaded) return loaded;

    const std::string_view title = trim(filters.title);
    const std::string_view year = trim(filters.year);
    const std::string_view tag = trim(filters.tag);
    const std::string_view point = trim(filters.knowledge_point);
    std::vector<Question> kept;
    // A question has to pass every filter that is set, and a blank filter is skipped. Year must be
    // equal, while title, tag and knowledge point match parts: year "2021" does not accept
    // "2021-2022", but title "set" accepts "subset". A question without a category fails any
    // category filter. The newest-first order is kept.
    for (Question& q : *loaded) {
        if (!category_set.empty() && !(q.category_id && category_set.contains(*q.category_id))) continue;
        if (!title.empty() && !contains(q.title, title)) continue;
        if (!year.empty() && q.year != year) continue;
        if (!tag.empty() && !any_contains(q.tags, tag)) continue;
        if (!point.empty() && !any_contains(q.knowledge_points, point)) continue;
        kept.push_back(std::move(q));
    }
    return kept;
}

Result<std::vector<Question>> question_batch_get(const AppHandle& app, const std::vector<std::int64_t>& ids) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // A repeated id loads the same way each time, so only its first
    // occurrence can add a question.
    std::vector<std::int64_t> wanted;
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t id : ids) {
        // For 3, 0, 5, 3 the wanted list is 3, 5, in the order of first appearance.
        if (id >= 1 && seen.insert(id).second) wanted.push_back(id);
    }
    std::vector<Question> out;
    out.reserve(wanted.size());
    for (auto& load : load_questions(*db, wanted)) {
        // A question that does not load, whatever the reason, is left out, so the answer can be
        // shorter than the request and must be matched by id, not by position.
        if (load) out.push_back(std::move(*load));
    }
    return out;
}

Result<Question> question_save(const AppHandle& app, const QuestionPayload& question) {
    // Input is checked before the library is opened, so a refused question touches no database.
    // Title and stem are tested for blankness but stored as given, while the type is stored
    // trimmed.
    if (is_blank(question.title) || is_blank(question.stem)) return fail("标题和题目不能为空");
    const std::string_view type = trim(question.question_type);
    if (!type.empty() && std::find(known_types.begin(), known_types.end(), type) == known_types.end())
        return fail("题型不合法");
    // Values out of range are moved to the nearest bound instead of refused: 9 becomes 5 and -2
    // becomes 0.
    const std::int64_t difficulty = std::clamp<std::int64_t>(question.difficulty, 0, 5);

    std::int64_t id = 0;
    {
        auto db = open_database(app);
        if (!db) return error_of(db);
        // Declared after db, so it is destroyed first, while the connection is still open. The
        // block ends both before the second connection is opened.
        auto tx = sql::Transaction::begin(*db);
        if (!tx) return error_of(tx);
        auto written = write_question(*db, question, type, difficulty);
        if (!written) return error_of(written);
        if (auto r = tx->commit(); !r) return error_of(r);
        id = *written;
    }
    // The commit is already done here, so an error from this point on does not mean that the
    // question was not stored.
    auto fresh = open_database(app);
    if (!fresh) return error_of(fresh);
    return load_question(*fresh, id);
}

Result<bool> question_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // The question row goes last, so a failure before it leaves the question in place and the call
    // can be repeated. Deleting no rows is no error in SQLite, so an unknown id also answers true.
    // The tags and knowledge points themselves stay.
    auto deleted = run_each_with_id(
        *db,
        {"DELETE FROM question_options WHERE question_id = ?1", "DELETE FROM question_tags WHERE question_id = ?1",
         "DELETE FROM question_knowledge_points WHERE question_id = ?1", "DELETE FROM questions WHERE id = ?1"},
        id);
    if (!deleted) return error_of(deleted);
    return true;
}

}  // namespace tarnelo
