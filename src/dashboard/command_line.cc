#include "dashboard/command_line.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "constants/constants.h"
#include "constants/settings.h"
#include "dashboard/collection/center_mapping.h"
#include "dashboard/entry_point.h"
#include "dashboard/report/run_report.h"

namespace ov {
namespace {

constexpr const char* ON_CRITICAL_PREFIX = "--on-critical=";

const std::vector<std::string> KNOWN_FLAGS = {"--check-only", "--excel-only", "--debug",   "--no-input",
                                              "--on-critical=stop", "--help", "-h", "--version"};

bool is_mode_flag(const std::string& arg) {
  return arg == "--check-only" || arg == "--excel-only" || arg == "--debug";
}

// Removes every `flag`; true when there was one.
bool take_flag(std::vector<std::string>& args, const std::string& flag) {
  auto end = std::remove(args.begin() + 1, args.end(), flag);
  bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

// Where the two file names of the compare mode stand: right after
// "--check-only", both present and neither a flag. A name anywhere else is
// no file name of the mode.
std::optional<std::size_t> compare_file_names_at(const std::vector<std::string>& args) {
  auto flag = std::find(args.begin() + 1, args.end(), "--check-only");
  if (flag == args.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(flag - args.begin()) + 1;
  if (at + 1 >= args.size() || args[at].starts_with("-") || args[at + 1].starts_with("-")) return std::nullopt;
  return at;
}

// What the modes read: the program name, then "--check-only" with its file
// names where the compare mode looks for them (positions 2 and 3), then the
// other mode flags. Arguments no mode reads go to `unknown`.
void sort_arguments(const std::vector<std::string>& argv, CommandLine& line) {
  const auto files_at = compare_file_names_at(argv);
  line.args = {argv[0]};
  if (files_at) line.args.insert(line.args.end(), {"--check-only", argv[*files_at], argv[*files_at + 1]});
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const bool file_name = files_at && (i == *files_at || i == *files_at + 1);
    if (file_name || (files_at && i == *files_at - 1)) continue;
    if (is_mode_flag(argv[i])) line.args.push_back(argv[i]);
    else line.unknown.push_back(argv[i]);
  }
}

}  // namespace

CommandLine parse_command_line(std::vector<std::string> argv, const std::optional<std::string>& no_input_variable) {
  CommandLine line;
  if (argv.empty()) argv.push_back("ov_dashboard");
  line.debug = consume_debug_flag(argv);
  line.help = take_flag(argv, "--help") | take_flag(argv, "-h");
  line.version = take_flag(argv, "--version");
  line.no_input = take_flag(argv, "--no-input") || no_input_variable == "1";
  for (auto it = argv.begin() + 1; it != argv.end();) {
    // "--on-critical write" is read as "--on-critical=write".
    if (*it == "--on-critical" && it + 1 != argv.end() && !(it + 1)->starts_with("-")) {
      *it += "=" + *(it + 1);
      argv.erase(it + 1);
    }
    if (it->rfind(ON_CRITICAL_PREFIX, 0) != 0 && *it != "--on-critical") {
      ++it;
      continue;
    }
    line.on_critical_given = true;
    std::string value = it->size() > std::string(ON_CRITICAL_PREFIX).size()
                            ? it->substr(std::string(ON_CRITICAL_PREFIX).size())
                            : std::string();
    if (value == "write" || value == "stop") {
      line.write_on_critical = value == "write";
    } else {
      line.bad_on_critical = value;
    }
    it = argv.erase(it);
  }
  line.both_modes = std::find(argv.begin() + 1, argv.end(), "--check-only") != argv.end() &&
                    std::find(argv.begin() + 1, argv.end(), "--excel-only") != argv.end();
  sort_arguments(argv, line);
  return line;
}

std::string unknown_argument_warning(const std::string& argument) {
  std::string warning = fmt::format("⚠ Unknown argument ignored: {}", argument);
  if (auto meant = nearest_name(argument, KNOWN_FLAGS)) warning += fmt::format(" (did you mean {}?)", *meant);
  return warning;
}

std::string usage_text(const std::string& config_folder, const std::string& working_folder) {
  std::string text = fmt::format(
      "Usage: ov_dashboard [--check-only [CURRENT OLD] | --excel-only] [--debug] [--no-input] "
      "[--on-critical=stop|write]\n"
      "\n"
      "Modes:\n"
      "  (no mode flag)          collection run: login, every centre's patients, quality checks,\n"
      "                          {inclusions} and {organizations}, then the workbooks\n"
      "  --check-only            quality checks of the data files on disk against {old}\n"
      "  --check-only CURRENT OLD  compares two inclusions files (no coherence check)\n"
      "  --excel-only            makes the workbooks again from the data files on disk\n"
      "\n"
      "Flags:\n"
      "  --debug                 lists every change the non-regression check counts\n"
      "  --no-input              unattended run (also OV_NO_INPUT=1): every prompt takes its default,\n"
      "                          the login comes from the settings, a failing service stops the run,\n"
      "                          no closing prompt; a summary is printed and written to {summary}\n"
      "  --on-critical=stop|write  unattended (also --on-critical write): write the data files despite\n"
      "                          critical quality issues\n"
      "                          (write) or not (stop, the default)\n"
      "  -h, --help              this help\n"
      "  --version               the program's version\n"
      "\n"
      "Settings: each environment variable overrides its key in {settings_file}\n"
      "(working directory first, then the installed data folder):\n",
      fmt::arg("inclusions", INCLUSIONS_FILE_NAME), fmt::arg("organizations", ORGANIZATIONS_FILE_NAME),
      fmt::arg("old", "orvanel_inclusions_old.json"), fmt::arg("summary", RUN_SUMMARY_FILE_NAME),
      fmt::arg("settings_file", SETTINGS_FILE_NAME));
  for (const auto& name : SETTING_NAMES) text += fmt::format("  {:<24}{}\n", name.variable, name.key);
  text += fmt::format(
      "\n"
      "Files:\n"
      "  read     {config}/{workbook} and the export templates beside it,\n"
      "           {mapping} and {settings_file} of the working directory\n"
      "  written  in the working directory {cwd}: the data files and their _old backups,\n"
      "           the workbooks, {log} and, unattended, {summary}\n"
      "\n"
      "Exit status: 0 done; 1 an error stopped the run; 2 critical quality issues, writing declined,\n"
      "or the data were written with known gaps; 3 a workbook failed, or the data files could not be\n"
      "loaded for the export; 130 interrupted; 143 and 129 stopped by SIGTERM and SIGHUP.\n",
      fmt::arg("config", config_folder), fmt::arg("workbook", DASHBOARD_CONFIG_FILE_NAME),
      fmt::arg("mapping", ORG_CENTER_MAPPING_FILE_NAME), fmt::arg("settings_file", SETTINGS_FILE_NAME),
      fmt::arg("cwd", working_folder), fmt::arg("log", LOG_FILE_NAME), fmt::arg("summary", RUN_SUMMARY_FILE_NAME));
  return text;
}

}  // namespace ov
