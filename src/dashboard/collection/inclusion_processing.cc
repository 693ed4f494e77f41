#include "dashboard/collection/inclusion_processing.h"

#include <future>

#include <fmt/format.h>

#include "dashboard/collection/bar_format.h"
#include "dashboard/collection/organizations.h"
#include "dashboard/service/retry_policy.h"
#include "platform/concurrency/interruption.h"
#include "platform/log/log.h"
#include "dashboard/service/patient_context.h"
#include "platform/json/value_paths.h"

namespace ov {
namespace {

constexpr int INDEX_WIDTH = 9;
constexpr int FIRST_BAR_ROW_BELOW_OVERALL = 2;  // row 1 stays empty under the overall bar

const Json& required_member(const Json& organization, const char* member) {
  if (!organization.is_object() || !organization.contains(member)) {
    throw OrganizationError(fmt::format("Organization without \"{}\": {}", member, printed_form(organization)));
  }
  return organization[member];
}

std::string name_text(const Json& organization) {
  const Json& name = required_member(organization, "name");
  return name.is_string() ? name.get<std::string>() : text_form(name);
}

Json inclusion_data_of(const Json& inclusion, const Json& organization) {
  Json data = inclusion;
  data["organization_id"] = required_member(organization, "id");
  data["organization_name"] = required_member(organization, "name");
  if (organization.contains("Center_Name")) data["center_name"] = organization.at("Center_Name");
  return data;
}

const Json* pointer_to(const std::optional<Json>& value) { return value ? &*value : nullptr; }

// A source that is absent came back from a call the operator chose to
// ignore; a laboratory request that failed outright is counted apart.
void count_gaps(DataGapCounter* gaps, const std::optional<Json>& record, const std::optional<Json>& questionnaires,
                const std::optional<Json>& request, bool request_failed) {
  if (!gaps) return;
  if (!record) gaps->count_ignored("get_record_by_patient_id");
  if (!questionnaires) gaps->count_ignored("get_all_questionnaires_by_patient");
  if (request_failed) gaps->count_laboratory_failure();
  else if (!request) gaps->count_ignored("get_request_by_tube_id");
}

}  // namespace

std::string organization_bar_description(int index, int total_organizations, const std::string& name) {
  return console::left_aligned(fmt::format("{}/{}", index, total_organizations), INDEX_WIDTH) + " - " +
         console::left_aligned(console::first_characters(name, BAR_ORGANIZATION_NAME_WIDTH),
                               BAR_ORGANIZATION_NAME_WIDTH);
}

Json fetch_all_inclusions(const CollectionTools& tools, const Json& organization) {
  const Json& id = required_member(organization, "id");
  const int limit = tools.inclusions_page_size;
  Json all = Json::array();
  Json previous_page;
  for (int page = 1;; ++page) {
    std::optional<Json> inclusions = tools.service.get_organization_inclusions(id, limit, page);
    if (!inclusions) {
      throw OrganizationError(fmt::format("No inclusions list for organization '{}' (page {} was skipped)",
                                          name_text(organization), page));
    }
    if (!inclusions->is_array()) {
      throw OrganizationError(
          fmt::format("The inclusions page {} of organization '{}' is not a list", page, name_text(organization)));
    }
    // A service that ignores the page number would hand the same full page
    // back forever.
    if (page > 1 && *inclusions == previous_page) {
      log::warning(fmt::format("Inclusions page {} of organization '{}' repeats the previous page; "
                               "no further page requested",
                               page, name_text(organization)));
      break;
    }
    const bool last_page = static_cast<int>(inclusions->size()) < limit;
    for (auto& inclusion : *inclusions) all.push_back(inclusion);
    if (last_page) break;
    previous_page = std::move(*inclusions);
  }
  return all;
}

OrganizationsCollection::OrganizationsCollection(const CollectionTools& tools, const Json& organizations)
    : tools_(tools), organizations_(organizations.size()) {
  for (std::size_t i = 0; i < organizations.size(); ++i) organizations_[i].organization = &organizations[i];
}

GroupWork OrganizationsCollection::work() {
  GroupWork work;
  work.start = [this](std::size_t index) { return start(index); };
  work.run = [this](std::size_t index, std::size_t patient) { run(index, patient); };
  work.opened = [this](std::size_t index, int slot) { open_bar(index, slot); };
  work.closed = [this](std::size_t index, int) { close_bar(index); };
  return work;
}

std::size_t OrganizationsCollection::start(std::size_t index) {
  throw_if_interrupted(tools_.run.stop());
  Organization& entry = organizations_[index];
  name_text(*entry.organization);
  required_member(*entry.organization, "id");
  entry.inclusions = fetch_all_inclusions(tools_, *entry.organization);
  entry.records.resize(entry.inclusions.size());
  return entry.inclusions.size();
}

void OrganizationsCollection::run(std::size_t index, std::size_t patient) {
  throw_if_interrupted(tools_.run.stop());
  Organization& entry = organizations_[index];
  keep_record(entry, patient, _process_inclusion_data(tools_, entry.inclusions[patient], *entry.organization));
  entry.bar->advance();
  if (tools_.overall) tools_.overall->advance();
}

void OrganizationsCollection::open_bar(std::size_t index, int slot) {
  Organization& entry = organizations_[index];
  const int count = static_cast<int>(organizations_.size());
  entry.bar = console::open_progress_bar(
      tools_.run.console(),
      {organization_bar_description(static_cast<int>(index) + 1, count, name_text(*entry.organization)), "Incl.",
       static_cast<std::int64_t>(entry.inclusions.size()), slot + FIRST_BAR_ROW_BELOW_OVERALL, false,
       tools_.bar_layout});
}

void OrganizationsCollection::close_bar(std::size_t index) {
  Organization& entry = organizations_[index];
  entry.bar->close();
  entry.bar.reset();
  Json().swap(entry.inclusions);  // the records hold what is still needed
  ended_.push_back(index);
}

void OrganizationsCollection::keep_record(Organization& entry, std::size_t patient, const Json& record) {
  std::lock_guard<std::mutex> lock(records_lock_);
  entry.records[patient] = records_.size();
  records_.push_back(record);
}

CompactJsonList OrganizationsCollection::take_records() {
  std::vector<std::size_t> order;
  order.reserve(records_.size());
  for (std::size_t index : ended_) {
    const auto& places = organizations_[index].records;
    order.insert(order.end(), places.begin(), places.end());
  }
  records_.reorder(order);
  return std::move(records_);
}

Json _process_inclusion_data(const CollectionTools& tools, const Json& inclusion, const Json& organization) {
  if (!inclusion.is_object()) {
    throw OrganizationError(fmt::format("Unreadable inclusion in organization '{}': {}", name_text(organization),
                                        printed_form(inclusion)));
  }
  Json patient_id = get_nested_value(&inclusion, {"id"}).value_or(Json(nullptr));
  Json pseudo = get_nested_value(&inclusion, {"pseudo"}, Json("Unknown")).value_or(Json("Unknown"));
  // A missing identifier is asked for as null, the way the service knows;
  // a list, a map or a boolean is a broken answer that no request can use.
  if (!patient_id.is_null() && !is_identifier(patient_id)) {
    throw OrganizationError(fmt::format("Inclusion {} of organization '{}' has an unusable patient id: {}",
                                        printed_form(pseudo), name_text(organization), printed_form(patient_id)));
  }
  PatientContext context{patient_id, pseudo};
  set_current_patient_context(context);

  Json inclusion_data = inclusion_data_of(inclusion, organization);
  std::optional<Json> record =
      tools.service.get_record_by_patient_id(patient_id, required_member(organization, "id"));
  Json tube_id = get_nested_value(pointer_to(record),
                                  {"record", "clinicResearchData", 0, "requestMetaData", "tubeId"}, Json("undefined"))
                     .value_or(Json("undefined"));

  // The laboratory request runs on the shared pool, carrying this patient's
  // context so that its messages name the patient.
  StudyService& service = tools.service;
  std::future<std::optional<Json>> request_future = tools.subtasks_thread_pool.submit([&service, context, tube_id] {
    return run_with_context([&] { return service.get_request_by_tube_id(tube_id); }, context);
  });

  std::optional<Json> questionnaires;
  try {
    questionnaires = tools.service.get_all_questionnaires_by_patient(patient_id, record);
  } catch (...) {
    // Do not leave while the pool still works for this patient.
    if (request_future.valid()) request_future.wait();
    throw;
  }

  std::optional<Json> request;
  bool request_failed = false;
  try {
    request = request_future.get();
  } catch (const Interrupted&) {
    throw;  // no failure of this patient: the whole run stops
  } catch (const RetryStoppedError&) {
    throw;  // the operator stopped the run, not just this patient's request
  } catch (const std::exception& e) {
    request_failed = true;
    log::error(fmt::format("Error fetching request data for patient {}: {}", text_form(patient_id), e.what()));
  } catch (...) {
    request_failed = true;
    log::error(fmt::format("Error fetching request data for patient {}: unknown error", text_form(patient_id)));
  }

  Json output = Json::object();
  tools.map_inclusion(output, inclusion_data, pointer_to(record), pointer_to(request), pointer_to(questionnaires),
                      nullptr);
  count_gaps(tools.data_gaps, record, questionnaires, request, request_failed);
  return output;
}

}  // namespace ov
