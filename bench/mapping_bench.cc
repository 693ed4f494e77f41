// Field mapping throughput: 10,000 patients through a 150-field
// configuration on one thread, the way one organization worker evaluates its
// patients (configuration compiled once, one record built per patient).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dashboard/mapping/field_mapping.h"
#include "dashboard/mapping/mapping_config.h"
#include "platform/console/recording_console.h"

namespace {

using ov::FieldDefinition;
using ov::Json;

// A row of the mapping sheet with its JSON columns still decoded, so that
// the configuration below can set them as values.
Json definition(const std::string& group, const std::string& name, const std::string& source_name,
                const std::string& source_id, const Json& path) {
  return {{"field_name", name},       {"field_group", group},    {"source_name", source_name},
          {"source_id", source_id},   {"field_path", path},      {"field_condition", nullptr},
          {"true_if_any", nullptr},   {"value_labels", nullptr}, {"field_template", nullptr}};
}

// The definitions the loader makes of the rows, their JSON columns written
// back as the sheet holds them.
std::vector<FieldDefinition> loaded(std::vector<Json> rows) {
  ov::console::RecordingConsole console;
  std::vector<FieldDefinition> definitions;
  int row_number = 2;
  for (Json& row : rows) {
    for (const char* column : {"field_path", "field_condition", "true_if_any", "value_labels"})
      if (!row[column].is_null()) row[column] = row[column].dump();
    definitions.push_back(ov::parse_field_definition(console, std::move(row), row_number++));
  }
  return definitions;
}

// 150 fields in 8 groups: 40 from the record, 25 from the inclusion, 20 from
// the laboratory request, 36 from three questionnaires, 2 from the six-month
// visit and 27 calculated; with labels, true_if_any, templates and conditions
// spread over them as in the study's sheet.
std::vector<FieldDefinition> configuration() {
  std::vector<Json> defs;
  const Json yes_no =
      Json::parse(R"([{"value": true, "text": {"fr": "Oui"}}, {"value": false, "text": {"fr": "Non"}}])");
  for (int i = 0; i < 40; ++i) {
    auto def = definition(i < 20 ? "Patient_Identification" : "Medical_History", "Record_" + std::to_string(i),
                          "Record", "record", Json::array({"answers", "item_" + std::to_string(i)}));
    if (i % 10 == 3) def["field_template"] = "$value kg";
    if (i % 10 == 5) def["true_if_any"] = Json::array({1, "yes"}), def["value_labels"] = yes_no;
    defs.push_back(def);
  }
  for (int i = 0; i < 25; ++i) {
    auto def = definition("Inclusion_Status", "Inclusion_" + std::to_string(i), "Inclusion", "inclusion",
                          i == 0 ? Json::array({"status"}) : Json::array({"fields", "f" + std::to_string(i)}));
    if (i == 0)
      def["value_labels"] = Json::parse(R"([{"value": "included", "text": {"fr": "Inclus"}},
                                             {"value": "preincluded", "text": {"fr": "Pré-inclus"}}])");
    defs.push_back(def);
  }
  defs.push_back(definition("Inclusion_Status", "Terminated", "Inclusion", "inclusion", Json::array({"terminated"})));
  for (int i = 0; i < 20; ++i) {
    auto def = definition(
        "Laboratory", "Lab_" + std::to_string(i), "Lab", "request",
        i % 4 == 0 ? Json::array({"samples", "*", "kind"}) : Json::array({"results", "r" + std::to_string(i)}));
    if (i % 4 == 0 && i > 0) def["true_if_any"] = Json::array({"urine"});
    if (i % 5 == 2) def["field_template"] = "$value mg/L";
    defs.push_back(def);
  }
  const char* sources[] = {"q_id=q-101", "q_name=Follow-up", "q_category=end_of_study"};
  for (int i = 0; i < 36; ++i) {
    auto def = definition(i < 18 ? "Baseline" : "Follow_Up", "Answer_" + std::to_string(i), "Questionnaire",
                          sources[i % 3], i % 6 == 0 ? Json::array({"score"}) : Json::array({"a" + std::to_string(i)}));
    if (i % 6 == 0) def["field_template"] = "Score $value";
    if (i % 4 == 1) def["field_condition"] = "Record_5";
    defs.push_back(def);
  }
  defs.push_back(definition("Follow_Up", "Visit_Date", "Visit", "6_month_visit", Json::array({"date"})));
  defs.push_back(definition("Follow_Up", "Visit_Status", "Visit", "6_month_visit", Json::array({"status"})));
  auto calculated = [&](const std::string& name, const std::string& function, const char* args) {
    defs.push_back(definition("Derived", name, "Calculated", function, Json::parse(args)));
  };
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    calculated("Pain_" + n, "search_in_fields_using_regex",
               R"(["douleur|pain|mal", "Record_1", "Record_2", "Answer_3"])");
    calculated("City_" + n, "extract_parentheses_content", R"(["Inclusion_1"])");
    calculated("Status_" + n, "append_terminated_suffix", R"(["Inclusion_0", "Terminated"])");
    calculated("Same_" + n, "if_then_else", R"(["==", "Inclusion_0", "$Inclus", true, false])");
    calculated("Label_" + n, "if_then_else", R"(["is_true", "Record_5", "$Oui", "$Non"])");
    calculated("Complete_" + n, "if_then_else", R"(["all_defined", ["Record_0", "Lab_1", "Answer_2"], "$ok", "$ko"])");
  }
  calculated("All_True", "if_then_else", R"(["all_true", ["Record_5", "Lab_4"], true, false])");
  calculated("Differs", "if_then_else", R"(["!=", "Record_0", "Inclusion_2", "$diff", "$same"])");
  calculated("Known", "if_then_else", R"(["is_undefined", "Visit_Date", "$à planifier", "$fait"])");
  while (defs.size() < 150)
    defs.push_back(definition("Extended", "Extra_" + std::to_string(defs.size()), "Record", "record",
                              Json::array({"answers", "item_" + std::to_string(defs.size() % 40)})));
  return loaded(std::move(defs));
}

struct Patient {
  Json inclusion, record, request, questionnaires;
};

Patient make_patient(int i) {
  Patient p;
  p.inclusion = {{"id", "inc-" + std::to_string(i)},
                 {"pseudo", "ORV-" + std::to_string(i)},
                 {"status", i % 2 ? "included" : "preincluded"},
                 {"terminated", i % 3 == 0}};
  for (int f = 1; f < 25; ++f)
    p.inclusion["fields"]["f" + std::to_string(f)] = f == 1 ? Json("CHU Nord (Lille)") : Json(f * i);
  for (int f = 0; f < 40; ++f) {
    Json v = f % 10 == 5 ? Json(i % 2) : f % 3 == 0 ? Json(f + 0.5) : Json("texte " + std::to_string(f) + " douleur");
    p.record["answers"]["item_" + std::to_string(f)] = v;
  }
  p.request["samples"] = Json::array({{{"kind", "blood"}}, {{"kind", "urine"}}});
  for (int r = 0; r < 20; ++r) p.request["results"]["r" + std::to_string(r)] = r * 1.5;
  const char* names[][3] = {
      {"q-101", "Baseline", "inclusion"}, {"q-102", "Follow-up", "follow_up"}, {"q-103", "Exit", "end_of_study"}};
  for (auto& q : names) {
    Json answers = {{"score", {{"total", i % 20}, {"max", 20}}}};
    for (int a = 0; a < 36; ++a) answers["a" + std::to_string(a)] = a % 2 ? Json("réponse") : Json(a);
    p.questionnaires[q[0]] = {{"questionnaire", {{"id", q[0]}, {"name", q[1]}, {"category", q[2]}}},
                              {"answers", answers}};
  }
  return p;
}

void BM_TenThousandPatients(benchmark::State& state) {
  const ov::CompiledMapping mapping = ov::compile_mapping(configuration());
  std::vector<Patient> patients;
  for (int i = 0; i < 64; ++i) patients.push_back(make_patient(i));
  constexpr int kPatients = 10000;
  for (auto _ : state) {
    for (int i = 0; i < kPatients; ++i) {
      const Patient& p = patients[static_cast<std::size_t>(i) % patients.size()];
      Json out = Json::object();
      ov::process_inclusions_mapping(out, p.inclusion, &p.record, &p.request, &p.questionnaires, nullptr, mapping);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["patients/s"] =
      benchmark::Counter(static_cast<double>(kPatients), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TenThousandPatients)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
