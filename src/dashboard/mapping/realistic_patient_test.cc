// One realistic patient through a configuration that uses every source type
// and every custom function, compared with a record checked by hand; and the
// same configuration evaluated for many patients on many threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dashboard/mapping/field_mapping.h"
#include "dashboard/mapping/mapping_test_support.h"
#include "platform/json/json_file.h"

namespace ov {
namespace {

using ::testing::ElementsAre;
using test::Def;
using test::LogCapture;
using test::make_definitions;

const char* const SEX_LABELS = R"([{"value": "F", "text": {"fr": "Femme", "en": "Female"}},
                                    {"value": "M", "text": {"fr": "Homme", "en": "Male"}}])";
const char* const STATUS_LABELS = R"([{"value": "included", "text": {"fr": "Inclus"}},
                                       {"value": "preincluded", "text": {"fr": "Pré-inclus"}}])";
const char* const YES_NO = R"([{"value": true, "text": {"fr": "Oui"}}, {"value": false, "text": {"fr": "Non"}}])";
const char* const SATISFACTION_LABELS = R"([{"value": 1, "text": {"fr": "Insatisfait"}},
                                             {"value": 2.0, "text": {"fr": "Satisfait"}}])";

std::vector<FieldDefinition> study_configuration() {
  return make_definitions({
      {"Patient_Identification", "Patient_Id", "inclusion", R"(["id"])"},
      {"Patient_Identification", "Pseudo", "inclusion", R"(["pseudo"])"},
      {"Patient_Identification", "Organization", "inclusion", R"(["organization_name"])"},
      {"Patient_Identification", "Center", "inclusion", R"(["center_name"])"},
      {.group = "Patient_Identification",
       .name = "Center_City",
       .source_id = "extract_parentheses_content",
       .path = R"(["Organization"])",
       .source_name = "Calculated"},
      {"Patient_Identification", "Birth_Year", "record", R"(["patient", "birthYear"])"},
      {.group = "Patient_Identification",
       .name = "Sex",
       .source_id = "record",
       .path = R"(["patient", "sex"])",
       .labels = SEX_LABELS},
      {.group = "Patient_Identification",
       .name = "Weight",
       .source_id = "record",
       .path = R"(["patient", "weight"])",
       .field_template = "$value kg"},
      {"Patient_Identification", "Tube_Id", "record", R"(["tubeId"])"},
      {.group = "Inclusion_Status",
       .name = "Status",
       .source_id = "inclusion",
       .path = R"(["status"])",
       .labels = STATUS_LABELS},
      {"Inclusion_Status", "Inclusion_Date", "inclusion", R"(["inclusionDate"])"},
      {"Inclusion_Status", "Terminated", "inclusion", R"(["prematurelyTerminated"])"},
      {.group = "Inclusion_Status",
       .name = "Status_Display",
       .source_id = "append_terminated_suffix",
       .path = R"(["Status", "Terminated"])",
       .source_name = "Calculated"},
      {"Inclusion_Status", "Consent_Types", "inclusion", R"(["consents", "*", "type"])"},
      {"Inclusion_Status", "Genetic_Consent", "inclusion", R"(["consents", -1, "signed"])"},
      {.group = "Inclusion_Status",
       .name = "Is_Included",
       .source_id = "if_then_else",
       .path = R"(["==", "Status", "$Inclus", true, false])",
       .source_name = "Calculated"},
      {.group = "Baseline",
       .name = "Smoker",
       .source_id = "q_id=q-101",
       .path = R"(["smoker"])",
       .true_if_any = R"([1, "yes"])",
       .labels = YES_NO},
      {.group = "Baseline",
       .name = "Pain_Score",
       .source_id = "q_name=Baseline",
       .path = R"(["pain_score"])",
       .field_template = "Score $value"},
      {"Baseline", "Surgery", "q_category=inclusion", R"(["surgery"])"},
      {.group = "Baseline",
       .name = "Surgery_Type",
       .source_id = "q_id=q-101",
       .path = R"(["surgery_type"])",
       .condition = R"("Surgery")"},
      {.group = "Baseline",
       .name = "Surgery_Site",
       .source_id = "extract_parentheses_content",
       .path = R"(["Surgery_Type"])",
       .source_name = "Calculated"},
      {"Baseline", "Symptoms", "q_id=q-101", R"(["symptoms"])"},
      {.group = "Baseline",
       .name = "Has_Fatigue",
       .source_id = "q_id=q-101",
       .path = R"(["symptoms"])",
       .true_if_any = R"("fatigue")"},
      {.group = "Baseline",
       .name = "Surgery_Label",
       .source_id = "if_then_else",
       .path = R"(["is_true", "Surgery", "$Oui", "$Non"])",
       .source_name = "Calculated"},
      {.group = "Baseline",
       .name = "Smoking_Years",
       .source_id = "q_id=q-101",
       .path = R"(["smoking_years"])",
       .condition = R"("Has_Fatigue")",
       .field_template = "$value ans"},
      {"Follow_Up", "Quality_Of_Life", "q_name=Follow-up", R"(["quality_of_life"])"},
      {.group = "Follow_Up",
       .name = "Satisfaction",
       .source_id = "q_category=follow_up",
       .path = R"(["satisfaction"])",
       .labels = SATISFACTION_LABELS},
      {"Follow_Up", "Exit_Reason", "q_name=Exit", R"(["reason"])"},
      {"Follow_Up", "Month6_Visit", "6_month_visit", R"(["date"])"},
      {"Follow_Up", "Missing_Questionnaire", "q_id=q-999", R"(["x"])"},
      {"Laboratory", "Request_Status", "request", R"(["status"])"},
      {.group = "Laboratory",
       .name = "CRP",
       .source_id = "request",
       .path = R"(["results", "crp"])",
       .field_template = "$value mg/L"},
      {"Laboratory", "Sample_Kinds", "request", R"(["samples", "*", "kind"])"},
      {.group = "Laboratory",
       .name = "Has_Urine",
       .source_id = "request",
       .path = R"(["samples", "*", "kind"])",
       .true_if_any = R"(["urine"])"},
      {"Derived", "Comments", "record", R"(["comments"])"},
      {.group = "Derived",
       .name = "Pain_Mentioned",
       .source_id = "search_in_fields_using_regex",
       .path = R"(["douleur|pain", "Comments", "Symptoms"])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Complete_Baseline",
       .source_id = "if_then_else",
       .path = R"(["all_defined", ["Smoker", "Pain_Score", "Surgery"], "$complete", "$incomplete"])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Surgery_And_Urine",
       .source_id = "if_then_else",
       .path = R"(["all_true", ["Surgery", "Has_Urine"], true, false])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Visit_Known",
       .source_id = "if_then_else",
       .path = R"(["is_defined", "Month6_Visit", true, false])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Visit_Planning",
       .source_id = "if_then_else",
       .path = R"(["is_undefined", "Month6_Visit", "$à planifier", "$fait"])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Activity",
       .source_id = "if_then_else",
       .path = R"(["is_false", "Terminated", "$actif", "$arrêté"])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Tube_Check",
       .source_id = "if_then_else",
       .path = R"(["!=", "Tube_Id", "$TB-4411", "$écart", "$ok"])",
       .source_name = "Calculated"},
      {.group = "Derived",
       .name = "Lab_Copy",
       .source_id = "if_then_else",
       .path = R"(["is_true", "Has_Urine", "Request_Status", "$none"])",
       .source_name = "Calculated"},
      {.group = "Derived", .name = "Sum", .source_id = "sum_fields", .path = R"(["CRP"])", .source_name = "Calculated"},
      {"Derived", "Bad_Source", "Record ", R"(["tubeId"])"},
      {"Inclusion_Status", "Last_Visit", "record", R"(["visits", -1, "date"])"},
      {nullptr, "Treatments", "record", R"(["treatments"])"},
  });
}

const char* const INCLUSION = R"j({
  "id": "inc-001", "pseudo": "ORV-PA-007", "status": "included", "inclusionDate": "2024-03-12",
  "organization_id": "org-7", "organization_name": "CHU Nord (Lille)", "center_name": "Lille Nord",
  "prematurelyTerminated": false,
  "consents": [{"type": "main", "signed": true}, {"type": "genetic", "signed": false}]
})j";
const char* const RECORD = R"j({
  "patient": {"birthYear": 1961, "sex": "F", "weight": 62.5, "height": 165},
  "tubeId": "TB-4411",
  "visits": [{"name": "V0", "date": "2024-03-12"}, {"name": "V1", "date": "2024-06-10"}],
  "comments": "Douleur lombaire chronique",
  "treatments": ["Paracetamol", "Ibuprofen"]
})j";
const char* const REQUEST = R"j({
  "id": "req-9", "tubeId": "TB-4411", "status": "received", "results": {"crp": 4.2, "hb": 12},
  "samples": [{"kind": "blood"}, {"kind": "urine"}]
})j";
const char* const QUESTIONNAIRES = R"j({
  "q-101": {"questionnaire": {"id": "q-101", "name": "Baseline", "category": "inclusion"},
            "answers": {"smoker": 1, "pain_score": {"total": 12, "max": 20}, "surgery": true,
                        "surgery_type": "Arthroscopie (genou)", "symptoms": ["pain", "fatigue"],
                        "smoking_years": 15}},
  "q-102": {"questionnaire": {"id": "q-102", "name": "Follow-up", "category": "follow_up"},
            "answers": {"quality_of_life": {"mobility": 3, "autonomy": 4}, "satisfaction": 2}},
  "q-103": {"questionnaire": {"id": "q-103", "name": "Exit", "category": "end_of_study"}, "answers": {}}
})j";

const char* const EXPECTED = R"j({
  "Patient_Identification": {
    "Patient_Id": "inc-001", "Pseudo": "ORV-PA-007", "Organization": "CHU Nord (Lille)", "Center": "Lille Nord",
    "Center_City": "Lille", "Birth_Year": 1961, "Sex": "Femme", "Weight": "62.5 kg", "Tube_Id": "TB-4411"
  },
  "Inclusion_Status": {
    "Status": "Inclus", "Inclusion_Date": "2024-03-12", "Terminated": false, "Status_Display": "Inclus",
    "Consent_Types": "main|genetic", "Genetic_Consent": false, "Is_Included": true, "Last_Visit": "2024-06-10"
  },
  "Baseline": {
    "Smoker": "Oui", "Pain_Score": "Score 12/20", "Surgery": true, "Surgery_Type": "Arthroscopie (genou)",
    "Surgery_Site": "genou", "Symptoms": "pain|fatigue", "Has_Fatigue": true, "Surgery_Label": "Oui",
    "Smoking_Years": "15 ans"
  },
  "Follow_Up": {
    "Quality_Of_Life": {"mobility": 3, "autonomy": 4}, "Satisfaction": "Satisfait", "Exit_Reason": "undefined",
    "Month6_Visit": "undefined", "Missing_Questionnaire": "undefined"
  },
  "Laboratory": {
    "Request_Status": "received", "CRP": "4.2 mg/L", "Sample_Kinds": "blood|urine", "Has_Urine": true
  },
  "Derived": {
    "Comments": "Douleur lombaire chronique", "Pain_Mentioned": true, "Complete_Baseline": "complete",
    "Surgery_And_Urine": true, "Visit_Known": false, "Visit_Planning": "à planifier", "Activity": "actif",
    "Tube_Check": "ok", "Lab_Copy": "received", "Sum": "$$$$ Unknown Custom Function: sum_fields",
    "Bad_Source": "$$$$ Unknown Source Type: None"
  },
  "Extended_Fields": {"Treatments": "Paracetamol|Ibuprofen"}
})j";

TEST(FieldMappingRealisticPatient, MatchesTheHandCheckedRecord) {
  LogCapture log;
  const Json inclusion = Json::parse(INCLUSION), record = Json::parse(RECORD), request = Json::parse(REQUEST),
             questionnaires = Json::parse(QUESTIONNAIRES);
  const Json expected = Json::parse(EXPECTED);
  const CompiledMapping mapping = compile_mapping(study_configuration());
  Json out = Json::object();
  process_inclusions_mapping(out, inclusion, &record, &request, &questionnaires, nullptr, mapping);

  EXPECT_EQ(dump_json_text(out), dump_json_text(expected));
  EXPECT_THAT(
      log.messages("WARNING"),
      ElementsAre("No '6_month_visit' data source found for Patient inc-001 / ORV-PA-007 (Field: Month6_Visit)",
                  "No 'q_id' data source found for Patient inc-001 / ORV-PA-007 (Field: Missing_Questionnaire)"));
}

// Patient i differs in the values that steer conditions, labels, regex
// searches and the terminated suffix, and every fifth has no laboratory request.
struct PatientData {
  Json inclusion, record, request, questionnaires;
  bool has_request;
};

PatientData patient(int i) {
  PatientData p{Json::parse(INCLUSION), Json::parse(RECORD), Json::parse(REQUEST), Json::parse(QUESTIONNAIRES),
                i % 5 != 0};
  p.inclusion["id"] = "inc-" + std::to_string(i);
  p.inclusion["prematurelyTerminated"] = i % 3 == 0;
  p.inclusion["status"] = i % 2 == 0 ? "included" : "preincluded";
  p.record["comments"] = i % 4 == 0 ? "RAS" : "pain " + std::to_string(i);
  p.questionnaires["q-101"]["answers"]["surgery"] = i % 7 != 0;
  p.questionnaires["q-101"]["answers"]["symptoms"] = i % 2 == 0 ? Json::array({"fatigue"}) : Json::array({"none"});
  return p;
}

TEST(FieldMappingParallel, ManyPatientsOnFortyThreadsMatchOneThread) {
  LogCapture log;
  const CompiledMapping mapping = compile_mapping(study_configuration());
  constexpr int kPatients = 400;
  std::vector<PatientData> patients;
  for (int i = 0; i < kPatients; ++i) patients.push_back(patient(i));

  auto run = [&](int i) {
    const PatientData& p = patients[static_cast<std::size_t>(i)];
    Json out = Json::object();
    process_inclusions_mapping(out, p.inclusion, &p.record, p.has_request ? &p.request : nullptr, &p.questionnaires,
                               nullptr, mapping);
    return dump_json_text(out);
  };
  std::vector<std::string> sequential, parallel(kPatients);
  for (int i = 0; i < kPatients; ++i) sequential.push_back(run(i));

  std::vector<std::thread> workers;
  for (int t = 0; t < 40; ++t)
    workers.emplace_back([&, t] {
      for (int i = t; i < kPatients; i += 40) parallel[static_cast<std::size_t>(i)] = run(i);
    });
  for (auto& worker : workers) worker.join();

  for (int i = 0; i < kPatients; ++i)
    EXPECT_EQ(parallel[static_cast<std::size_t>(i)], sequential[static_cast<std::size_t>(i)]) << i;
  // The patients really differ where the steering values differ.
  EXPECT_THAT(sequential[3], ::testing::HasSubstr(R"("Status_Display": "Pré-inclus - AP")"));
  EXPECT_THAT(sequential[1], ::testing::HasSubstr(R"("Pain_Mentioned": true)"));
  EXPECT_THAT(sequential[4], ::testing::HasSubstr(R"("Pain_Mentioned": false)"));
  EXPECT_THAT(sequential[5], ::testing::HasSubstr(R"("Request_Status": "undefined")"));
  // Per patient without a request: four request fields warn, plus the two
  // fixed warnings of every patient; written twice (both runs).
  const std::size_t without_request = kPatients / 5;
  EXPECT_EQ(log.messages("WARNING").size(), 2 * (kPatients * 2 + without_request * 4));
}

}  // namespace
}  // namespace ov
