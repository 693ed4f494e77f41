// One organization's patients: the task that the organization pool runs for
// each organization, and its per-patient step.
//
// For each patient the record is fetched first (it holds the laboratory tube
// identifier), then the laboratory request runs on the shared laboratory
// pool under the same patient context while the questionnaires are fetched
// on the worker, and the field mapping builds the inclusion record when both
// are in.
#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "dashboard/collection/study_service.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/console.h"
#include "platform/console/progress_bar.h"
#include "platform/json/value.h"

namespace ov {

// Fills an empty inclusion record from the patient's sources: inclusion
// data, record, laboratory request, questionnaires map, six-month visit
// (nullptr where a source is missing).
using InclusionMapper = std::function<void(Json& output_inclusion, const Json& inclusion_data,
                                           const Json* record_data, const Json* request_data,
                                           const Json* all_questionnaires, const Json* six_month_visit_data)>;

// What the organization tasks share; everything here outlives the tasks.
struct CollectionTools {
  console::Console& console;
  StudyService& service;
  ThreadPool& subtasks_thread_pool;  // laboratory requests
  InclusionMapper map_inclusion;
  console::BarLayout bar_layout;
  int inclusions_page_size = 1000;
  std::stop_token stop;  // the operator's interrupt: no further patient
};

// Every inclusion object of the organization: pages 1, 2, 3... until a page
// holds fewer than the page size. Throws OrganizationError when a page is
// missing (skipped) or is not a list.
Json fetch_all_inclusions(const CollectionTools& tools, const Json& organization);

// The organization's inclusion records, in the order of the service's list.
// Opens the organization's bar on the row of the worker's slot + 2 and
// advances the overall bar (global_pbar) once per patient.
std::vector<Json> process_organization(const CollectionTools& tools, const Json& organization, int index,
                                       int total_organizations);

// One patient's inclusion record.
Json _process_inclusion_data(const CollectionTools& tools, const Json& inclusion, const Json& organization);

// The organization bar's description: "index/total" left-aligned in 9
// characters, " - ", the first 40 characters of the name in 40 characters.
std::string organization_bar_description(int index, int total_organizations, const std::string& name);

}  // namespace ov
