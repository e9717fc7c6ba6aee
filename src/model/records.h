// The records of the program: what the data library stores and what the
// commands exchange with the page. Plain values: how each is read from and
// written as JSON is declared once per record in forms/records.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnelo {

// The two settings of the settings database.
struct AppSettings {
    std::optional<std::string> data_library_path;
    std::optional<std::string> current_teacher_account;
};

// A teacher account. Answers always carry an empty password.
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
};

// A student of the register.
struct Student {
    std::int64_t id = 0;
    std::string name;
    std::string phone;
    std::string grade;
    std::string school;
    std::string remark;
    std::string created_at;
    std::string updated_at;
};

// A node of the category tree; `KnowledgePoint` shares its fields.
struct QuestionCategory {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::string name;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
};

// A node of the knowledge point tree.
struct KnowledgePoint : QuestionCategory {};

// One entry of a knowledge point reorder request. Read only.
struct KnowledgePointReorderItem {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::int64_t sort_order = 0;
};

// One answer option of a question: read inside a payload, written inside a
// question.
struct QuestionOption {
    std::optional<std::int64_t> id;
    std::string option_key;
    std::string content;
    std::string image_text;
    std::int64_t sort_order = 0;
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
};

// The filters of a question query. Read only; every field defaulted.
struct QuestionQueryFilters {
    std::optional<std::int64_t> category_id;
    bool include_children = false;
    std::string title;
    std::string year;
    std::string tag;
    std::string knowledge_point;
};

// One question of a paper save. Read only.
struct PaperQuestionPayload {
    std::int64_t question_id = 0;
    std::int64_t sort_order = 0;
};

// The input of a paper save. Read only.
struct PaperPayload {
    std::string title;
    std::string remark;
    std::string created_by;
    std::vector<PaperQuestionPayload> questions;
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
};

// A paper with its questions in order.
struct PaperDetail {
    Paper paper;
    std::vector<Question> questions;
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
};

// A library file as a data URL.
struct AssetDataUrl {
    std::string data_url;
    std::string mime_type;
};

// The outcome of writing or restoring a backup.
struct BackupResult {
    std::string file_path;
    std::string created_at;
};

}  // namespace tarnelo
