// Helpers shared by the mapping tests: field definitions written the way the
// configuration loader delivers them, and a log file to read back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dashboard/mapping/mapping_config.h"
#include "platform/log/log.h"
#include "platform/testing/log_capture.h"

namespace ov::test {

// One row of Inclusions_Mapping; JSON columns are given as their JSON text,
// nullptr for an empty cell.
struct Def {
  const char* group;
  const char* name;
  const char* source_id;
  const char* path;
  const char* condition = nullptr;
  const char* true_if_any = nullptr;
  const char* labels = nullptr;
  const char* field_template = nullptr;
  const char* source_name = "Service";
};

inline Json cell_or_null(const char* text) { return text ? Json(text) : Json(); }
inline Json decoded_or_null(const char* text) { return text ? Json::parse(text) : Json(); }

// The definition as the loader builds it, with source_type/source_value.
inline FieldDefinition make_definition(const Def& d) {
  FieldDefinition def = Json::object();
  def["field_name"] = d.name;
  def["field_group"] = cell_or_null(d.group);
  def["source_name"] = cell_or_null(d.source_name);
  def["source_id"] = cell_or_null(d.source_id);
  def["field_path"] = decoded_or_null(d.path);
  def["field_condition"] = decoded_or_null(d.condition);
  def["true_if_any"] = decoded_or_null(d.true_if_any);
  def["value_labels"] = decoded_or_null(d.labels);
  def["field_template"] = cell_or_null(d.field_template);
  Json type, value;
  if (d.source_id) {
    std::string id = d.source_id;
    auto prefixed = [&](const std::string& prefix, const char* kind) {
      if (id.rfind(prefix, 0) != 0) return false;
      type = kind;
      value = id.substr(prefix.size());
      return true;
    };
    if (prefixed("q_id=", "q_id") || prefixed("q_name=", "q_name") || prefixed("q_category=", "q_category")) {
    } else if (id == "record" || id == "inclusion" || id == "request" || id == "6_month_visit") {
      type = id;
    } else if (!id.empty()) {
      value = id;
    }
  }
  def["source_type"] = type;
  def["source_value"] = value;
  return def;
}

inline std::vector<FieldDefinition> make_definitions(const std::vector<Def>& defs) {
  std::vector<FieldDefinition> out;
  for (const auto& d : defs) out.push_back(make_definition(d));
  return out;
}

using ov::test::LogCapture;

}  // namespace ov::test
