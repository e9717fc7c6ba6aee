/*
 * Ties the storage functions to the names they are called by, in one table built at compile time.
 * A row takes the function as a template argument, then its name and, where there are arguments,
 * their names. The array stays private to this source; storage_commands hands it out as a
 * read-only span.
 */
#include "commands/command_table.h"
#include "storage/categories.h"
#include "storage/knowledge_points.h"
#include "storage/settings.h"
#include "storage/students.h"
#include "storage/teachers.h"

namespace tarnelo::commands {

namespace {

constexpr CommandEntry rows[] = {
    command<&get_app_settings>("get_app_settings"),
    command<&save_app_settings>("save_app_settings", {"settings"}),
    command<&select_data_library_dir>("select_data_library_dir"),
    command<&init_data_library_dir>("init_data_library_dir", {"path"}),
    command<&login>("login", {"account", "password"}),
    command<&teacher_list>("teacher_list"),
    command<&teacher_save>("teacher_save", {"teacher"}),
    command<&teacher_delete>("teacher_delete", {"id"}),
    command<&student_list>("student_list"),
    command<&student_save>("student_save", {"student"}),
    command<&student_delete>("student_delete", {"id"}),
    command<&category_list>("category_list"),
    command<&category_save>("category_save", {"category"}),
    command<&category_delete>("category_delete", {"id"}),
    command<&knowledge_point_list>("knowledge_point_list"),
    command<&knowledge_point_save>("knowledge_point_save", {"knowledgePoint"}),
    command<&knowledge_point_delete>("knowledge_point_delete", {"id"}),
    command<&knowledge_point_reorder>("knowledge_point_reorder", {"updates"}),
};

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and nobody has to free it.
std::span<const CommandEntry> storage_commands() { return rows; }

}  // namespace tarnelo::commands
