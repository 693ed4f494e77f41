#include "dashboard/mapping/value_forming.h"

#include "dashboard/mapping/custom_functions.h"

namespace ov {
namespace {

bool any_equal(const Json& item, const Json& configured) {
  if (!configured.is_array()) return values_equal(item, configured);
  for (const auto& c : configured)
    if (values_equal(item, c)) return true;
  return false;
}

std::string join_list(const Json& list) {
  std::string joined;
  bool first = true;
  for (const auto& element : list) {
    if (!first) joined += '|';
    joined += text_form(element);
    first = false;
  }
  return joined;
}

bool is_score(const Json& value) { return value.is_object() && value.contains("total") && value.contains("max"); }

std::string replace_all(const std::string& text, const std::string& what, const std::string& with) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, start)) {
    out.append(text, start, at - start);
    out += with;
    start = at + what.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

bool is_marker(const Json& value, const char* marker) {
  return value.is_string() && value.get_ref<const std::string&>() == marker;
}

Json value_error(const Json& value) { return Json("$$$$ Value Error : " + text_form(value)); }

const Json* french_text(const Json& label) {
  auto text = label.find("text");
  if (text == label.end() || !text->is_object()) return nullptr;
  auto fr = text->find("fr");
  if (fr == text->end() || fr->is_null()) return nullptr;
  return &*fr;
}

}  // namespace

bool is_set(const Json& cell) { return is_truthy(cell); }

bool matches_any(const Json& value, const Json& configured) {
  if (!value.is_array()) return any_equal(value, configured);
  for (const auto& item : value)
    if (any_equal(item, configured)) return true;
  return false;
}

Json apply_value_labels(const Json& value, const Json& labels) {
  auto try_label = [&](const Json& label) -> const Json* {
    if (!label.is_object()) return nullptr;
    auto raw = label.find("value");
    if (raw == label.end() || !values_equal(*raw, value)) return nullptr;
    return &label;
  };
  const Json* matched = nullptr;
  if (labels.is_array()) {
    for (const auto& label : labels)
      if ((matched = try_label(label))) break;
  } else {
    matched = try_label(labels);
  }
  if (!matched) return value_error(value);
  const Json* fr = french_text(*matched);
  return fr ? *fr : value_error(value);
}

Json form_stored_value(Json value, const std::optional<std::string>& field_template) {
  if (value.is_array()) {
    value = join_list(value);
  } else if (is_score(value)) {
    value = text_form(value["total"]) + "/" + text_form(value["max"]);
  }
  if (field_template && !field_template->empty() && !is_marker(value, "undefined") && !is_marker(value, "N/A") &&
      (value.is_string() || value.is_number() || value.is_boolean())) {
    value = replace_all(*field_template, "$value", text_form(value));
  }
  return value;
}

}  // namespace ov
