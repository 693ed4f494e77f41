/*
 * Tries the three service addresses in parallel with a check passed in by the caller, turns each
 * failure into a line with the setting, its value and its origin, and raises SetupError if there
 * is any. tls_connection_check makes the check that opens real connections; any other passed in
 * must bear being called from several threads at once.
 */
#include "dashboard/service_reachability.h"

#include <array>
#include <future>

#include <fmt/format.h>

#include "dashboard/setup_check.h"
#include "platform/concurrency/interruption.h"
#include "platform/http/curl_transport.h"
#include "platform/log/log.h"

namespace ov {

ConnectionCheck tls_connection_check(std::string ca_bundle, std::stop_token stop) {
  return [ca_bundle = std::move(ca_bundle), stop = std::move(stop)](const std::string& address) {
    http::CurlOptions options;
    options.ca_bundle = ca_bundle;
    // A resumed session skips the certificate exchange, so a full handshake is needed to verify
    // the certificate.
    options.resume_tls_sessions = false;
    return http::connection_failure(address, options, SERVICE_CHECK_TIMEOUT, stop);
  };
}

std::vector<std::string> unreachable_services(const LoadedSettings& loaded, const ConnectionCheck& check) {
  const Settings& s = loaded.values;
  const std::array<std::pair<const char*, const std::string*>, 3> services = {
      {{"IAM_URL", &s.IAM_URL}, {"RC_URL", &s.RC_URL}, {"GDD_URL", &s.GDD_URL}}};
  // At once: three services down cost one time-out, not three.
  std::vector<std::future<std::optional<std::string>>> tries;
  // The address is copied, but `check` is shared by reference: futures from std::async wait for
  // their task when destroyed, so no task outlives this call.
  for (const auto& [key, address] : services)
    tries.push_back(std::async(std::launch::async, [&check, address = *address] { return check(address); }));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < services.size(); ++i) {
    auto failure = tries[i].get();
    if (!failure) continue;
    const auto& [key, address] = services[i];
    lines.push_back(fmt::format("Setting {} \"{}\" cannot be reached: {} (from {})", key, *address, *failure,
                                loaded.origin(key)));
  }
  return lines;
}

void check_services_reachable(const RunContext& run, const LoadedSettings& loaded, const ConnectionCheck& check) {
  auto lines = unreachable_services(loaded, check);
  throw_if_interrupted(run.stop());
  for (const auto& line : lines) {
    log::error(line);
    run.console().print("✗ " + line, console::Style::Critical);
  }
  if (!lines.empty())
    throw SetupError(fmt::format("{} of the study's services cannot be reached, listed above", lines.size()));
}

}  // namespace ov
