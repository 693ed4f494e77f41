// The study's services as the collection sees them: login and the six reads.
//
// A seam: the program uses RemoteStudyService, which calls the service
// operations (each under the retry policy); the tests use a fake. An absent
// result means the operator chose to skip the failed call; an error means the
// call could not be made (operator's stop, failed token refresh, unreadable
// response).
#pragma once

#include <optional>

#include "dashboard/service/login.h"
#include "dashboard/service/retry_policy.h"
#include "platform/json/value.h"

namespace ov {

struct StudyService {
  virtual ~StudyService() = default;
  virtual LoginResult login() = 0;
  virtual std::optional<Json> get_all_organizations() = 0;
  virtual std::optional<Json> get_organization_statistics(const Json& organization_id) = 0;
  virtual std::optional<Json> get_organization_inclusions(const Json& organization_id, int limit, int page) = 0;
  virtual std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json& organization_id) = 0;
  virtual std::optional<Json> get_request_by_tube_id(const Json& tube_id) = 0;
  virtual std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id,
                                                                const std::optional<Json>& record_data) = 0;
};

// The real services. Thread-safe: the operations keep one HTTP client per
// thread. Every call runs within the run's `context` (the run with its stop,
// its service environment, its status line of failing calls).
struct RemoteStudyService : StudyService {
  explicit RemoteStudyService(RetryContext context) : context_(std::move(context)) {}
  LoginResult login() override;
  std::optional<Json> get_all_organizations() override;
  std::optional<Json> get_organization_statistics(const Json& organization_id) override;
  std::optional<Json> get_organization_inclusions(const Json& organization_id, int limit, int page) override;
  std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json& organization_id) override;
  std::optional<Json> get_request_by_tube_id(const Json& tube_id) override;
  std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id,
                                                        const std::optional<Json>& record_data) override;

 private:
  RetryContext context_;
};

}  // namespace ov
