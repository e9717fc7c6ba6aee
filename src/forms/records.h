// The JSON form of every record that crosses the command channel: one
// declaration per record, used by both the reader and the writer (forms/form.h
// says how they read and write). Keys are the camelCase field names; the
// declaration order is the array form's order and the writer's member order.
#pragma once

#include "forms/form.h"
#include "model/records.h"

namespace tarnelo {

namespace forms {

// These short names let the declarations below, which stand outside this namespace, write
// forms::required and the like. A constexpr variable at namespace scope has internal linkage, so
// each source file that includes the header gets its own copy without a clash at link time.
constexpr auto required = Presence::required;
constexpr auto optional = Presence::optional;
// A field declared with no presence argument counts as defaulted, so this name is spelled out just
// where another argument has to follow it, as for Teacher::password.
constexpr auto defaulted = Presence::defaulted;

// The category tree and the knowledge point tree share their fields.
inline constexpr auto tree_node_fields = std::tuple{
    field("id", &QuestionCategory::id),
    field("parentId", &QuestionCategory::parent_id),
    field("name", &QuestionCategory::name),
    field("sortOrder", &QuestionCategory::sort_order),
    field("createdAt", &QuestionCategory::created_at),
    field("updatedAt", &QuestionCategory::updated_at),
};

// Builds the form of a tree record from the shared field tuple. The tuple holds pointers to
// members of QuestionCategory, so Node must be that type or derive from it. A member added to
// KnowledgePoint itself would not reach its JSON unless it also got a field of its own.
template <typename Node>
constexpr auto tree_node_form(std::string_view name) {
    // std::apply unpacks the tuple into separate arguments, so form receives the six fields in
    // tuple order, as if they had been written out by hand.
    return std::apply([name](auto... fields) { return form<Node>(name, fields...); }, tree_node_fields);
}

}  // namespace forms

// One field a line, in declaration order.
// clang-format off

template <>
inline constexpr auto form_of<AppSettings> = forms::form<AppSettings>(
    "AppSettings",
    forms::field("dataLibraryPath", &AppSettings::data_library_path, forms::optional),
    forms::field("currentTeacherAccount", &AppSettings::current_teacher_account, forms::optional));

// Every field defaulted; the password is written only when it is not empty,
// and every teacher the backend answers has an empty one.
template <>
inline constexpr auto form_of<Teacher> = forms::form<Teacher>(
    "Teacher",
    forms::field("id", &Teacher::id),
    forms::field("account", &Teacher::account),
    forms::field("password", &Teacher::password, forms::defaulted, forms::Output::unless_empty),
    forms::field("name", &Teacher::name),
    forms::field("phone", &Teacher::phone),
    forms::field("remark", &Teacher::remark),
    forms::field("status", &Teacher::status),
    forms::field("createdAt", &Teacher::created_at),
    forms::field("updatedAt", &Teacher::updated_at));

// The array form goes by position: id is element 0, name element 1, phone element 2. Inserting a
// field in the middle moves those after it and changes what existing arrays mean.
template <>
inline constexpr auto form_of<Student> = forms::form<Student>(
    "Student",
    forms::field("id", &Student::id),
    forms::field("name", &Student::name),
    forms::field("phone", &Student::phone),
    forms::field("grade", &Student::grade),
    forms::field("school", &Student::school),
    forms::field("remark", &Student::remark),
    forms::field("createdAt", &Student::created_at),
    forms::field("updatedAt", &Student::updated_at));

// Changing tree_node_fields changes this form and the KnowledgePoint form together.
template <>
inline constexpr auto form_of<QuestionCategory> = forms::tree_node_form<QuestionCategory>("QuestionCategory");

// Works with the QuestionCategory member pointers because KnowledgePoint derives from
// QuestionCategory and adds nothing.
template <>
inline constexpr auto form_of<KnowledgePoint> = forms::tree_node_form<KnowledgePoint>("KnowledgePoint");

// Both numbers are marked required because the struct starts them at 0, and a missing value would
// then look the same as a 0 that was sent. An absent parentId stays distinct, since the member is
// a std::optional.
template <>
inline constexpr auto form_of<KnowledgePointReorderItem> = forms::form<KnowledgePointReorderItem>(
    "KnowledgePointReorderItem",
    forms::field("id", &KnowledgePointReorderItem::id, forms::required),
    forms::field("parentId", &KnowledgePointReorderItem::parent_id, forms::optional),
    forms::field("sortOrder", &KnowledgePointReorderItem::sort_order, forms::required));

// Serves both directions: options are read inside a QuestionPayload and written inside a Question,
// so a changed key or position affects both. A specialization has to be declared before a use that
// would instantiate the general template, so this one stands above the records that hold options.
template <>
inline constexpr auto form_of<QuestionOption> = forms::form<QuestionOption>(
    "QuestionOption",
    forms::field("id", &QuestionOption::id, forms::optional),
    forms::field("optionKey", &QuestionOption::option_key, forms::required),
    forms::field("content", &QuestionOption::content, forms::required),
    forms::field("imageText", &QuestionOption::image_text),
    forms::field("sortOrder", &QuestionOption::sort_order, forms::required));

// Three fields carry no presence and may be left out: questionType, difficulty and
// knowledgePointIds. Here knowledgePointIds comes before knowledgePoints, while Question declares
// them the other way round, so the array forms of the two records do not line up.
template <>
inline constexpr auto form_of<QuestionPayload> = forms::form<QuestionPayload>(
    "QuestionPayload",
    forms::field("id", &QuestionPayload::id, forms::optional),
    forms::field("categoryId", &QuestionPayload::category_id, forms::optional),
    forms::field("title", &QuestionPayload::title, forms::required),
    forms::field("stem", &QuestionPayload::stem, forms::required),
    forms::field("imageText", &QuestionPayload::image_text, forms::required),
    forms::field("year", &QuestionPayload::year, forms::required),
    forms::field("questionNo", &QuestionPayload::question_no, forms::required),
    forms::field("questionType", &QuestionPayload::question_type),
    forms::field("difficulty", &QuestionPayload::difficulty),
    forms::field("answer", &QuestionPayload::answer, forms::required),
    forms::field("analysis", &QuestionPayload::analysis, forms::required),
    forms::field("createdBy", &QuestionPayload::created_by, forms::required),
    forms::field("options", &QuestionPayload::options, forms::required),
    forms::field("tags", &QuestionPayload::tags, forms::required),
    forms::field("knowledgePointIds", &QuestionPayload::knowledge_point_ids),
    forms::field("knowledgePoints", &QuestionPayload::knowledge_points, forms::required));

// With no presence on any field, an empty object leaves the struct's initial values: no category,
// includeChildren false and empty texts.
template <>
inline constexpr auto form_of<QuestionQueryFilters> = forms::form<QuestionQueryFilters>(
    "QuestionQueryFilters",
    forms::field("categoryId", &QuestionQueryFilters::category_id),
    forms::field("includeChildren", &QuestionQueryFilters::include_children),
    forms::field("title", &QuestionQueryFilters::title),
    forms::field("year", &QuestionQueryFilters::year),
    forms::field("tag", &QuestionQueryFilters::tag),
    forms::field("knowledgePoint", &QuestionQueryFilters::knowledge_point));

// Both members are 64-bit integers, so the order alone tells them apart in the array form: [12, 3]
// is question 12 at sort order 3. Swapping the two lines would still compile and would exchange
// the meanings.
template <>
inline constexpr auto form_of<PaperQuestionPayload> = forms::form<PaperQuestionPayload>(
    "PaperQuestionPayload",
    forms::field("questionId", &PaperQuestionPayload::question_id, forms::required),
    forms::field("sortOrder", &PaperQuestionPayload::sort_order, forms::required));

// The payload has no id member, so it cannot name an existing paper. An empty questions list still
// counts as present, unlike a missing key.
template <>
inline constexpr auto form_of<PaperPayload> = forms::form<PaperPayload>(
    "PaperPayload",
    forms::field("title", &PaperPayload::title, forms::required),
    forms::field("remark", &PaperPayload::remark, forms::required),
    forms::field("createdBy", &PaperPayload::created_by, forms::required),
    forms::field("questions", &PaperPayload::questions, forms::required));

// Written only (as are the records below): every member always written.
template <>
inline constexpr auto form_of<Question> = forms::form<Question>(
    "Question",
    forms::field("id", &Question::id),
    forms::field("categoryId", &Question::category_id),
    forms::field("title", &Question::title),
    forms::field("stem", &Question::stem),
    forms::field("imageText", &Question::image_text),
    forms::field("year", &Question::year),
    forms::field("questionNo", &Question::question_no),
    forms::field("questionType", &Question::question_type),
    forms::field("difficulty", &Question::difficulty),
    forms::field("answer", &Question::answer),
    forms::field("analysis", &Question::analysis),
    forms::field("createdBy", &Question::created_by),
    forms::field("createdAt", &Question::created_at),
    forms::field("updatedAt", &Question::updated_at),
    forms::field("options", &Question::options),
    forms::field("tags", &Question::tags),
    forms::field("knowledgePoints", &Question::knowledge_points),
    forms::field("knowledgePointIds", &Question::knowledge_point_ids));

// questionCount is written as the struct holds it; nothing here counts questions, so the code that
// fills a Paper must set it.
template <>
inline constexpr auto form_of<Paper> = forms::form<Paper>(
    "Paper",
    forms::field("id", &Paper::id),
    forms::field("title", &Paper::title),
    forms::field("remark", &Paper::remark),
    forms::field("questionCount", &Paper::question_count),
    forms::field("createdBy", &Paper::created_by),
    forms::field("createdAt", &Paper::created_at),
    forms::field("updatedAt", &Paper::updated_at));

// The summary is nested, not merged into the outer object: {"paper":{...},"questions":[...]}. Each
// part is written through its own form, declared above.
template <>
inline constexpr auto form_of<PaperDetail> = forms::form<PaperDetail>(
    "PaperDetail",
    forms::field("paper", &PaperDetail::paper),
    forms::field("questions", &PaperDetail::questions));

// width, height and size share one type, so the compiler would not notice a key paired with the
// wrong one of them.
template <>
inline constexpr auto form_of<Asset> = forms::form<Asset>(
    "Asset",
    forms::field("id", &Asset::id),
    forms::field("questionId", &Asset::question_id),
    forms::field("assetType", &Asset::asset_type),
    forms::field("filePath", &Asset::file_path),
    forms::field("thumbPath", &Asset::thumb_path),
    forms::field("mimeType", &Asset::mime_type),
    forms::field("hashValue", &Asset::hash_value),
    forms::field("width", &Asset::width),
    forms::field("height", &Asset::height),
    forms::field("size", &Asset::size),
    forms::field("createdAt", &Asset::created_at));

// mimeType is a member of its own, so a receiver need not cut it out of the data URL.
template <>
inline constexpr auto form_of<AssetDataUrl> = forms::form<AssetDataUrl>(
    "AssetDataUrl",
    forms::field("dataUrl", &AssetDataUrl::data_url),
    forms::field("mimeType", &AssetDataUrl::mime_type));

// Both members are strings, so the pairing of key and member pointer on each line is the sole
// thing that keeps the path and the time apart.
template <>
inline constexpr auto form_of<BackupResult> = forms::form<BackupResult>(
    "BackupResult",
    forms::field("filePath", &BackupResult::file_path),
    forms::field("createdAt", &BackupResult::created_at));

// clang-format on

}  // namespace tarnelo
