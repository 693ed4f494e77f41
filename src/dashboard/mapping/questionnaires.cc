#include "dashboard/mapping/questionnaires.h"

namespace ov {
namespace {

const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

const Json* answers_of(const Json& entry) { return member(entry, "answers"); }

const Json* find_by_descriptor(const Json* all_questionnaires, const char* descriptor_key, const std::string& wanted) {
  if (!all_questionnaires || !all_questionnaires->is_object()) return nullptr;
  for (const auto& entry : *all_questionnaires) {
    const Json* descriptor = member(entry, "questionnaire");
    const Json* value = descriptor ? member(*descriptor, descriptor_key) : nullptr;
    if (value && value->is_string() && value->get_ref<const std::string&>() == wanted) return answers_of(entry);
  }
  return nullptr;
}

}  // namespace

const Json* find_questionnaire_by_id(const Json* all_questionnaires, const std::string& questionnaire_id) {
  if (!all_questionnaires || !all_questionnaires->is_object()) return nullptr;
  auto it = all_questionnaires->find(questionnaire_id);
  if (it == all_questionnaires->end()) return nullptr;
  return answers_of(*it);
}

const Json* find_questionnaire_by_name(const Json* all_questionnaires, const std::string& name) {
  return find_by_descriptor(all_questionnaires, "name", name);
}

const Json* find_questionnaire_by_category(const Json* all_questionnaires, const std::string& category) {
  return find_by_descriptor(all_questionnaires, "category", category);
}

Json get_field_value_from_questionnaire(const Json* all_questionnaires, QuestionnaireKey key,
                                        const std::string& key_value, const ValuePath& path) {
  const Json* answers = nullptr;
  switch (key) {
    case QuestionnaireKey::Id:
      answers = find_questionnaire_by_id(all_questionnaires, key_value);
      break;
    case QuestionnaireKey::Name:
      answers = find_questionnaire_by_name(all_questionnaires, key_value);
      break;
    case QuestionnaireKey::Category:
      answers = find_questionnaire_by_category(all_questionnaires, key_value);
      break;
  }
  // With the text default the lookup always answers.
  static const std::optional<Json> undefined_default = Json("undefined");
  return *get_nested_value(answers, path, undefined_default);
}

}  // namespace ov
