// Field mapping throughput: 10,000 patients through a 150-field
// configuration on one thread, the way one organization worker evaluates its
// patients (configuration compiled once, one record built per patient).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dashboard/mapping/field_mapping.h"

namespace {

using ov::FieldDefinition;
using ov::Json;

FieldDefinition definition(const std::string& group, const std::string& name, const std::string& source_name,
                           const std::string& source_id, const Json& path) {
  FieldDefinition def = Json::object();
  def["field_name"] = name;
  def["field_group"] = group;
  def["source_name"] = source_name;
  def["source_id"] = source_id;
  def["field_path"] = path;
  def["field_condition"] = nullptr;
  def["true_if_any"] = nullptr;
  def["value_labels"] = nullptr;
  def["field_template"] = nullptr;
  Json type, value;
  auto prefixed = [&](const std::string& prefix, const char* kind) {
    if (source_id.rfind(prefix, 0) != 0) return false;
    type = kind;
    value = source_id.substr(prefix.size());
    return true;
  };
  if (prefixed("q_id=", "q_id") || prefixed("q_name=", "q_name") || prefixed("q_category=", "q_category")) {
  } else if (source_id == "record" || source_id == "inclusion" || source_id == "request" ||
             source_id == "6_month_visit") {
    type = source_id;
  } else {
    value = source_id;
  }
  def["source_type"] = type;
  def["source_value"] = value;
  return def;
}

// 150 fields in 8 groups: 40 from the record, 25 from the inclusion, 20 from
// the laboratory request, 36 from three questionnaires, 2 from the six-month
// visit and 27 calculated; with labels, true_if_any, templates and conditions
// spread over them as in the study's sheet.
std::vector<FieldDefinition> configuration() {
  std::vector<FieldDefinition> defs;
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
  return defs;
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
