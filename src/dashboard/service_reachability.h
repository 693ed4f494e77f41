// The study's three services tried before the run: a wrong address or port,
// a service that is down or a certificate that the bundle does not trust is
// found before the first prompt, each on one line naming the setting, rather
// than as a failed login or as a retry question deep in the collection.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "constants/settings.h"
#include "platform/run_context.h"

namespace ov {

// How long, in seconds, the connection to each service may take.
inline constexpr double SERVICE_CHECK_TIMEOUT = 5;

// Why the service at `address` cannot be reached; nothing when it can.
using ConnectionCheck = std::function<std::optional<std::string>(const std::string& address)>;

// A TLS connection, the certificate verified against `ca_bundle` (empty: the
// system's authorities), within SERVICE_CHECK_TIMEOUT; nothing is sent.
ConnectionCheck tls_connection_check(std::string ca_bundle, std::stop_token stop = {});

// One line per service that `check` cannot reach, in the order IAM_URL,
// RC_URL, GDD_URL; the three are tried at once.
std::vector<std::string> unreachable_services(const LoadedSettings& loaded, const ConnectionCheck& check);

// Reports each unreachable service on `run`'s console (bold red after "✗ ",
// logged at ERROR) and raises SetupError when there is any; raises
// Interrupted instead once the run's stop is requested (the checks it cut
// short are no finding).
void check_services_reachable(const RunContext& run, const LoadedSettings& loaded, const ConnectionCheck& check);

}  // namespace ov
