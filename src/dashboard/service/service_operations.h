// The six remote operations with which the collection run reads the study.
//
// Each sends one request through the calling thread's HTTP client with the
// current access token and returns part of the JSON response. The functions
// in namespace ov run under the retry policy (retry_policy.h): an empty
// result means the operator chose to skip the failed call; an error means the
// operator chose to stop, the token refresh failed, or the response could not
// be read (http::ResponseFormatError); Interrupted when the run's stop was
// requested (`context`). The single attempts, without the policy, are in
// ov::service_requests.
#pragma once

#include <optional>

#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "platform/json/value.h"
#include "platform/run_context.h"

namespace ov {

// Endpoint paths, each appended to the base address of its service.
inline constexpr const char* API_RC_GET_ALL_ORGANIZATIONS_ENDPOINT = "/api/inclusions/getAllOrganizations";
inline constexpr const char* API_RC_INCLUSION_STATISTICS_ENDPOINT = "/api/inclusions/inclusion-statistics";
inline constexpr const char* API_RC_SEARCH_INCLUSIONS_ENDPOINT = "/api/inclusions/search";
inline constexpr const char* API_RC_GET_RECORD_BY_PATIENT_ENDPOINT = "/api/records/byPatient";
inline constexpr const char* API_RC_GET_SURVEYS_ENDPOINT = "/api/surveys/filter/with-answers";
inline constexpr const char* API_GDD_GET_REQUEST_BY_TUBE_ID_ENDPOINT = "/api/requests/by-tube-id";

// Time-outs of one request, in seconds: the organization list is built by the
// service while the request waits, and takes far longer than any other call.
inline constexpr double API_TIMEOUT = 60;
inline constexpr double ORGANIZATIONS_LIST_TIMEOUT = 1200;

// The list of organization objects. Shows a spinner while it runs (it is the
// one slow call: 1200 s time-out) and "Organizations loaded. (N.NNs)".
std::optional<Json> get_all_organizations(const RetryContext& context);

// The member "statistic" of the organization's inclusion statistics.
std::optional<Json> _get_organization_statistics(const Json& organization_id, const RetryContext& context);

// The member "data" (list of inclusion objects) of one page of the
// organization's inclusions.
std::optional<Json> get_organization_inclusions(const Json& organization_id, int limit, int page,
                                                const RetryContext& context);

// The patient's whole record.
std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json& organization_id,
                                             const RetryContext& context);

// The whole laboratory request for a tube identifier (a text is used as is,
// any other value in its text form, e.g. "undefined" or "$$$$ No Data").
std::optional<Json> get_request_by_tube_id(const Json& tube_id, const RetryContext& context);

// The questionnaires map: questionnaire id -> {"questionnaire": {"id",
// "name", "category"}, "answers": ...}. `record_data` is the patient's
// record, or absent when its fetch was skipped.
std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id, const std::optional<Json>& record_data,
                                                      const RetryContext& context);

namespace service_requests {

// One attempt each, without the retry policy, with the environment's tokens
// (and the run's console for the organization list's spinner); they raise
// http::TransportFailure (also when the run's stop abandons the exchange),
// http::StatusFailure or http::ResponseFormatError.
Json get_all_organizations(const RunContext& run, ServiceEnvironment& environment);
Json get_organization_statistics(const RunContext& run, ServiceEnvironment& environment, const Json& organization_id);
Json get_organization_inclusions(const RunContext& run, ServiceEnvironment& environment, const Json& organization_id,
                                 int limit, int page);
Json get_record_by_patient_id(const RunContext& run, ServiceEnvironment& environment, const Json& patient_id,
                              const Json& organization_id);
Json get_request_by_tube_id(const RunContext& run, ServiceEnvironment& environment, const Json& tube_id);
Json get_all_questionnaires_by_patient(const RunContext& run, ServiceEnvironment& environment, const Json& patient_id,
                                       const std::optional<Json>& record_data);

// The questionnaires map built from a list of questionnaire items.
Json build_questionnaires_map(const Json& items);

}  // namespace service_requests

}  // namespace ov
