// Small helpers over the JSON values of configuration rows and records.
#pragma once

#include <string>

#include "platform/json/value.h"

namespace ov::excel_export {

// Emptiness of a configuration cell or option: no value, null, false, 0,
// the empty text, an empty list or map.
inline bool is_falsy(const Json& v) {
  if (v.is_null() || v.is_discarded()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

// The entry `key` of a map, or null when the map lacks it.
inline const Json& entry_or_null(const Json& map, const std::string& key) {
  static const Json null_value;
  if (!map.is_object()) return null_value;
  auto it = map.find(key);
  return it == map.end() ? null_value : *it;
}

// The text of a value for messages and names (a text as itself).
inline std::string entry_text(const Json& map, const std::string& key) { return text_form(entry_or_null(map, key)); }

}  // namespace ov::excel_export
