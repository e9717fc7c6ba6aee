// The records exchanged with the page: what command arguments are read into
// and what command answers are written from.
//
// Readers answer the record or the reason text of the first value that does
// not fit; they build no partial record. Writers append compact JSON (keys in
// declaration order, no white space) and cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.h"

namespace tarnelo {

// The two settings of the settings database.
struct AppSettings {
    std::optional<std::string> data_library_path;
    std::optional<std::string> current_teacher_account;

    static std::expected<AppSettings, std::string> from_json(const json::Object& obj);
    static std::expected<AppSettings, std::string> from_json_array(const json::Array& arr);
    static std::string_view expecting() { return "struct AppSettings"; }
    std::string to_answer_body() const;
};

// A teacher account. Answers always carry an empty password, which the writer
// leaves out.
struct Teacher {
    std::int64_t id = 0;
    std::string account;
    std::string password;
    std::string name;
    std::string phone;
    std::string remark;
    std::string status;
    std::string created_at;
    std::string updated_at;

    static std::expected<Teacher, std::string> from_json(const json::Object& obj);
    static std::expected<Teacher, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct Teacher"; }
    void to_json(std::string& out) const;
    std::string to_answer_body() const;
};

struct Student {
    std::int64_t id = 0;
    std::string name;
    std::string phone;
    std::string grade;
    std::string school;
    std::string remark;
    std::string created_at;
    std::string updated_at;

    static std::expected<Student, std::string> from_json(const json::Object& obj);
    static std::expected<Student, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct Student"; }
    void to_json(std::string& out) const;
    std::string to_answer_body() const;
};

// A node of the category tree; `KnowledgePoint` shares its fields, array
// reader, key table and writer.
struct QuestionCategory {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::string name;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;

    static std::expected<QuestionCategory, std::string> from_json(const json::Object& obj);
    static std::expected<QuestionCategory, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct QuestionCategory"; }
    void to_json(std::string& out) const;
    std::string to_answer_body() const;
};

// A node of the knowledge point tree.
struct KnowledgePoint : QuestionCategory {
    static std::expected<KnowledgePoint, std::string> from_json(const json::Object& obj);
    static std::expected<KnowledgePoint, std::string> from_json_array(const json::Array& arr);
    static std::string_view expecting() { return "struct KnowledgePoint"; }
};

// One entry of a knowledge point reorder request. Read only.
struct KnowledgePointReorderItem {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::int64_t sort_order = 0;

    static std::expected<KnowledgePointReorderItem, std::string> from_json(const json::Object& obj);
    static std::expected<KnowledgePointReorderItem, std::string> from_json_array(const json::Array& arr);
    static std::string_view expecting() { return "struct KnowledgePointReorderItem"; }
    static std::expected<std::vector<KnowledgePointReorderItem>, std::string> list_from_json(
        const json::Array& elements);
};

// One answer option of a question: read inside a payload, written inside a
// question.
struct QuestionOption {
    std::optional<std::int64_t> id;
    std::string option_key;
    std::string content;
    std::string image_text;
    std::int64_t sort_order = 0;

    static std::expected<QuestionOption, std::string> from_json(const json::Object& obj);
    static std::expected<QuestionOption, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct QuestionOption"; }
    static std::expected<std::vector<QuestionOption>, std::string> list_from_json(const json::Array& elements);
    void to_json(std::string& out) const;
};

// The input of a question save. Read only.
struct QuestionPayload {
    std::optional<std::int64_t> id;  // none: a new question
    std::optional<std::int64_t> category_id;
    std::string title;
    std::string stem;
    std::string image_text;
    std::string year;
    std::string question_no;
    std::string question_type;
    std::int64_t difficulty = 0;
    std::string answer;
    std::string analysis;
    std::string created_by;
    std::vector<QuestionOption> options;
    std::vector<std::string> tags;
    std::vector<std::int64_t> knowledge_point_ids;
    std::vector<std::string> knowledge_points;

    static std::expected<QuestionPayload, std::string> from_json(const json::Object& obj);
    static std::expected<QuestionPayload, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct QuestionPayload"; }
};

// The filters of a question query. Read only; every field defaulted.
struct QuestionQueryFilters {
    std::optional<std::int64_t> category_id;
    bool include_children = false;
    std::string title;
    std::string year;
    std::string tag;
    std::string knowledge_point;

    static std::expected<QuestionQueryFilters, std::string> from_json(const json::Object& obj);
    static std::expected<QuestionQueryFilters, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct QuestionQueryFilters"; }
};

// One question of a paper save. Read only.
struct PaperQuestionPayload {
    std::int64_t question_id = 0;
    std::int64_t sort_order = 0;

    static std::expected<PaperQuestionPayload, std::string> from_json(const json::Object& obj);
    static std::expected<PaperQuestionPayload, std::string> from_json_array(const json::Array& arr);
    static std::string_view expecting() { return "struct PaperQuestionPayload"; }
    static std::expected<std::vector<PaperQuestionPayload>, std::string> list_from_json(
        const json::Array& elements);
};

// The input of a paper save. Read only.
struct PaperPayload {
    std::string title;
    std::string remark;
    std::string created_by;
    std::vector<PaperQuestionPayload> questions;

    static std::expected<PaperPayload, std::string> from_json(const json::Object& obj);
    static std::expected<PaperPayload, std::string> from_json_array(const json::Array& arr);
    static std::size_t field_index(std::string_view key);
    static std::string_view expecting() { return "struct PaperPayload"; }
};

// A stored question as answered. Written only; every member always written.
struct Question {
    std::int64_t id = 0;
    std::optional<std::int64_t> category_id;
    std::string title;
    std::string stem;
    std::string image_text;
    std::string year;
    std::string question_no;
    std::string question_type;
    std::int64_t difficulty = 0;
    std::string answer;
    std::string analysis;
    std::string created_by;
    std::string created_at;
    std::string updated_at;
    std::vector<QuestionOption> options;
    std::vector<std::string> tags;
    std::vector<std::string> knowledge_points;
    std::vector<std::int64_t> knowledge_point_ids;

    void to_json(std::string& out) const;
    static void write_options(std::string& out, const std::vector<QuestionOption>& options);
    static void write_knowledge_point_ids(std::string& out, const std::vector<std::int64_t>& ids);
    std::string to_answer_body() const;
};

// A stored paper's summary.
struct Paper {
    std::int64_t id = 0;
    std::string title;
    std::string remark;
    std::int64_t question_count = 0;
    std::string created_by;
    std::string created_at;
    std::string updated_at;

    void to_json(std::string& out) const;
};

// A paper with its questions in order.
struct PaperDetail {
    Paper paper;
    std::vector<Question> questions;

    std::string to_answer_body() const;
};

// A row of the assets table: an imported image or a saved drawing board.
struct Asset {
    std::int64_t id = 0;
    std::optional<std::int64_t> question_id;
    std::string asset_type;
    std::string file_path;
    std::string thumb_path;
    std::string mime_type;
    std::string hash_value;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t size = 0;
    std::string created_at;

    std::string to_answer_body() const;
};

// A library file as a data URL.
struct AssetDataUrl {
    std::string data_url;
    std::string mime_type;

    std::string to_answer_body() const;
};

// The outcome of writing or restoring a backup.
struct BackupResult {
    std::string file_path;
    std::string created_at;

    std::string to_answer_body() const;
};

// The reason for a value of the wrong kind: "invalid type: " with what `v`
// is, ", expected " and `expected`.
std::string invalid_type_text(const json::Value& v, std::string_view expected);

// Reads a record value: an array by the array reader, an object by the object
// reader, anything else fails with "invalid type: ..., expected struct R".
template <typename R>
std::expected<R, std::string> read_record(const json::Value& v) {
    if (v.is_array()) return R::from_json_array(v.as_array());
    if (v.is_object()) return R::from_json(v.as_object());
    return std::unexpected(invalid_type_text(v, R::expecting()));
}

// The decoders of the field kinds, shared by the record readers and the
// command dispatcher. Each answers the value or the reason.
std::expected<std::int64_t, std::string> decode_i64(const json::Value& v);
std::expected<std::string, std::string> decode_string(const json::Value& v);
std::expected<bool, std::string> decode_bool(const json::Value& v);
// An array of integers in order; anything else, or the first element that is
// no i64, gives the reason.
std::expected<std::vector<std::int64_t>, std::string> decode_i64_list(const json::Value& v);

}  // namespace tarnelo
