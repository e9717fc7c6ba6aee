/*
 * Stores a paper as one row in papers and one row per question in paper_questions, where
 * sort_order holds the sequence. A save drops question ids that do not load, writes both tables in
 * one transaction, and reads the result back over a second connection opened after the commit. The
 * two reads differ in strictness: paper_get leaves out a question that fails to load, while the
 * read back of a save fails with it.
 */
#include "storage/papers.h"

#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "storage/library.h"
#include "storage/question_rows.h"
#include "storage/questions.h"
#include "storage/rows.h"

namespace tarnelo {

namespace {

// The column order must match the reads in map_paper_row. Callers append their WHERE or ORDER BY
// to a copy, with a leading space.
constexpr std::string_view paper_columns =
    "SELECT id, title, remark, question_count, created_by, created_at, updated_at FROM papers";

// The paper `id` with the loads of `question_ids` in order, or the first
// failure.
Result<PaperDetail> read_detail(sql::Database& db, std::int64_t id, const std::vector<std::int64_t>& question_ids) {
    auto paper = get_paper(db, id);
    if (!paper) return error_of(paper);
    PaperDetail detail{std::move(*paper), {}};
    detail.questions.reserve(question_ids.size());
    // These ids loaded during the save, so a failure now is reported instead of being skipped.
    for (auto& load : load_questions(db, question_ids)) {
        if (!load) return error_of(load);
        detail.questions.push_back(std::move(*load));
    }
    return detail;
}

// Steps 5 to 9 of a save inside the caller's transaction: answers the new
// paper's id and its question ids.
Result<std::pair<std::int64_t, std::vector<std::int64_t>>> write_paper(sql::Database& db, const PaperPayload& paper) {
    const std::string now = now_text();
    // An id that failed to load fails again on this connection, so the first
    // occurrence of each id decides.
    std::vector<std::int64_t> candidates;
    std::unordered_set<std::int64_t> seen;
    for (const PaperQuestionPayload& entry : paper.questions) {
        // Entries 5, 0, 7, 5 give the candidates 5, 7: an id below 1 is dropped and a repeat keeps
        // its first place.
        if (entry.question_id >= 1 && seen.insert(entry.question_id).second) candidates.push_back(entry.question_id);
    }
    std::vector<std::int64_t> kept;
    // Results are matched to ids by index. Only success counts here, so an error merely drops its
    // id: if 7 fails among 5, 7, 9, then 5 and 9 are kept.
    const auto loads = load_questions(db, candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (loads[i]) kept.push_back(candidates[i]);
    }
    // paper_save has refused a request without entries; this catches one where none could be
    // loaded, before anything is inserted.
    if (kept.empty()) return fail("试卷题目不存在，请重新选择题目");

    auto insert = db.prepare(
        "INSERT INTO papers (title, remark, question_count, created_by, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    if (!insert) return error_of(insert);
    insert->bind(1, trim(paper.title)).bind(2, trim(paper.remark));
    // The count is of the kept questions, not the requested ones, so it equals the number of entry
    // rows written below.
    insert->bind(3, static_cast<std::int64_t>(kept.size())).bind(4, trim(paper.created_by)).bind(5, now);
    if (auto r = insert->run(); !r) return error_of(r);
    // Must be read before the entries are inserted, since each of those inserts replaces the last
    // rowid.
    const std::int64_t paper_id = db.last_insert_rowid();

    auto entry = db.prepare(
        "INSERT INTO paper_questions (paper_id, question_id, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)");
    if (!entry) return error_of(entry);
    // sort_order is the position in `kept`, from 0 and without gaps: kept ids 5 and 9 get 0 and 1,
    // whatever was dropped between them.
    for (std::size_t p = 0; p < kept.size(); ++p) {
        entry->reset();
        entry->bind(1, paper_id).bind(2, kept[p]).bind(3, static_cast<std::int64_t>(p)).bind(4, now);
        if (auto r = entry->run(); !r) return error_of(r);
    }
    return std::pair{paper_id, std::move(kept)};
}

}  // namespace

Result<Paper> map_paper_row(const sql::Statement& row) {
    Paper p;
    sql::RowReader r(row);
    r >> p.id >> p.title >> p.remark >> p.question_count >> p.created_by >> p.created_at >> p.updated_at;
    if (!r) return error_of(r);
    return p;
}

Result<Paper> get_paper(sql::Database& db, std::int64_t id) {
    std::string text(paper_columns);
    text += " WHERE id = ?1";
    auto stmt = db.prepare(text);
    if (!stmt) return error_of(stmt);
    stmt->bind(1, id);
    return first_row<Paper>(*stmt, map_paper_row);
}

Result<std::vector<Paper>> paper_list(const AppHandle& app) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    std::string text(paper_columns);
    // The id settles ties between papers with the same updated_at, higher ids first.
    text += " ORDER BY updated_at DESC, id DESC";
    auto stmt = db->prepare(text);
    if (!stmt) return error_of(stmt);
    return collect_rows<Paper>(*stmt, map_paper_row);
}

Result<PaperDetail> paper_get(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    auto paper = get_paper(*db, id);
    if (!paper) return error_of(paper);
    auto stmt =
        db->prepare("SELECT question_id FROM paper_questions WHERE paper_id = ?1 ORDER BY sort_order ASC, id ASC");
    if (!stmt) return error_of(stmt);
    stmt->bind(1, id);
    auto ids = collect_ids(*stmt);
    if (!ids) return error_of(ids);
    PaperDetail detail{std::move(*paper), {}};
    detail.questions.reserve(ids->size());
    for (auto& load : load_questions(*db, *ids)) {
        // Leaves out a question that does not load and keeps the order of the others; the paper's
        // question_count stays as stored.
        if (load) detail.questions.push_back(std::move(*load));
    }
    return detail;
}

Result<PaperDetail> paper_save(const AppHandle& app, const PaperPayload& paper) {
    if (is_blank(paper.title)) return fail("试卷名称不能为空");
    if (paper.questions.empty()) return fail("请先加入题目再生成试卷");
    auto db = open_database(app);
    if (!db) return error_of(db);
    std::int64_t paper_id = 0;
    std::vector<std::int64_t> kept;
    {
        // The block ends the transaction's life before the read back. A failed write returns
        // without a commit, so the paper row and its entries are kept together or not at all.
        auto tx = sql::Transaction::begin(*db);
        if (!tx) return error_of(tx);
        auto written = write_paper(*db, paper);
        if (!written) return error_of(written);
        if (auto r = tx->commit(); !r) return error_of(r);
        paper_id = written->first;
        kept = std::move(written->second);
    }
    // The paper is already committed here, so an error from this point on does not mean that it
    // was not saved.
    auto fresh = open_database(app);
    if (!fresh) return error_of(fresh);
    return read_detail(*fresh, paper_id, kept);
}

Result<bool> paper_delete(const AppHandle& app, std::int64_t id) {
    auto db = open_database(app);
    if (!db) return error_of(db);
    // Lists the entries ahead of the paper they refer to; both statements take the paper's id as
    // ?1.
    auto deleted = run_each_with_id(
        *db, {"DELETE FROM paper_questions WHERE paper_id = ?1", "DELETE FROM papers WHERE id = ?1"}, id);
    if (!deleted) return error_of(deleted);
    return true;
}

}  // namespace tarnelo
