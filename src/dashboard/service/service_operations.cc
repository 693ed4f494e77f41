#include "dashboard/service/service_operations.h"

#include <chrono>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "dashboard/service/response_members.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "dashboard/service/tokens.h"
#include "platform/http/http_client.h"
#include "platform/http/http_failures.h"
#include "platform/http/url_escape.h"
#include "platform/run_context.h"
#include "dashboard/service/http_clients.h"
#include "platform/json/value_paths.h"

namespace ov {
namespace service_requests {
namespace {

struct Reply {
  http::Response response;
  Json document;
};

// One request to a service through the thread's client, with the current
// access token; a status outside 200-299 raises StatusFailure, a body that
// is not JSON ResponseFormatError.
Reply call_service(const RunContext& run, ServiceEnvironment& environment, const std::string& base_url,
                   const char* method, const std::string& path, const Json* body, double timeout_seconds) {
  auto client = environment.http_clients().get_http_client();
  client->set_base_url(base_url);
  Reply reply;
  reply.response = client->send_json(method, path, {{"Authorization", environment.tokens().bearer_authorization()}},
                                     body, timeout_seconds, run.stop());
  http::raise_for_status(reply.response);
  reply.document = http::parse_json_body(reply.response);
  return reply;
}

// Python-like truth: null, false, 0, "" and empty lists and maps are "empty".
bool is_empty_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

std::optional<Json> blocked_versions(const std::optional<Json>& record_data) {
  if (!record_data || record_data->is_null()) return std::nullopt;
  auto found = get_nested_value(&*record_data, {"record", "protocol_inclusions", 0, "blockedQcmVersions"},
                                Json::array());
  if (!found || is_empty_value(*found)) return std::nullopt;
  return found;
}

// The map key of a questionnaire identifier (identifiers are texts; another
// value keys by its text form).
std::string identifier_key(const Json& id) { return id.is_string() ? id.get<std::string>() : text_form(id); }

}  // namespace

Json get_all_organizations(const RunContext& run, ServiceEnvironment& environment) {
  auto& console = run.console();
  auto started = std::chrono::steady_clock::now();
  Reply reply;
  {
    auto spinner = console.status("Getting Organizations...");
    reply = call_service(run, environment, environment.settings().RC_URL, "GET", API_RC_GET_ALL_ORGANIZATIONS_ENDPOINT,
                         nullptr, ORGANIZATIONS_LIST_TIMEOUT);
  }
  require_list(reply.document, "The organization list", reply.response);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  console.print(fmt::format("Organizations loaded. ({:.2f}s)", took.count()), console::Style::Green);
  return std::move(reply.document);
}

Json get_organization_statistics(const RunContext& run, ServiceEnvironment& environment, const Json& organization_id) {
  const Settings& config = environment.settings();
  Json body = {{"protocolId", config.RC_ORVANEL_PROTOCOL_ID},
               {"center", organization_id},
               {"excludedCenters", config.RC_ORVANEL_EXCLUDED_CENTERS}};
  Reply reply = call_service(run, environment, config.RC_URL, "POST", API_RC_INCLUSION_STATISTICS_ENDPOINT, &body,
                             API_TIMEOUT);
  return response_member(reply.document, "statistic", reply.response);
}

Json get_organization_inclusions(const RunContext& run, ServiceEnvironment& environment, const Json& organization_id,
                                 int limit, int page) {
  const Settings& config = environment.settings();
  Json body = {{"protocolId", config.RC_ORVANEL_PROTOCOL_ID}, {"center", organization_id}, {"keywords", ""}};
  std::string path = fmt::format("{}?limit={}&page={}", API_RC_SEARCH_INCLUSIONS_ENDPOINT, limit, page);
  Reply reply = call_service(run, environment, config.RC_URL, "POST", path, &body, API_TIMEOUT);
  const Json& data = response_member(reply.document, "data", reply.response);
  require_list(data, "Member \"data\"", reply.response);
  return data;
}

Json get_record_by_patient_id(const RunContext& run, ServiceEnvironment& environment, const Json& patient_id,
                              const Json& organization_id) {
  Json body = {{"center", organization_id}, {"patientId", patient_id}, {"mode", "exchange"},
               {"state", "ongoing"},        {"includeTrevanor", false},  {"sourceClient", "pro_prm"}};
  return call_service(run, environment, environment.settings().RC_URL, "POST", API_RC_GET_RECORD_BY_PATIENT_ENDPOINT,
                      &body, API_TIMEOUT)
      .document;
}

Json get_request_by_tube_id(const RunContext& run, ServiceEnvironment& environment, const Json& tube_id) {
  std::string segment = http::escape_path_segment(tube_id.is_string() ? tube_id.get<std::string>() : text_form(tube_id));
  std::string path = fmt::format("{}/{}?isAdmin=true&organization=undefined", API_GDD_GET_REQUEST_BY_TUBE_ID_ENDPOINT,
                                 segment);
  return call_service(run, environment, environment.settings().GDD_URL, "GET", path, nullptr, API_TIMEOUT).document;
}

Json get_all_questionnaires_by_patient(const RunContext& run, ServiceEnvironment& environment, const Json& patient_id,
                                       const std::optional<Json>& record_data) {
  Json body = {{"context", "clinic_research"}, {"subject", patient_id}};
  if (auto blocked = blocked_versions(record_data)) body["blockedQcmVersions"] = std::move(*blocked);
  Reply reply = call_service(run, environment, environment.settings().RC_URL, "POST", API_RC_GET_SURVEYS_ENDPOINT, &body,
                             API_TIMEOUT);
  require_list(reply.document, "The questionnaire list", reply.response);
  return build_questionnaires_map(reply.document);
}

Json build_questionnaires_map(const Json& items) {
  Json questionnaires = Json::object();
  for (const Json& item : items) {
    if (!item.is_object()) continue;  // no identifier to file it under
    auto id = get_nested_value(&item, {"questionnaire", "id"});
    if (!id || is_empty_value(*id)) continue;
    auto name = get_nested_value(&item, {"questionnaire", "name"});
    auto category = get_nested_value(&item, {"questionnaire", "category"});
    auto answers = get_nested_value(&item, {"answers"}, Json::object());
    Json entry = {{"questionnaire", {{"id", *id}, {"name", name.value_or(nullptr)}, {"category", category.value_or(nullptr)}}},
                  {"answers", answers && !answers->is_null() ? *answers : Json::object()}};
    questionnaires[identifier_key(*id)] = std::move(entry);
  }
  return questionnaires;
}

}  // namespace service_requests

namespace {

// Every attempt needs the run (its console and its stop) and the run's
// service environment (its tokens and clients).
std::reference_wrapper<const RunContext> run_of(const RetryContext& context) {
  if (!context.run) throw std::logic_error("service call without its run");
  return std::cref(*context.run);
}

std::reference_wrapper<ServiceEnvironment> environment_of(const RetryContext& context) {
  if (!context.environment) throw std::logic_error("service call without its environment");
  return std::ref(*context.environment);
}

}  // namespace

std::optional<Json> get_all_organizations(const RetryContext& context) {
  static const auto wrapped = api_call_with_retry("get_all_organizations", service_requests::get_all_organizations);
  return wrapped.with(context, run_of(context), environment_of(context));
}

std::optional<Json> _get_organization_statistics(const Json& organization_id, const RetryContext& context) {
  static const auto wrapped =
      api_call_with_retry("_get_organization_statistics", service_requests::get_organization_statistics);
  return wrapped.with(context, run_of(context), environment_of(context), organization_id);
}

std::optional<Json> get_organization_inclusions(const Json& organization_id, int limit, int page,
                                                const RetryContext& context) {
  static const auto wrapped =
      api_call_with_retry("get_organization_inclusions", service_requests::get_organization_inclusions);
  return wrapped.with(context, run_of(context), environment_of(context), organization_id, limit, page);
}

std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json& organization_id,
                                             const RetryContext& context) {
  static const auto wrapped = api_call_with_retry("get_record_by_patient_id", service_requests::get_record_by_patient_id);
  return wrapped.with(context, run_of(context), environment_of(context), patient_id, organization_id);
}

std::optional<Json> get_request_by_tube_id(const Json& tube_id, const RetryContext& context) {
  static const auto wrapped = api_call_with_retry("get_request_by_tube_id", service_requests::get_request_by_tube_id);
  return wrapped.with(context, run_of(context), environment_of(context), tube_id);
}

std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id, const std::optional<Json>& record_data,
                                                      const RetryContext& context) {
  static const auto wrapped =
      api_call_with_retry("get_all_questionnaires_by_patient", service_requests::get_all_questionnaires_by_patient);
  return wrapped.with(context, run_of(context), environment_of(context), patient_id, record_data);
}

}  // namespace ov
