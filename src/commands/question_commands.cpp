/*
 * Maps the names of the question and paper commands to their functions in a constant table, with
 * the argument keys each one takes, and hands that table out as a span.
 */
#include "commands/command_table.h"
#include "storage/papers.h"
#include "storage/questions.h"

namespace tarnelo::commands {

namespace {

// The unnamed namespace keeps this `rows` apart from the array of the same name behind
// `file_commands`.
constexpr CommandEntry rows[] = {
    command<&question_list>("question_list", {"categoryId", "keyword"}),
    command<&question_batch_get>("question_batch_get", {"ids"}),
    command<&question_query>("question_query", {"filters"}),
    command<&question_get>("question_get", {"id"}),
    command<&question_save>("question_save", {"question"}),
    command<&question_delete>("question_delete", {"id"}),
    command<&paper_list>("paper_list"),
    command<&paper_get>("paper_get", {"id"}),
    command<&paper_save>("paper_save", {"paper"}),
    command<&paper_delete>("paper_delete", {"id"}),
};

}  // namespace

std::span<const CommandEntry> question_commands() { return rows; }

}  // namespace tarnelo::commands
