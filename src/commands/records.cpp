/*
 * Turns JSON values into typed records and records into JSON text. Reading is driven by constant
 * field tables: `from_json` and `from_json_array` pass their input to the record's table, which
 * finds the member for a value and calls `decode_into`; nested records go back through
 * `read_record` to their own table. The first failure travels up unchanged, without a path to the
 * bad value. Writing is spelled out by hand through `ObjectWriter`, which appends to a string that
 * nested writers share. A new field in a record that is both read and written therefore needs a
 * table entry and a writer line.
 */
#include "commands/records.h"

#include <array>
#include <limits>
#include <tuple>
#include <type_traits>

namespace tarnelo {

namespace {

// Says what happens when the input has no value for a field. A required field fails in both forms;
// an optional one may be absent from an object but not from an array; a defaulted one may be
// absent from both. Whether null is accepted depends on the member's type, not on this.
enum class Presence { required, optional, defaulted };

template <typename R, typename T>
struct Field {
    // A view, not a copy: the text must outlive the table, which the string literals used below
    // do.
    std::string_view key;
    T R::*member;
    Presence presence;
};

// Deduces R and T from the member pointer, so the table rows need not spell out the types.
template <typename R, typename T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Presence presence) {
    return {key, member, presence};
}

// These two traits let `decode_into` pick its branch at compile time; the specialisations match
// just `std::vector` and `std::optional`.
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// Decodes one value into `out` by the kind of T.
template <typename T>
std::expected<void, std::string> decode_into(const json::Value& v, T& out) {
    // Each branch decodes into a temporary and assigns `out` last, so a failure leaves `out` as it
    // was.
    if constexpr (std::is_same_v<T, std::int64_t>) {
        auto r = decode_i64(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = *r;
    } else if constexpr (std::is_same_v<T, std::string>) {
        auto r = decode_string(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
    } else if constexpr (std::is_same_v<T, bool>) {
        auto r = decode_bool(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = *r;
    } else if constexpr (is_optional<T>::value) {
        // Null clears the value, so null and an absent key end up the same for an optional member:
        // none.
        if (v.is_null()) {
            out.reset();
        } else {
            // A value that is not null must fit the inner type: a string given for an optional
            // integer fails just as it would for a plain integer.
            typename T::value_type inner{};
            if (auto r = decode_into(v, inner); !r) return r;
            out = std::move(inner);
        }
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return std::unexpected(invalid_type_text(v, "a sequence"));
        T list;
        list.reserve(v.as_array().size());
        // Stops at the first element that does not fit. The reason names no index, and the
        // elements decoded so far are dropped with `list`.
        for (const auto& element : v.as_array()) {
            typename T::value_type item{};
            if (auto r = decode_into(element, item); !r) return r;
            list.push_back(std::move(item));
        }
        out = std::move(list);
    } else {
        // What is left must be a record type with the static readers that `read_record` calls. A
        // nested record may thus come as an object or as an array, whatever form its parent has.
        auto r = read_record<T>(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
    }
    return {};
}

// A record's fields in declaration order, and the rules for reading them.
template <typename R, typename... Fs>
struct Fields {
    std::tuple<Fs...> fields;
    std::string_view description;  // "struct R", for "with N elements"

    // Doubles as the "no such field" answer of `index_of`, since valid positions run from 0 to
    // count - 1.
    static constexpr std::size_t count = sizeof...(Fs);

    // Gives the position of `key` in the table, or `count` when no field has it. The compare is
    // exact, so case matters.
    std::size_t index_of(std::string_view key) const {
        std::size_t found = count;
        std::size_t i = 0;
        // The fold visits the fields from left to right and advances `i` for each one, even after
        // a match; the test on `found` keeps the first match.
        std::apply([&](const auto&... f) { ((f.key == key && found == count ? found = i : 0, ++i), ...); },
                   fields);
        return found;
    }

    // Turns a run-time position into a call with the typed field. `f` must accept each field type
    // of the table, hence the generic lambda in `read_object`. With `index` equal to `count`
    // nothing is called.
    template <typename F>
    void visit(std::size_t index, F&& f) const {
        std::size_t i = 0;
        std::apply([&](const auto&... fs) { ((i++ == index ? f(fs) : void()), ...); }, fields);
    }

    // Decodes the values in the order of the object, then looks for missing fields in the order of
    // the table. A value that does not fit is therefore reported before a missing field.
    std::expected<R, std::string> read_object(const json::Object& obj) const {
        R record{};
        std::array<bool, count> seen{};
        for (const auto& [key, value] : obj) {
            const std::size_t index = index_of(key);
            // Unknown keys are skipped and their values are not checked.
            if (index == count) continue;
            std::expected<void, std::string> result;
            visit(index, [&](const auto& f) { result = decode_into(value, record.*(f.member)); });
            if (!result) return std::unexpected(std::move(result.error()));
            // If the object yields the same key twice, the later value replaces the earlier one,
            // but both must decode.
            seen[index] = true;
        }
        // Keeps the first missing required field. For an empty question payload that is "missing
        // field `title`", as `id` and `categoryId` before it are optional.
        std::optional<std::string> missing;
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                ((!missing && !seen[i] && f.presence == Presence::required
                      ? (void)(missing = "missing field `" + std::string(f.key) + "`")
                      : void(),
                  ++i),
                 ...);
            },
            fields);
        if (missing) return std::unexpected(std::move(*missing));
        return record;
    }

    // Reads the fields by position, so the order of a table is part of the array format: moving a
    // row changes which element fills which member.
    std::expected<R, std::string> read_array(const json::Array& arr) const {
        R record{};
        std::size_t next = 0;
        std::optional<std::string> failure;
        // Counts fields, while `next` counts elements used; they part once defaulted fields find
        // the array at its end. Three elements for a `QuestionOption` fill `id`, `optionKey` and
        // `content`; `imageText` is defaulted and passed over, then `sortOrder` fails at position
        // 4: "invalid length 4, expected struct QuestionOption with 5 elements".
        std::size_t position = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        // This return leaves just the inner lambda. The fold still runs for the
                        // remaining fields, and this test makes them do nothing, so the first
                        // failure is kept.
                        if (failure) return;
                        if (next < arr.size()) {
                            if (auto r = decode_into(arr[next++], record.*(f.member)); !r) {
                                failure = std::move(r.error());
                            }
                        } else if (f.presence != Presence::defaulted) {
                            failure = "invalid length " + std::to_string(position) + ", expected " +
                                      std::string(description) + " with " + std::to_string(count) +
                                      " elements";
                        }
                        ++position;
                    }(),
                    ...);
            },
            fields);
        if (failure) return std::unexpected(std::move(*failure));
        // Elements beyond the last field are an error, unlike unknown keys in an object. `[1,2,3]`
        // for a `PaperQuestionPayload` gives "invalid length 3, expected fewer elements in array".
        if (next < arr.size()) {
            return std::unexpected("invalid length " + std::to_string(arr.size()) +
                                   ", expected fewer elements in array");
        }
        return record;
    }
};

// R is named by the caller and the member types are deduced. The argument order becomes the table
// order, which sets array positions, `index_of` results and which missing field is reported first.
template <typename R, typename... Ts>
constexpr auto make_fields(std::string_view description, Field<R, Ts>... fs) {
    return Fields<R, Field<R, Ts>...>{std::tuple<Field<R, Ts>...>{fs...}, description};
}

// Short names that keep the table rows below narrow.
constexpr auto R_ = Presence::required;
constexpr auto O_ = Presence::optional;
constexpr auto D_ = Presence::defaulted;

// Both settings may be absent from an object, but an array must hold both, with null for none:
// `[]` gives "invalid length 0, expected struct AppSettings with 2 elements".
const auto app_settings_fields =
    make_fields<AppSettings>("struct AppSettings", field("dataLibraryPath", &AppSettings::data_library_path, O_),
                             field("currentTeacherAccount", &AppSettings::current_teacher_account, O_));

// With each field defaulted, `{}` and `[]` both read as a teacher with id 0 and empty texts. A
// null for one of the texts still fails, because the member is a plain string.
const auto teacher_fields = make_fields<Teacher>(
    "struct Teacher", field("id", &Teacher::id, D_), field("account", &Teacher::account, D_),
    field("password", &Teacher::password, D_), field("name", &Teacher::name, D_),
    field("phone", &Teacher::phone, D_), field("remark", &Teacher::remark, D_),
    field("status", &Teacher::status, D_), field("createdAt", &Teacher::created_at, D_),
    field("updatedAt", &Teacher::updated_at, D_));

const auto student_fields = make_fields<Student>(
    "struct Student", field("id", &Student::id, D_), field("name", &Student::name, D_),
    field("phone", &Student::phone, D_), field("grade", &Student::grade, D_),
    field("school", &Student::school, D_), field("remark", &Student::remark, D_),
    field("createdAt", &Student::created_at, D_), field("updatedAt", &Student::updated_at, D_));

// Serves `QuestionCategory` and, through it, `KnowledgePoint`. `parentId` is defaulted, so it may
// be null, absent, or past the end of a short array.
const auto tree_node_fields = make_fields<QuestionCategory>(
    "struct QuestionCategory", field("id", &QuestionCategory::id, D_),
    field("parentId", &QuestionCategory::parent_id, D_), field("name", &QuestionCategory::name, D_),
    field("sortOrder", &QuestionCategory::sort_order, D_),
    field("createdAt", &QuestionCategory::created_at, D_),
    field("updatedAt", &QuestionCategory::updated_at, D_));

// `parentId` is optional here, not defaulted: `[3,null,2]` reads as id 3 without a parent and sort
// order 2, while `[3]` fails with "invalid length 1".
const auto reorder_item_fields = make_fields<KnowledgePointReorderItem>(
    "struct KnowledgePointReorderItem", field("id", &KnowledgePointReorderItem::id, R_),
    field("parentId", &KnowledgePointReorderItem::parent_id, O_),
    field("sortOrder", &KnowledgePointReorderItem::sort_order, R_));

// `imageText` is the one field that may be left out without being an optional value; it then stays
// empty.
const auto option_fields = make_fields<QuestionOption>(
    "struct QuestionOption", field("id", &QuestionOption::id, O_),
    field("optionKey", &QuestionOption::option_key, R_), field("content", &QuestionOption::content, R_),
    field("imageText", &QuestionOption::image_text, D_), field("sortOrder", &QuestionOption::sort_order, R_));

// The defaulted fields fall back to an empty type, difficulty 0 and no ids. Since
// `knowledgePoints` comes last and is required, the array form needs all 16 elements; 15 give
// "invalid length 15".
const auto payload_fields = make_fields<QuestionPayload>(
    "struct QuestionPayload", field("id", &QuestionPayload::id, O_),
    field("categoryId", &QuestionPayload::category_id, O_), field("title", &QuestionPayload::title, R_),
    field("stem", &QuestionPayload::stem, R_), field("imageText", &QuestionPayload::image_text, R_),
    field("year", &QuestionPayload::year, R_), field("questionNo", &QuestionPayload::question_no, R_),
    field("questionType", &QuestionPayload::question_type, D_),
    field("difficulty", &QuestionPayload::difficulty, D_), field("answer", &QuestionPayload::answer, R_),
    field("analysis", &QuestionPayload::analysis, R_), field("createdBy", &QuestionPayload::created_by, R_),
    field("options", &QuestionPayload::options, R_), field("tags", &QuestionPayload::tags, R_),
    field("knowledgePointIds", &QuestionPayload::knowledge_point_ids, D_),
    field("knowledgePoints", &QuestionPayload::knowledge_points, R_));

// An empty object is a valid filter set: no category, `includeChildren` false and empty texts.
const auto filters_fields = make_fields<QuestionQueryFilters>(
    "struct QuestionQueryFilters", field("categoryId", &QuestionQueryFilters::category_id, D_),
    field("includeChildren", &QuestionQueryFilters::include_children, D_),
    field("title", &QuestionQueryFilters::title, D_), field("year", &QuestionQueryFilters::year, D_),
    field("tag", &QuestionQueryFilters::tag, D_),
    field("knowledgePoint", &QuestionQueryFilters::knowledge_point, D_));

const auto paper_question_fields = make_fields<PaperQuestionPayload>(
    "struct PaperQuestionPayload", field("questionId", &PaperQuestionPayload::question_id, R_),
    field("sortOrder", &PaperQuestionPayload::sort_order, R_));

// `questions` must be present but may be an empty array. Its elements are read with
// `paper_question_fields`, where both fields are required.
const auto paper_payload_fields = make_fields<PaperPayload>(
    "struct PaperPayload", field("title", &PaperPayload::title, R_), field("remark", &PaperPayload::remark, R_),
    field("createdBy", &PaperPayload::created_by, R_), field("questions", &PaperPayload::questions, R_));

// Reads an array that the caller has already unwrapped. It is all or nothing: the first element
// that is no valid R ends the read with its reason. An empty array gives an empty list.
template <typename R>
std::expected<std::vector<R>, std::string> read_list(const json::Array& elements) {
    std::vector<R> out;
    out.reserve(elements.size());
    for (const auto& element : elements) {
        auto r = read_record<R>(element);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

// Compact writer helpers.
class ObjectWriter {
public:
    // Opens the object here and closes it in the destructor, so the text is complete only once the
    // writer is gone. Its scope must end before the string is used or the parent goes on. Copying
    // is deleted because a copy would write a second closing brace.
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectWriter() { out_ += '}'; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Writes the comma when needed, the quoted key and the colon, and returns the shared string.
    // The caller must then append exactly one value, or the JSON breaks.
    std::string& key(std::string_view k) {
        if (!first_) out_ += ',';
        first_ = false;
        json::write_string(out_, k);
        out_ += ':';
        return out_;
    }
    void member(std::string_view k, std::int64_t v) { key(k) += std::to_string(v); }
    void member(std::string_view k, const std::string& v) { json::write_string(key(k), v); }
    void member(std::string_view k, const std::optional<std::int64_t>& v) {
        // None is written as null, so the key stays in the object.
        key(k) += v ? std::to_string(*v) : "null";
    }
    void member(std::string_view k, const std::optional<std::string>& v) {
        if (v) {
            json::write_string(key(k), *v);
        } else {
            key(k) += "null";
        }
    }
    // Covers lists of text only; lists of records go through `write_list` and lists of ids through
    // `write_knowledge_point_ids`.
    void member(std::string_view k, const std::vector<std::string>& v) {
        auto& out = key(k);
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            json::write_string(out, v[i]);
        }
        out += ']';
    }

private:
    std::string& out_;
    bool first_ = true;
};

// T needs a `to_json` that appends one complete value. An empty list gives `[]`.
template <typename T>
void write_list(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        items[i].to_json(out);
    }
    out += ']';
}

}  // namespace

std::string invalid_type_text(const json::Value& v, std::string_view expected) {
    return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

std::expected<std::int64_t, std::string> decode_i64(const json::Value& v) {
    // The parsed value keeps negative and unsigned integers apart. Only the unsigned kind can be
    // too large for the result, so only that one gets a range check.
    if (v.is_negative()) return v.as_negative();
    if (v.is_unsigned()) {
        const auto u = v.as_unsigned();
        // 9223372036854775807 still passes; 9223372036854775808 is refused here, since the cast
        // below would turn it negative. The text says "invalid value", not "invalid type", because
        // the kind is right and the size is not.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("invalid value: " + json::describe(v) + ", expected i64");
        }
        return static_cast<std::int64_t>(u);
    }
    return std::unexpected(invalid_type_text(v, "i64"));
}

std::expected<std::string, std::string> decode_string(const json::Value& v) {
    if (v.is_string()) return v.as_string();
    return std::unexpected(invalid_type_text(v, "a string"));
}

std::expected<bool, std::string> decode_bool(const json::Value& v) {
    if (v.is_bool()) return v.as_bool();
    return std::unexpected(invalid_type_text(v, "a boolean"));
}

// Uses the vector branch of `decode_into`, so each element follows the rules of `decode_i64` and a
// null in place of the array is refused.
std::expected<std::vector<std::int64_t>, std::string> decode_i64_list(const json::Value& v) {
    std::vector<std::int64_t> out;
    if (auto r = decode_into(v, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

// --- AppSettings

std::expected<AppSettings, std::string> AppSettings::from_json(const json::Object& obj) {
    return app_settings_fields.read_object(obj);
}
std::expected<AppSettings, std::string> AppSettings::from_json_array(const json::Array& arr) {
    return app_settings_fields.read_array(arr);
}
std::string AppSettings::to_answer_body() const {
    std::string out;
    {
        // The inner block ends the writer before the return. Without it, `out` could be moved into
        // the result before the destructor adds the closing brace.
        ObjectWriter w(out);
        w.member("dataLibraryPath", data_library_path);
        w.member("currentTeacherAccount", current_teacher_account);
    }
    return out;
}

// --- Teacher

std::expected<Teacher, std::string> Teacher::from_json(const json::Object& obj) {
    return teacher_fields.read_object(obj);
}
std::expected<Teacher, std::string> Teacher::from_json_array(const json::Array& arr) {
    return teacher_fields.read_array(arr);
}
// Answers the position in the table, which is also the position in the array form, or 9, the
// number of fields, for an unknown key.
std::size_t Teacher::field_index(std::string_view key) { return teacher_fields.index_of(key); }
void Teacher::to_json(std::string& out) const {
    ObjectWriter w(out);
    w.member("id", id);
    w.member("account", account);
    // An empty password drops the key altogether instead of writing an empty text. The reader
    // copes with the gap because `password` is defaulted.
    if (!password.empty()) w.member("password", password);
    w.member("name", name);
    w.member("phone", phone);
    w.member("remark", remark);
    w.member("status", status);
    w.member("createdAt", created_at);
    w.member("updatedAt", updated_at);
}
std::string Teacher::to_answer_body() const {
    std::string out;
    // No inner block is needed here: the writer lives inside `to_json` and has closed the object
    // when the call returns.
    to_json(out);
    return out;
}

// --- Student

std::expected<Student, std::string> Student::from_json(const json::Object& obj) {
    return student_fields.read_object(obj);
}
std::expected<Student, std::string> Student::from_json_array(const json::Array& arr) {
    return student_fields.read_array(arr);
}
// An unknown key gives 8, the number of fields of a student.
std::size_t Student::field_index(std::string_view key) { return student_fields.index_of(key); }
void Student::to_json(std::string& out) const {
    ObjectWriter w(out);
    w.member("id", id);
    w.member("name", name);
    w.member("phone", phone);
    w.member("grade", grade);
    w.member("school", school);
    w.member("remark", remark);
    w.member("createdAt", created_at);
    w.member("updatedAt", updated_at);
}
std::string Student::to_answer_body() const {
    std::string out;
    to_json(out);
    return out;
}

// --- QuestionCategory and KnowledgePoint

std::expected<QuestionCategory, std::string> QuestionCategory::from_json(const json::Object& obj) {
    return tree_node_fields.read_object(obj);
}
std::expected<QuestionCategory, std::string> QuestionCategory::from_json_array(const json::Array& arr) {
    return tree_node_fields.read_array(arr);
}
// `KnowledgePoint` inherits this lookup, so the positions are the same for both kinds of node.
std::size_t QuestionCategory::field_index(std::string_view key) { return tree_node_fields.index_of(key); }
void QuestionCategory::to_json(std::string& out) const {
    ObjectWriter w(out);
    w.member("id", id);
    w.member("parentId", parent_id);
    w.member("name", name);
    w.member("sortOrder", sort_order);
    w.member("createdAt", created_at);
    w.member("updatedAt", updated_at);
}
std::string QuestionCategory::to_answer_body() const {
    std::string out;
    to_json(out);
    return out;
}

// Reads the shared fields as a category and moves them into the base part. `KnowledgePoint` adds
// no members, so nothing is left to fill; one that is added would need reading here and in the
// array reader.
std::expected<KnowledgePoint, std::string> KnowledgePoint::from_json(const json::Object& obj) {
    auto node = QuestionCategory::from_json(obj);
    if (!node) return std::unexpected(std::move(node.error()));
    return KnowledgePoint{std::move(*node)};
}
std::expected<KnowledgePoint, std::string> KnowledgePoint::from_json_array(const json::Array& arr) {
    auto node = QuestionCategory::from_json_array(arr);
    if (!node) return std::unexpected(std::move(node.error()));
    return KnowledgePoint{std::move(*node)};
}

// --- KnowledgePointReorderItem

std::expected<KnowledgePointReorderItem, std::string> KnowledgePointReorderItem::from_json(
    const json::Object& obj) {
    return reorder_item_fields.read_object(obj);
}
std::expected<KnowledgePointReorderItem, std::string> KnowledgePointReorderItem::from_json_array(
    const json::Array& arr) {
    return reorder_item_fields.read_array(arr);
}
// The entries keep the order of the array. Repeated ids are not looked for here.
std::expected<std::vector<KnowledgePointReorderItem>, std::string> KnowledgePointReorderItem::list_from_json(
    const json::Array& elements) {
    return read_list<KnowledgePointReorderItem>(elements);
}

// --- QuestionOption

std::expected<QuestionOption, std::string> QuestionOption::from_json(const json::Object& obj) {
    return option_fields.read_object(obj);
}
std::expected<QuestionOption, std::string> QuestionOption::from_json_array(const json::Array& arr) {
    return option_fields.read_array(arr);
}
std::size_t QuestionOption::field_index(std::string_view key) { return option_fields.index_of(key); }
std::expected<std::vector<QuestionOption>, std::string> QuestionOption::list_from_json(
    const json::Array& elements) {
    return read_list<QuestionOption>(elements);
}
void QuestionOption::to_json(std::string& out) const {
    ObjectWriter w(out);
    // An option without an id is written with `"id":null`.
    w.member("id", id);
    w.member("optionKey", option_key);
    w.member("content", content);
    w.member("imageText", image_text);
    w.member("sortOrder", sort_order);
}

// --- QuestionPayload, QuestionQueryFilters, PaperQuestionPayload, PaperPayload

std::expected<QuestionPayload, std::string> QuestionPayload::from_json(const json::Object& obj) {
    return payload_fields.read_object(obj);
}
std::expected<QuestionPayload, std::string> QuestionPayload::from_json_array(const json::Array& arr) {
    return payload_fields.read_array(arr);
}
// Unknown keys give 16, the size of the payload table.
std::size_t QuestionPayload::field_index(std::string_view key) { return payload_fields.index_of(key); }

std::expected<QuestionQueryFilters, std::string> QuestionQueryFilters::from_json(const json::Object& obj) {
    return filters_fields.read_object(obj);
}
std::expected<QuestionQueryFilters, std::string> QuestionQueryFilters::from_json_array(const json::Array& arr) {
    return filters_fields.read_array(arr);
}
std::size_t QuestionQueryFilters::field_index(std::string_view key) { return filters_fields.index_of(key); }

std::expected<PaperQuestionPayload, std::string> PaperQuestionPayload::from_json(const json::Object& obj) {
    return paper_question_fields.read_object(obj);
}
std::expected<PaperQuestionPayload, std::string> PaperQuestionPayload::from_json_array(const json::Array& arr) {
    return paper_question_fields.read_array(arr);
}
std::expected<std::vector<PaperQuestionPayload>, std::string> PaperQuestionPayload::list_from_json(
    const json::Array& elements) {
    return read_list<PaperQuestionPayload>(elements);
}

std::expected<PaperPayload, std::string> PaperPayload::from_json(const json::Object& obj) {
    return paper_payload_fields.read_object(obj);
}
std::expected<PaperPayload, std::string> PaperPayload::from_json_array(const json::Array& arr) {
    return paper_payload_fields.read_array(arr);
}
std::size_t PaperPayload::field_index(std::string_view key) { return paper_payload_fields.index_of(key); }

// --- Question, Paper, PaperDetail

void Question::write_options(std::string& out, const std::vector<QuestionOption>& options) {
    write_list(out, options);
}

// `ObjectWriter::member` has no form for integer lists, so the array is built here: 4 and 7 become
// `[4,7]`, no ids `[]`.
void Question::write_knowledge_point_ids(std::string& out, const std::vector<std::int64_t>& ids) {
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i]);
    }
    out += ']';
}

void Question::to_json(std::string& out) const {
    ObjectWriter w(out);
    w.member("id", id);
    w.member("categoryId", category_id);
    w.member("title", title);
    w.member("stem", stem);
    w.member("imageText", image_text);
    w.member("year", year);
    w.member("questionNo", question_no);
    w.member("questionType", question_type);
    w.member("difficulty", difficulty);
    w.member("answer", answer);
    w.member("analysis", analysis);
    w.member("createdBy", created_by);
    w.member("createdAt", created_at);
    w.member("updatedAt", updated_at);
    // `key` returns the same string the writer holds, so the array lands right after the colon and
    // the writer can go on with the next member.
    write_options(w.key("options"), options);
    w.member("tags", tags);
    w.member("knowledgePoints", knowledge_points);
    // The ids follow the names here, while the payload table has them the other way round; the
    // array form of a payload must use the table's order.
    write_knowledge_point_ids(w.key("knowledgePointIds"), knowledge_point_ids);
}

std::string Question::to_answer_body() const {
    std::string out;
    to_json(out);
    return out;
}

// Appends a complete object, so it can serve as a nested value; `PaperDetail` uses it for its
// `paper` key.
void Paper::to_json(std::string& out) const {
    ObjectWriter w(out);
    w.member("id", id);
    w.member("title", title);
    w.member("remark", remark);
    w.member("questionCount", question_count);
    w.member("createdBy", created_by);
    w.member("createdAt", created_at);
    w.member("updatedAt", updated_at);
}

std::string PaperDetail::to_answer_body() const {
    std::string out;
    {
        ObjectWriter w(out);
        // The nested writer closes its object before this call returns, so the comma of the next
        // key falls between the two members.
        paper.to_json(w.key("paper"));
        write_list(w.key("questions"), questions);
    }
    return out;
}

// --- Asset, AssetDataUrl, BackupResult

std::string Asset::to_answer_body() const {
    std::string out;
    {
        // Scoped so that the closing brace is in `out` before it is returned.
        ObjectWriter w(out);
        w.member("id", id);
        // An asset without a question gets null here.
        w.member("questionId", question_id);
        w.member("assetType", asset_type);
        w.member("filePath", file_path);
        w.member("thumbPath", thumb_path);
        w.member("mimeType", mime_type);
        w.member("hashValue", hash_value);
        w.member("width", width);
        w.member("height", height);
        w.member("size", size);
        w.member("createdAt", created_at);
    }
    return out;
}

std::string AssetDataUrl::to_answer_body() const {
    std::string out;
    {
        ObjectWriter w(out);
        w.member("dataUrl", data_url);
        w.member("mimeType", mime_type);
    }
    return out;
}

// Both members are plain texts and are written even when empty.
std::string BackupResult::to_answer_body() const {
    std::string out;
    {
        ObjectWriter w(out);
        w.member("filePath", file_path);
        w.member("createdAt", created_at);
    }
    return out;
}

}  // namespace tarnelo
