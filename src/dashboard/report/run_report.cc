#include "dashboard/report/run_report.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/ascii.h"

namespace ov {
namespace {

// Patterns longer than this are cut: a summary line, not the whole message.
constexpr std::size_t MAX_PATTERN_LENGTH = 120;

// "2026-12-15 08:30:01,123 - WARNING - message": the level follows the
// 23-character time stamp. Gives the level and the message, or nothing for
// a line that is no entry at WARNING or above (an INFO entry, a trace line).
std::optional<std::pair<std::string, std::string>> warning_entry(const std::string& line) {
  constexpr std::size_t kLevelAt = 23;
  if (line.size() < kLevelAt || line.compare(kLevelAt, 3, " - ") != 0) return std::nullopt;
  for (const char* level : {"WARNING", "ERROR", "CRITICAL"}) {
    const std::string marker = fmt::format(" - {} - ", level);
    if (line.compare(kLevelAt, marker.size(), marker) == 0) return std::pair{std::string(level), line.substr(kLevelAt + marker.size())};
  }
  return std::nullopt;
}

Json data_gaps_json(const DataGapCounts& gaps) {
  Json ignored = Json::object();
  for (const auto& [func_name, count] : gaps.ignored) ignored[func_name] = count;
  return Json{{"laboratory_failed", gaps.laboratory_failed}, {"ignored", std::move(ignored)}};
}

template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    visit(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

bool is_word_character(char c) {
  return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.' || (static_cast<unsigned char>(c) & 0x80);
}

// A quote opens a quoted value only where a word cannot go on ("l'erreur"
// holds no quoted value), and closes it where no word follows.
bool opens_quote(const std::string& text, std::size_t at) {
  return at == 0 || !is_ascii_alnum(text[at - 1]);
}

std::optional<std::size_t> closing_quote(const std::string& text, std::size_t open) {
  for (std::size_t at = text.find(text[open], open + 1); at != std::string::npos; at = text.find(text[open], at + 1)) {
    if (at + 1 == text.size() || !is_ascii_alnum(text[at + 1])) return at;
  }
  return std::nullopt;
}

bool is_number_character(char c) { return is_ascii_digit(c) || c == '.' || c == '-' || c == ','; }

// A word with a digit is a number ("#") when it holds nothing but digits,
// points and signs, a number with its unit ("#s") when letters only follow
// them, and an identifier ("<id>") otherwise.
std::string masked_word(const std::string& word) {
  if (std::none_of(word.begin(), word.end(), is_ascii_digit)) return word;
  const auto unit = std::find_if_not(word.begin(), word.end(), is_number_character);
  const bool number_first = std::any_of(word.begin(), unit, is_ascii_digit);
  if (number_first && std::all_of(unit, word.end(), is_ascii_letter))
    return "#" + std::string(unit, word.end());
  return "<id>";
}

std::string cut_pattern(std::string pattern) {
  if (pattern.size() <= MAX_PATTERN_LENGTH) return pattern;
  std::size_t cut = MAX_PATTERN_LENGTH;
  while (cut > 0 && (static_cast<unsigned char>(pattern[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
  return pattern.substr(0, cut) + "...";
}

void add_list(std::vector<std::string>& lines, const std::string& label, const std::vector<std::string>& items) {
  if (items.empty()) {
    lines.push_back(fmt::format("{:<16}: none", label));
    return;
  }
  lines.push_back(fmt::format("{:<16}: {}", label, items[0]));
  for (std::size_t i = 1; i < items.size(); ++i) lines.push_back(fmt::format("{:<18}{}", "", items[i]));
}

}  // namespace

void RunReport::add_file_written(const std::filesystem::path& path) {
  files_written.push_back(std::filesystem::absolute(path).lexically_normal().string());
}

int RunReport::workbooks_with_targets_not_filled() const {
  std::vector<std::string> workbooks;
  for (const auto& target : targets_not_filled) {
    if (std::find(workbooks.begin(), workbooks.end(), target.workbook) == workbooks.end()) workbooks.push_back(target.workbook);
  }
  return static_cast<int>(workbooks.size());
}

int RunReport::exit_status() const {
  // Whatever the run had found by then, it did not finish: a scheduler must
  // not take its verdict for the day's.
  if (interrupted) return signal_exit_status(stop_signal == 0 ? SIGINT : stop_signal);
  if (error) return exit_code(ExitStatus::Error);
  if (declined || checks == Checks::Critical || data_gaps.any() || non_regression_skip_is_fault)
    return exit_code(ExitStatus::Critical);
  if (export_result == Export::Failed || !workbooks_failed.empty() || !targets_not_filled.empty())
    return exit_code(ExitStatus::OutputFailed);
  return exit_code(ExitStatus::Done);
}

std::string RunReport::verdict() const {
  switch (checks) {
    case Checks::Passed: {
      // The checks count patients and compare values: a patient written
      // without its laboratory data passes them, so the verdict says so, as
      // it says what was not compared.
      std::string text = "passed";
      if (!non_regression_skipped.empty()) text += ", non-regression skipped";
      if (data_gaps.any()) text += ", data incomplete";
      return text;
    }
    case Checks::Critical: return "critical issues";
    case Checks::NotRun: break;
  }
  return "not run";
}

std::string RunReport::ended_by() const {
  if (interrupted) return stop_signal_name(stop_signal);
  if (error) return "error";
  return "finished";
}

std::string stop_signal_name(int signal) {
  switch (signal) {
    case 0:
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: break;
  }
  return fmt::format("signal {}", signal);
}

std::string utc_timestamp_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

PhaseTimer::PhaseTimer(RunReport& report, std::string name)
    : report_(report), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}

PhaseTimer::~PhaseTimer() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  report_.phases.push_back({std::move(name_), seconds});
}

int count_warning_lines(const std::string& log_text) { return digest_log(log_text).warning_lines; }

// "(Field: Analyses)": a labelled value in parentheses tells which one of
// many, like an identifier. Gives the end of the group, or nothing.
std::optional<std::size_t> labelled_value_end(const std::string& message, std::size_t open, std::size_t& label_end) {
  const std::size_t close = message.find(')', open);
  const std::size_t colon = message.find(": ", open);
  if (close == std::string::npos || colon == std::string::npos || colon > close || colon == open + 1) return std::nullopt;
  for (std::size_t at = open + 1; at < colon; ++at)
    if (!is_ascii_letter(message[at]) && message[at] != '_' && message[at] != ' ') return std::nullopt;
  label_end = colon;
  return close;
}

std::string message_pattern(const std::string& message) {
  std::string pattern;
  for (std::size_t at = 0; at < message.size();) {
    const char c = message[at];
    std::size_t label_end = 0;
    if (c == '(') {
      if (auto close = labelled_value_end(message, at, label_end)) {
        pattern += message.substr(at, label_end - at) + ": ...)";
        at = *close + 1;
        continue;
      }
    }
    if ((c == '\'' || c == '"') && opens_quote(message, at)) {
      if (auto close = closing_quote(message, at)) {
        pattern += fmt::format("{0}...{0}", c);
        at = *close + 1;
        continue;
      }
    }
    if (!is_word_character(c)) {
      pattern += c;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < message.size() && is_word_character(message[end])) ++end;
    // A sentence's final point is no part of its last word.
    std::size_t word_end = end;
    while (word_end > at + 1 && message[word_end - 1] == '.') --word_end;
    pattern += masked_word(message.substr(at, word_end - at)) + message.substr(word_end, end - word_end);
    at = end;
  }
  return cut_pattern(pattern);
}

LogDigest digest_log(const std::string& log_text) {
  LogDigest digest;
  std::map<std::string, std::size_t> group_of;
  for_each_line(log_text, [&](const std::string& line) {
    auto entry = warning_entry(line);
    if (!entry) return;
    ++digest.warning_lines;
    std::string pattern = entry->first + " - " + message_pattern(entry->second);
    auto [it, added] = group_of.try_emplace(pattern, digest.groups.size());
    if (added) digest.groups.push_back({pattern, 0});
    ++digest.groups[it->second].count;
  });
  // Stable: equal counts keep the order in which they first appeared.
  std::stable_sort(digest.groups.begin(), digest.groups.end(),
                   [](const LogGroup& a, const LogGroup& b) { return a.count > b.count; });
  if (digest.groups.size() > MAX_LOG_GROUPS) digest.groups.resize(MAX_LOG_GROUPS);
  return digest;
}

std::vector<std::string> summary_lines(const RunReport& report, const LogDigest& log) {
  std::vector<std::string> lines;
  lines.push_back("═══ Run summary ═══");
  lines.push_back(fmt::format("{:<16}: {}", "Mode", report.mode));
  std::vector<std::string> phases;
  for (const auto& phase : report.phases) phases.push_back(fmt::format("{} {:.2f}s", phase.name, phase.seconds));
  lines.push_back(fmt::format("{:<16}: {}", "Phases", phases.empty() ? "none" : fmt::format("{}", fmt::join(phases, ", "))));
  if (report.centres) lines.push_back(fmt::format("{:<16}: {}", "Centres", *report.centres));
  if (report.patients) lines.push_back(fmt::format("{:<16}: {}", "Patients", *report.patients));
  std::string checks = report.verdict();
  if (report.declined) checks += " (stopped before writing)";
  lines.push_back(fmt::format("{:<16}: {}", "Quality checks", checks));
  if (!report.non_regression_skipped.empty())
    lines.push_back(fmt::format("{:<18}non-regression: skipped ({})", "", report.non_regression_skipped));
  add_list(lines, "Data gaps", data_gap_lines(report.data_gaps));
  add_list(lines, "Files written", report.files_written);
  add_list(lines, "Workbooks made", report.workbooks_created);
  add_list(lines, "Workbooks failed", report.workbooks_failed);
  std::vector<std::string> unfilled;
  if (!report.targets_not_filled.empty())
    unfilled.push_back(fmt::format("{} workbook(s) with targets not filled", report.workbooks_with_targets_not_filled()));
  for (const auto& target : report.targets_not_filled)
    unfilled.push_back(fmt::format("{}: target '{}' ({})", target.workbook, target.target, target.reason));
  add_list(lines, "Not filled", unfilled);
  if (report.export_result == RunReport::Export::Failed) lines.push_back(fmt::format("{:<16}: {}", "Export", "failed (see above)"));
  lines.push_back(fmt::format("{:<16}: {} WARNING+ line(s) in dashboard.log", "Log", log.warning_lines));
  for (const auto& group : log.groups) lines.push_back(fmt::format("{:<18}{:>5}  {}", "", group.count, group.pattern));
  lines.push_back(fmt::format("{:<16}: {}", "Ended by", report.ended_by()));
  lines.push_back(fmt::format("{:<16}: {}", "Exit status", report.exit_status()));
  return lines;
}

Json summary_json(const RunReport& report, const LogDigest& log) {
  Json phases = Json::array();
  for (const auto& phase : report.phases)
    phases.push_back(Json{{"name", phase.name}, {"seconds", std::round(phase.seconds * 1000) / 1000}});
  Json groups = Json::array();
  for (const auto& group : log.groups) groups.push_back(Json{{"pattern", group.pattern}, {"count", group.count}});
  Json summary = Json::object();
  summary["mode"] = report.mode;
  summary["status"] = "ended";
  summary["exit_status"] = report.exit_status();
  summary["ended_by"] = report.ended_by();
  summary["started_at"] = report.started_at.empty() ? Json(nullptr) : Json(report.started_at);
  summary["finished_at"] = utc_timestamp_now();
  summary["pid"] = report.pid;
  summary["phases"] = std::move(phases);
  summary["centres"] = report.centres ? Json(*report.centres) : Json(nullptr);
  summary["patients"] = report.patients ? Json(*report.patients) : Json(nullptr);
  summary["checks"] = report.verdict();
  // "checked", "skipped (why)", or null when no check ran.
  summary["non_regression"] = !report.non_regression_skipped.empty()
                                  ? Json(fmt::format("skipped ({})", report.non_regression_skipped))
                              : report.checks == RunReport::Checks::NotRun ? Json(nullptr)
                                                                           : Json("checked");
  summary["data_gaps"] = data_gaps_json(report.data_gaps);
  summary["declined"] = report.declined;
  summary["error"] = report.error;
  summary["files_written"] = report.files_written;
  Json unfilled = Json::array();
  for (const auto& target : report.targets_not_filled)
    unfilled.push_back(Json{{"workbook", target.workbook}, {"target", target.target}, {"reason", target.reason}});
  summary["workbooks"] = Json{{"created", report.workbooks_created},
                              {"failed", report.workbooks_failed},
                              {"with_targets_not_filled", report.workbooks_with_targets_not_filled()},
                              {"targets_not_filled", std::move(unfilled)}};
  summary["export_failed"] = report.export_result == RunReport::Export::Failed;
  summary["log_warnings"] = log.warning_lines;
  summary["log_groups"] = std::move(groups);
  return summary;
}

Json start_record_json(const RunReport& report) {
  Json record = Json::object();
  record["mode"] = report.mode;
  record["status"] = "in progress";
  record["started_at"] = report.started_at;
  record["pid"] = report.pid;
  return record;
}

}  // namespace ov
