#include "dashboard/service/service_environment.h"

namespace ov {

ServiceEnvironment::ServiceEnvironment(Settings settings, HttpClientFactory make_client, LoginRetry login_retry,
                                       RandomSource random)
    : settings_(std::move(settings)),
      login_retry_(login_retry),
      random_(random ? std::move(random) : make_random_source()),
      http_clients_(make_client ? std::move(make_client)
                                : [ca_bundle = settings_.CA_BUNDLE] { return make_http_client(ca_bundle); }) {}

double ServiceEnvironment::pause_before_next_attempt(double base_seconds, std::optional<double> retry_after) {
  return ov::pause_before_next_attempt(base_seconds, retry_after, random_());
}

}  // namespace ov
