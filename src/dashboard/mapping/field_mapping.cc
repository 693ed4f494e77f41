/*
 * Builds a patient's output record from the field definitions in two stages. Compilation plans the
 * groups and fields of the finished record and resolves the names read by conditions and
 * calculated fields to slots. Processing then evaluates the fields in definition order, which
 * matters because a field may read those before it. An empty output is filled by slot from a
 * copied skeleton; one that already holds groups is read by name and extended.
 */
#include "dashboard/mapping/field_mapping.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "dashboard/mapping/custom_functions.h"
#include "dashboard/mapping/questionnaires.h"
#include "dashboard/mapping/value_forming.h"
#include "platform/log/log.h"
#include "platform/json/value_paths.h"

namespace ov {
namespace mapping_detail {

struct CompiledField {
  std::string name;
  std::string group;
  int slot = 0;  // position of (group, name) in the record layout
  FieldSource source = FieldSource::None;
  QuestionnaireKey questionnaire_key = QuestionnaireKey::Id;
  std::string source_value;
  std::string source_type;  // as named in log lines and markers
  ValuePath path;
  FieldCondition::Kind condition_kind = FieldCondition::Kind::None;
  // Set only when condition_kind is Field.
  FieldRef condition;
  std::optional<Json> true_if_any;
  std::optional<Json> value_labels;
  std::optional<std::string> field_template;
  CustomFunction function;  // Calculated only
};

// Slots are valid only for a record copied from this skeleton, so fields, skeleton and slot_count
// have to be built together.
struct CompiledMappingData {
  std::vector<CompiledField> fields;
  // The finished record's shape: every group and field in record order, all
  // values null. Slots number its fields in this order.
  Json skeleton = Json::object();
  // Counts a repeated (group, name) once, so it can be smaller than fields.size().
  std::size_t slot_count = 0;
};

}  // namespace mapping_detail

namespace {

using mapping_detail::CompiledField;
using mapping_detail::CompiledMappingData;
using ConditionKind = FieldCondition::Kind;

const std::optional<Json>& undefined_default() {
  static const std::optional<Json> value = Json("undefined");
  return value;
}

// The kind is checked first because get_ref throws when the value is not a string.
bool is_text(const Json& v, const char* text) { return v.is_string() && v.get_ref<const std::string&>() == text; }

// The record layout: groups in order of their first field, fields in order of
// first definition; a repeated (group, name) shares its first slot.
struct Layout {
  std::vector<std::string> groups;
  std::vector<std::vector<std::string>> fields_by_group;
  // Has one entry per definition, repeated ones included, so it can be indexed like the
  // definitions.
  std::vector<std::pair<int, int>> position_of_definition;  // (group index, field index)
};

// For (G1,a), (G2,b), (G1,c), (G1,a) the groups are G1 and G2, their fields [a,c] and [b], and the
// positions (0,0), (1,0), (0,1), (0,0).
Layout plan_layout(const std::vector<CompiledField>& fields) {
  Layout layout;
  std::unordered_map<std::string, int> group_index;
  std::vector<std::unordered_map<std::string, int>> field_index;
  for (const auto& field : fields) {
    // try_emplace leaves a known group's index alone; only a new group takes the current size, and
    // the three vectors indexed by group then grow together.
    auto [g, new_group] = group_index.try_emplace(field.group, static_cast<int>(layout.groups.size()));
    if (new_group) {
      layout.groups.push_back(field.group);
      layout.fields_by_group.emplace_back();
      field_index.emplace_back();
    }
    auto& names = layout.fields_by_group[g->second];
    auto [f, new_field] = field_index[g->second].try_emplace(field.name, static_cast<int>(names.size()));
    if (new_field) names.push_back(field.name);
    layout.position_of_definition.emplace_back(g->second, f->second);
  }
  return layout;
}

void compile_condition(CompiledField& field, const FieldCondition& condition, const SlotResolver& resolve_slot) {
  field.condition_kind = condition.kind;
  if (condition.kind != ConditionKind::Field) return;
  field.condition.name = condition.field;
  field.condition.slot = resolve_slot(condition.field);
}

// The five data sources of one patient.
struct Sources {
  const Json& inclusion;
  const Json* record;
  const Json* request;
  const Json* questionnaires;
  const Json* six_month_visit;
};

// Reads earlier fields through the precomputed slots of a record built from
// the skeleton.
struct SlotFieldReader final : FieldReader {
  explicit SlotFieldReader(const std::vector<Json*>& slots) : slots(slots) {}
  const Json* read(const FieldRef& ref) const override {
    // Slot -1 means that no earlier definition has the name, and it reads as a missing field.
    return ref.slot < 0 ? nullptr : slots[static_cast<std::size_t>(ref.slot)];
  }
  const std::vector<Json*>& slots;
};

std::string patient_entry(const Json& inclusion, const char* key) {
  if (!inclusion.is_object()) return "Unknown";
  auto it = inclusion.find(key);
  return it == inclusion.end() ? std::string("Unknown") : text_form(*it);
}

void warn_no_data(const CompiledField& field, const Json& inclusion) {
  log::warning("No '" + field.source_type + "' data source found for Patient " + patient_entry(inclusion, "id") +
               " / " + patient_entry(inclusion, "pseudo") + " (Field: " + field.name + ")");
}

std::optional<Json> raw_value(const CompiledField& field, const Sources& sources, const FieldReader& record) {
  auto at = [&](const Json* data) { return get_nested_value(data, field.path, undefined_default()); };
  switch (field.source) {
    case FieldSource::Calculated:
      return evaluate_custom_function(field.function, record);
    case FieldSource::Questionnaire:
      return get_field_value_from_questionnaire(sources.questionnaires, field.questionnaire_key, field.source_value,
                                                field.path);
    case FieldSource::Record:
      return at(sources.record);
    case FieldSource::Inclusion:
      return at(&sources.inclusion);
    case FieldSource::Request:
      return at(sources.request);
    case FieldSource::SixMonthVisit:
      return at(sources.six_month_visit);
    // Ends in the marker text below, which then becomes the field's value.
    case FieldSource::None:
      break;
  }
  return Json("$$$$ Unknown Source Type: " + field.source_type);
}

// Applies the condition, fetches the raw value, then converts it and forms the stored value. The
// early returns also go through form_stored_value, so markers are given the field's template as
// well.
Json evaluate_field(const CompiledField& field, const Sources& sources, const FieldReader& record) {
  if (field.condition_kind == ConditionKind::Invalid)
    return form_stored_value("$$$$ Condition Field Error", field.field_template);
  if (field.condition_kind == ConditionKind::Field) {
    const Json* condition = record.read(field.condition);
    // A condition field that has no value yet does not block the field.
    if (!is_undefined_value(condition)) {
      // An absent field counts as undefined, so the pointer is not null here. Values such as 1 or
      // "N/A" are not read as true or false but give the error marker.
      if (!condition->is_boolean()) return form_stored_value("$$$$ Condition Field Error", field.field_template);
      if (!condition->get<bool>()) return form_stored_value("N/A", field.field_template);
    }
  }
  std::optional<Json> raw = raw_value(field, sources, record);
  // A calculated reference to a missing field becomes a JSON null, not "undefined", so the
  // conversions below still apply to it.
  Json value = raw ? std::move(*raw) : Json();
  if (is_text(value, NO_DATA_MARKER)) {
    warn_no_data(field, sources.inclusion);
    value = "undefined";
  }
  if (!is_text(value, "undefined")) {
    // The labels are applied to the outcome of matches_any when both are set, not to the raw
    // value.
    if (field.true_if_any) value = matches_any(value, *field.true_if_any);
    if (field.value_labels) value = apply_value_labels(value, *field.value_labels);
  }
  return form_stored_value(std::move(value), field.field_template);
}

CompiledMappingData compile_data(const std::vector<FieldDefinition>& definitions) {
  CompiledMappingData data;
  data.fields.reserve(definitions.size());
  for (const FieldDefinition& definition : definitions) {
    CompiledField field;
    field.name = definition.name;
    field.group = definition.group;
    field.source = definition.source;
    field.questionnaire_key = definition.questionnaire_key;
    field.source_value = definition.source_value;
    field.source_type = definition.source_type;
    field.path = definition.path;
    field.true_if_any = definition.true_if_any;
    field.value_labels = definition.value_labels;
    field.field_template = definition.field_template;
    field.function = definition.function;
    data.fields.push_back(std::move(field));
  }

  const Layout layout = plan_layout(data.fields);
  std::vector<int> group_offset;
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    // With groups of 3 and 2 fields the offsets are 0 and 3, so the second field of the second
    // group has slot 4.
    group_offset.push_back(static_cast<int>(data.slot_count));
    Json& group = data.skeleton[layout.groups[g]] = Json::object();
    for (const auto& name : layout.fields_by_group[g]) group[name] = nullptr;
    data.slot_count += layout.fields_by_group[g].size();
  }

  // A name read by a condition or a calculated field is the field of that
  // name in the earliest group among the definitions evaluated before it.
  std::unordered_map<std::string, std::pair<int, int>> visible;  // name -> (group index, slot)
  SlotResolver resolve_slot = [&visible](const std::string& name) {
    auto it = visible.find(name);
    return it == visible.end() ? -1 : it->second.second;
  };
  for (std::size_t i = 0; i < data.fields.size(); ++i) {
    CompiledField& field = data.fields[i];
    auto [g, f] = layout.position_of_definition[i];
    field.slot = group_offset[g] + f;
    // References are resolved before the field itself is made visible, so a field that names
    // itself gets an earlier definition or -1.
    compile_condition(field, definitions[i].condition, resolve_slot);
    if (field.source == FieldSource::Calculated) resolve_slots(field.function, resolve_slot);
    auto [it, inserted] = visible.try_emplace(field.name, g, field.slot);
    // If a name is first defined in G2 and later in the earlier group G1, fields after that read
    // G1's slot, while those already resolved keep G2's.
    if (!inserted && g < it->second.first) it->second = {g, field.slot};
  }
  return data;
}

void fill_from_skeleton(Json& output, const CompiledMappingData& data, const Sources& sources) {
  // Replaces whatever the output held, including a null or another value that is not an object.
  output = data.skeleton;
  // Kept between calls to reuse its memory; it must be cleared first, because the old pointers
  // belong to the previous record.
  thread_local std::vector<Json*> slots;
  slots.clear();
  slots.reserve(data.slot_count);
  // Walks the record in the order in which compile_data numbered the slots. The pointers stay
  // valid because from here on values are only assigned and no field is added or removed.
  for (auto& group : output)
    for (auto& value : group) slots.push_back(&value);
  SlotFieldReader reader(slots);
  for (const auto& field : data.fields)
    *slots[static_cast<std::size_t>(field.slot)] = evaluate_field(field, sources, reader);
}

// A record that already holds fields: evaluate by name against it, so that
// its own fields take part like earlier ones.
void fill_existing(Json& output, const CompiledMappingData& data, const Sources& sources) {
  // The reader refers to the output itself, so each stored field is visible to the next ones.
  // Names resolve to the first group that has them, even for fields outside the mapping.
  InclusionFieldReader reader(output);
  for (const auto& field : data.fields) {
    Json value = evaluate_field(field, sources, reader);
    Json& group = output[field.group];
    // A group entry that is not an object is discarded and replaced.
    if (!group.is_object()) group = Json::object();
    group[field.name] = std::move(value);
  }
}

}  // namespace

CompiledMapping compile_mapping(const std::vector<FieldDefinition>& definitions) {
  return CompiledMapping{std::make_shared<const CompiledMappingData>(compile_data(definitions))};
}

void process_inclusions_mapping(Json& output_inclusion, const Json& inclusion_data, const Json* record_data,
                                const Json* request_data, const Json* all_questionnaires,
                                const Json* six_month_visit_data, const CompiledMapping& mapping) {
  // A mapping without data acts as one without fields: an empty output becomes an empty object, a
  // filled one stays unchanged.
  static const CompiledMappingData no_fields;
  const CompiledMappingData& data = mapping.data ? *mapping.data : no_fields;
  const Sources sources{inclusion_data, record_data, request_data, all_questionnaires, six_month_visit_data};
  if (!output_inclusion.is_object() || output_inclusion.empty())
    fill_from_skeleton(output_inclusion, data, sources);
  else
    fill_existing(output_inclusion, data, sources);
}

// Compiles the definitions on every call; for many patients, compile once and use the overload
// above.
void process_inclusions_mapping(Json& output_inclusion, const Json& inclusion_data, const Json* record_data,
                                const Json* request_data, const Json* all_questionnaires,
                                const Json* six_month_visit_data, const std::vector<FieldDefinition>& definitions) {
  process_inclusions_mapping(output_inclusion, inclusion_data, record_data, request_data, all_questionnaires,
                             six_month_visit_data, compile_mapping(definitions));
}

}  // namespace ov
