// Every organization's patients, one patient at a time on the collection's
// workers, and the per-patient step.
//
// An organization starts when a worker fetches its inclusion list; from then
// on its patients are handed to whichever worker is free (GroupRunner), so a
// centre that holds half the study does not keep the other workers idle.
//
// For each patient the record is fetched first (it holds the laboratory tube
// identifier), then the laboratory request runs on the shared laboratory
// pool under the same patient context while the questionnaires are fetched
// on the worker, and the field mapping builds the inclusion record when both
// are in.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dashboard/collection/study_service.h"
#include "platform/concurrency/group_runner.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/console.h"
#include "platform/console/progress_bar.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "platform/run_context.h"
#include "dashboard/report/data_gaps.h"

namespace ov {

// Fills an empty inclusion record from the patient's sources: inclusion
// data, record, laboratory request, questionnaires map, six-month visit
// (nullptr where a source is missing).
using InclusionMapper = std::function<void(Json& output_inclusion, const Json& inclusion_data,
                                           const Json* record_data, const Json* request_data,
                                           const Json* all_questionnaires, const Json* six_month_visit_data)>;

// What the collection's workers share; everything here outlives them.
struct CollectionTools {
  // Its console shows the bars; once its stop is requested, no further
  // patient starts.
  const RunContext& run;
  StudyService& service;
  ThreadPool& subtasks_thread_pool;  // laboratory requests
  InclusionMapper map_inclusion;
  console::BarLayout bar_layout;
  int inclusions_page_size = 1000;
  // The overall bar, advanced once per patient by whichever worker ends it
  // (the bar has its own lock); nullptr for none.
  console::ProgressBar* overall = nullptr;
  // Counts the patients written without data that a service failed to give;
  // nullptr for none.
  DataGapCounter* data_gaps = nullptr;
};

// Every inclusion object of the organization: pages 1, 2, 3... until a page
// holds fewer than the page size. Throws OrganizationError when a page is
// missing (skipped) or is not a list.
Json fetch_all_inclusions(const CollectionTools& tools, const Json& organization);

// The organizations' patients as work for a GroupRunner, one group per
// organization in the order given. Starting an organization checks its "id"
// and "name" and fetches all its inclusions; each patient becomes one record.
// An organization's bar is open (on row slot + 2) from its first patient's
// start to its last patient's end; every patient also advances the overall
// bar of `tools`.
class OrganizationsCollection {
 public:
  OrganizationsCollection(const CollectionTools& tools, const Json& organizations);

  // The work for the runner; `this` must outlive it.
  GroupWork work();

  // The inclusion records, each organization's in the order of the service's
  // list, the organizations in the order they ended. Call once the runner has
  // ended without failure.
  CompactJsonList take_records();

 private:
  struct Organization {
    const Json* organization = nullptr;
    Json inclusions;
    std::vector<std::size_t> records;  // each patient's place in records_
    std::unique_ptr<console::ProgressBar> bar;
  };

  std::size_t start(std::size_t index);
  void run(std::size_t index, std::size_t patient);
  void open_bar(std::size_t index, int slot);
  void close_bar(std::size_t index);

  void keep_record(Organization& entry, std::size_t patient, const Json& record);

  const CollectionTools& tools_;
  std::vector<Organization> organizations_;
  std::vector<std::size_t> ended_;  // organizations in the order they ended; under the runner's lock
  // Every record is kept compact as soon as its patient is done: a large
  // study's records as Json would take most of the run's memory.
  std::mutex records_lock_;
  CompactJsonList records_;  // in the order the patients ended
};

// One patient's inclusion record.
Json _process_inclusion_data(const CollectionTools& tools, const Json& inclusion, const Json& organization);

// The organization bar's description: "index/total" left-aligned in 9
// characters, " - ", the first 40 characters of the name in 40 characters.
std::string organization_bar_description(int index, int total_organizations, const std::string& name);

}  // namespace ov
