// The synthetic Orvanel study that the stand-in services serve.
//
// generate_study() draws, from a seed and a size, the organizations, their
// patients and every patient's facts (status, dates, tube identifier, gaps in
// the data). The service objects (organization, statistics, inclusion,
// record, questionnaires, laboratory request) are then built on demand from
// those facts by the *_json functions, always the same for the same seed, so
// a large study costs little memory. README.md beside this file documents the
// shapes with examples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json/value.h"

namespace ov::study {

inline constexpr const char* DEFAULT_PROTOCOL_ID = "orvanel-2023-01";

struct StudyOptions {
  std::uint64_t seed = 1;
  int size = 20;                  // number of organizations
  std::string protocol_id = DEFAULT_PROTOCOL_ID;
  int stats_mismatch = 0;         // organizations whose reported counters differ from their patients
  int max_centre_patients = 0;    // when above 0, no centre has more patients (benchmarks of balanced studies)
  bool one_centre_holds_half = false;  // the first centre gets as many patients as all the others together
};

// The four figures the statistics report, plus the patients counted in none
// of the three categories (not included).
struct Counters {
  int total = 0;
  int pre_included = 0;
  int included = 0;
  int prematurely_terminated = 0;
  int not_included = 0;
  bool operator==(const Counters&) const = default;
};

enum class InclusionStatus { PreIncluded, Included, NotIncluded };

// How the tube identifier appears (or not) in the patient's record.
enum class TubeInRecord { Present, NoClinicResearchData, EmptyClinicResearchData, NoTubeId };

struct BlockedVersion {
  std::string questionnaire_id;
  int version = 1;
};

struct Patient {
  std::size_t index = 0;          // position in Study::patients
  std::size_t organization = 0;   // position in Study::organizations
  std::string id;
  std::string pseudo;
  std::string first_name;
  std::string last_name;
  std::string sex;                // "F" or "M"
  std::string birth_date;         // YYYY-MM-DD
  InclusionStatus status = InclusionStatus::PreIncluded;
  bool prematurely_terminated = false;
  std::string pre_inclusion_date; // ISO date-time with milliseconds, UTC
  std::string inclusion_date;     // empty when not included
  std::string termination_date;   // empty when not terminated
  std::string termination_reason;
  TubeInRecord tube_in_record = TubeInRecord::Present;
  std::string tube_id;            // always set; only in the record when tube_in_record is Present
  bool request_missing = false;   // the laboratory service does not know the tube
  bool has_protocol_inclusions = true;
  std::vector<BlockedVersion> blocked_versions;
  std::uint64_t detail_seed = 0;
};

struct Organization {
  std::string id;
  std::string name;               // as the service spells it (blanks and case included)
  std::string code;               // three digits
  std::string city;
  std::string zip_code;
  std::string type;
  std::string created_at;
  std::vector<std::size_t> patients;   // in the order of the inclusions list
  Counters reported;              // what the statistics endpoint answers
};

struct Study {
  StudyOptions options;
  std::vector<Organization> organizations;
  std::vector<Patient> patients;
  std::unordered_map<std::string, std::size_t> patient_by_id;
  std::unordered_map<std::string, std::size_t> patient_by_tube;
  std::unordered_map<std::string, std::size_t> organization_by_id;

  const Patient* find_patient(const std::string& id) const;
  const Patient* find_patient_by_tube(const std::string& tube_id) const;
  const Organization* find_organization(const std::string& id) const;
};

Study generate_study(const StudyOptions& options);

// The counters recounted from the patients of one organization.
Counters count_patients(const Study& study, std::size_t organization);

// French status text as the service shows it ("PRÉ-INCLUSE", "INCLUSE",
// "NON INCLUSE") and the status code ("PRE_INCLUDED", ...).
std::string status_label(InclusionStatus status);
std::string status_code(InclusionStatus status);

// The service objects.
Json organization_json(const Organization& organization);
Json statistics_response_json(const Study& study, std::size_t organization);
Json inclusion_json(const Study& study, const Patient& patient);
Json record_response_json(const Study& study, const Patient& patient);
// `requested_blocked` is the "blockedQcmVersions" member of the request body,
// or null when the body had none: blocked questionnaires are served in the
// version named there, the others in their current version.
Json questionnaires_response_json(const Study& study, const Patient& patient, const Json& requested_blocked);
Json laboratory_request_json(const Study& study, const Patient& patient);

// The whole study as end-to-end tests compare it: organizations with their
// reported and counted figures, then one summary per patient.
Json expected_dump(const Study& study);

// One of each service object for a fully documented patient (included, with
// tube, laboratory request and blocked questionnaire versions), to show the
// shapes to whoever writes a mapping configuration.
Json sample_documents(const Study& study);

// The fixed questionnaire catalogue (identifiers do not depend on the seed,
// so a configuration workbook may address questionnaires by id).
struct QuestionnaireDefinition {
  const char* id;
  const char* name;
  const char* category;
  int current_version;
};
const std::vector<QuestionnaireDefinition>& questionnaire_catalogue();

}  // namespace ov::study
