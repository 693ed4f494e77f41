// Test double of the study's services: organizations, statistics and
// inclusions held in memory, paged like the real search, every call recorded
// (with the patient context of the calling thread for laboratory requests).
// Each operation can be replaced by a hook to script skips and failures.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dashboard/collection/study_service.h"
#include "dashboard/service/patient_context.h"

namespace ov::test {

struct FakeStudyService : StudyService {
  // Data.
  std::vector<LoginResult> login_results;          // consumed in order; then Success
  std::optional<Json> organizations = Json::array();
  std::map<std::string, Json> statistics;          // by organization id; missing: {}
  std::map<std::string, Json> inclusions;          // by organization id: the whole list

  // Hooks; when set they answer instead of the data.
  std::function<std::optional<Json>(const Json& organization_id)> statistics_hook;
  std::function<std::optional<Json>(const Json& organization_id, int limit, int page)> inclusions_hook;
  std::function<std::optional<Json>(const Json& patient_id)> record_hook;
  std::function<std::optional<Json>(const Json& tube_id)> request_hook;
  std::function<std::optional<Json>(const Json& patient_id)> questionnaires_hook;

  // Calls seen.
  mutable std::mutex lock;
  int login_calls = 0;
  std::vector<std::pair<std::string, int>> page_requests;  // organization id, page
  std::vector<int> page_limits;
  std::vector<std::string> tube_requests;
  std::vector<std::string> request_contexts;  // "id/pseudo" on the thread that fetched the request
  std::vector<bool> questionnaires_with_record;

  static Json record_with_tube(const Json& patient_id) {
    return {{"record", {{"clinicResearchData", Json::array({{{"requestMetaData", {{"tubeId", "T-" + text_form(patient_id)}}}}})}}}};
  }

  LoginResult login() override {
    std::lock_guard g(lock);
    ++login_calls;
    if (login_results.empty()) return LoginResult::Success;
    LoginResult result = login_results.front();
    login_results.erase(login_results.begin());
    return result;
  }

  std::optional<Json> get_all_organizations() override { return organizations; }

  std::optional<Json> get_organization_statistics(const Json& organization_id) override {
    if (statistics_hook) return statistics_hook(organization_id);
    std::lock_guard g(lock);
    auto it = statistics.find(text_form(organization_id));
    return it == statistics.end() ? Json::object() : it->second;
  }

  std::optional<Json> get_organization_inclusions(const Json& organization_id, int limit, int page) override {
    {
      std::lock_guard g(lock);
      page_requests.emplace_back(text_form(organization_id), page);
      page_limits.push_back(limit);
    }
    if (inclusions_hook) return inclusions_hook(organization_id, limit, page);
    std::lock_guard g(lock);
    Json page_items = Json::array();
    auto it = inclusions.find(text_form(organization_id));
    if (it == inclusions.end()) return page_items;
    std::size_t begin = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(limit);
    for (std::size_t i = begin; i < it->second.size() && i < begin + static_cast<std::size_t>(limit); ++i) {
      page_items.push_back(it->second[i]);
    }
    return page_items;
  }

  std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json&) override {
    if (record_hook) return record_hook(patient_id);
    return record_with_tube(patient_id);
  }

  std::optional<Json> get_request_by_tube_id(const Json& tube_id) override {
    {
      std::lock_guard g(lock);
      tube_requests.push_back(text_form(tube_id));
      auto context = patient_context_or_unknown();
      request_contexts.push_back(text_form(context.id) + "/" + text_form(context.pseudo));
    }
    if (request_hook) return request_hook(tube_id);
    return Json{{"tube", tube_id}};
  }

  std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id,
                                                        const std::optional<Json>& record_data) override {
    {
      std::lock_guard g(lock);
      questionnaires_with_record.push_back(record_data.has_value());
    }
    if (questionnaires_hook) return questionnaires_hook(patient_id);
    return Json{{"q1", {{"questionnaire", {{"id", "q1"}, {"name", "Q"}, {"category", "c"}}}, {"answers", Json::object()}}}};
  }
};

}  // namespace ov::test
