/*
 * Forwards each call of the service interface to the free function that performs it, adding the
 * stored context. Results and exceptions pass through unchanged, so an absent result reaches the
 * collection as such. The ov:: prefix is needed where names match: without it the member would
 * find itself instead of the free function.
 */
#include "dashboard/collection/study_service.h"

#include <stdexcept>

#include "dashboard/service/service_operations.h"

namespace ov {

// Login takes the run and the environment by reference, so both pointers must be set in the
// context; a missing one is a programming error, reported as logic_error.
LoginResult RemoteStudyService::login() {
  if (!context_.run || !context_.environment) throw std::logic_error("login without its run or environment");
  return ov::login(*context_.run, *context_.environment);
}

std::optional<Json> RemoteStudyService::get_all_organizations() { return ov::get_all_organizations(context_); }

std::optional<Json> RemoteStudyService::get_organization_statistics(const Json& organization_id) {
  return ov::_get_organization_statistics(organization_id, context_);
}

std::optional<Json> RemoteStudyService::get_organization_inclusions(const Json& organization_id, int limit, int page) {
  return ov::get_organization_inclusions(organization_id, limit, page, context_);
}

std::optional<Json> RemoteStudyService::get_record_by_patient_id(const Json& patient_id,
                                                                 const Json& organization_id) {
  return ov::get_record_by_patient_id(patient_id, organization_id, context_);
}

std::optional<Json> RemoteStudyService::get_request_by_tube_id(const Json& tube_id) {
  return ov::get_request_by_tube_id(tube_id, context_);
}

std::optional<Json> RemoteStudyService::get_all_questionnaires_by_patient(const Json& patient_id,
                                                                          const std::optional<Json>& record_data) {
  return ov::get_all_questionnaires_by_patient(patient_id, record_data, context_);
}

}  // namespace ov
