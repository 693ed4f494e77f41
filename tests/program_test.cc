// The program's ways out: every mode and flag combination ends at the closing
// prompt, errors reach the top-level guard, and the log holds only the last
// run's lines.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"

namespace {

using ov::test::run_program;

// The guard's line for a working folder without its configuration; the
// path is made absolute so that the operator sees where it was looked for.
std::string no_config_line(const std::filesystem::path& dir) {
  return "Le script s'est arrêté à cause d'une erreur : Error: Configuration file not found at: " +
         (dir / "config/Orvanel_Dashboard_Config.xlsx").string();
}

// Each case runs in an empty folder, so every one is expected to exit with 1. The cases are told
// apart by whether the guard's missing-configuration line appears and whether debug mode is
// announced.
TEST(E2eProgram, EveryFlagCombinationEndsAtTheClosingPrompt) {
  struct Case { std::vector<std::string> flags; int exit_code; bool guard_message; };
  const Case cases[] = {
      {{"--check-only"}, 1, true},
      {{"--debug", "--check-only"}, 1, true},
      // Two modes are refused before either runs (a line of its own, below).
      {{"--check-only", "--excel-only"}, 1, false},
      {{"--excel-only"}, 1, true},
      {{"--excel-only", "--debug"}, 1, true},
      // Without settings or configuration, the set-up check stops the
      // collection run before its login prompt.
      {{}, 1, true},
  };
  for (const auto& c : cases) {
    auto dir = ov::test::fresh_folder("flags");
    std::vector<std::string> args = {OV_PROGRAM};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Empty input closes standard input at once, so the closing prompt has to be printed and
    // passed without anyone pressing Enter.
    auto result = run_program(args, dir, "");
    std::string label = ::testing::PrintToString(c.flags);
    EXPECT_EQ(result.exit_code, c.exit_code) << label << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find("\n\nPress Enter to exit..."), std::string::npos) << label << "\n" << result.out;
    // Output to a pipe without --no-input: no run summary.
    EXPECT_EQ(result.out.find("Run summary"), std::string::npos) << label;
    // Comparing presence with the expected flag checks both directions: the line must appear where
    // guard_message is true and must be absent for the two-mode case, which is refused before it
    // looks for the configuration.
    EXPECT_EQ(result.out.find(no_config_line(dir)) != std::string::npos, c.guard_message) << label << "\n" << result.out;
    bool debug = std::find(c.flags.begin(), c.flags.end(), "--debug") != c.flags.end();
    EXPECT_EQ(result.out.find("DEBUG MODE enabled - detailed changes will be displayed") != std::string::npos, debug)
        << label << "\n" << result.out;
  }
}

TEST(E2eProgram, LogHoldsOnlyTheSecondRunAndMalformedSettingsAreAClearError) {
  auto dir = ov::test::fresh_folder("two_runs");
  // The temporary stream is flushed and closed at the end of this statement, so the program finds
  // the whole broken text.
  std::ofstream(dir / "ov_dashboard_settings.json") << "{ broken";
  auto first = run_program({OV_PROGRAM, "--check-only"}, dir, "\n");
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_NE(first.out.find("Malformed settings file"), std::string::npos) << first.out;
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find("Malformed settings file"), std::string::npos);

  // Without the settings file the second run in the same folder fails for another reason, the
  // missing configuration. A "Malformed settings file" entry found in the log afterwards could
  // then only come from the first run.
  std::filesystem::remove(dir / "ov_dashboard_settings.json");
  auto second = run_program({OV_PROGRAM, "--check-only"}, dir, "\n");
  EXPECT_EQ(second.exit_code, 1);
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_EQ(log.find("Malformed settings file"), std::string::npos) << log;
  EXPECT_NE(log.find(" - CRITICAL - Le script principal s'est terminé prématurément à cause d'une exception: "
                     "Error: Configuration file not found at: " +
                     (dir / "config/Orvanel_Dashboard_Config.xlsx").string()),
            std::string::npos)
      << log;
}

// The help flag is given together with --check-only, which exits with 1 in a folder without
// configuration. Status 0 therefore shows that help is answered before the mode starts.
TEST(E2eProgram, HelpAndVersionAnswerAtOnceWithoutTheClosingPrompt) {
  auto dir = ov::test::fresh_folder("help");
  for (const char* flag : {"--help", "-h"}) {
    auto result = run_program({OV_PROGRAM, "--check-only", flag}, dir, "");
    EXPECT_EQ(result.exit_code, 0) << flag;
    // rfind with position 0 can match only at the very start, so this checks that nothing is
    // printed before the usage text.
    EXPECT_EQ(result.out.rfind("Usage: ov_dashboard", 0), 0u) << result.out;
    for (const std::string& part :
         std::vector<std::string>{"--excel-only", "--no-input", "OV_RC_URL", (dir / "config").string(), "Exit status"})
      EXPECT_NE(result.out.find(part), std::string::npos) << part;
    EXPECT_EQ(result.out.find("Press Enter to exit..."), std::string::npos);
  }
  auto version = run_program({OV_PROGRAM, "--version"}, dir, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("ov_dashboard ", 0), 0u) << version.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "dashboard.log")) << "help and version leave the log alone";
}

// Counts the entries at warning level or above by the separators around the level name; two
// warnings and one error give 3. The result is compared with the count the program writes in its
// run summary.
int warning_entries(const std::string& log) {
  int count = 0;
  for (const char* level : {" - WARNING - ", " - ERROR - ", " - CRITICAL - "})
    for (auto at = log.find(level); at != std::string::npos; at = log.find(level, at + 1)) ++count;
  return count;
}

// A folder with the delivered configuration and no data files.
std::filesystem::path configured_folder(const std::string& name) {
  auto dir = ov::test::fresh_folder(name);
  std::filesystem::create_directory_symlink(std::filesystem::path(OV_SOURCE_DIR) / "config", dir / "config");
  return dir;
}

// The settings hold one valid address and several mistakes. RC_URLL is only warned about, but it
// leaves RC_URL unset; with the GDD_URL that lacks a scheme and the CA_BUNDLE that does not exist,
// that makes the 3 problems of the final line. The two ⚠ lines are not part of that count.
TEST(E2eProgram, SetUpMistakesStopTheRunBeforeTheLoginPrompt) {
  auto dir = configured_folder("setup_mistakes");
  std::ofstream(dir / "ov_dashboard_settings.json")
      << R"({"IAM_URL": "https://iam.example", "RC_URLL": "https://rc.example", "GDD_URL": "gdd.example",
            "RC_APP_ID": "app", "RC_ORVANEL_PROTOCOL_ID": "p", "CA_BUNDLE": "/nonexistent/ca.pem"})";
  const std::string file = (dir / "ov_dashboard_settings.json").string();
  // The misspelt flag is ignored, so this is a collection run, the mode that needs the service
  // settings.
  auto result = run_program({OV_PROGRAM, "--chek-only"}, dir, "\n\n\n");
  EXPECT_EQ(result.exit_code, 1) << result.out;
  for (const std::string& line : std::vector<std::string>{
           "⚠ Unknown argument ignored: --chek-only (did you mean --check-only?)",
        "⚠ Unknown key \"RC_URLL\" in " + file + " is ignored (did you mean \"RC_URL\"?)",
        "✗ Setting RC_URL is not set; looked for: environment variable OV_RC_URL, key \"RC_URL\" in " + file,
        "✗ Setting GDD_URL \"gdd.example\" is not a service address like https://host or https://host:port (from " +
            file + ")",
        "✗ Setting CA_BUNDLE \"/nonexistent/ca.pem\" is not a readable file of trusted authorities (from " + file +
            ")",
        "Le script s'est arrêté à cause d'une erreur : 3 set-up problem(s) in the deployment settings, listed above"})
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line << "\n" << result.out;
  EXPECT_EQ(result.out.find("login :"), std::string::npos) << "no login prompt: " << result.out;
  EXPECT_NE(result.out.find("\n\nPress Enter to exit..."), std::string::npos) << result.out;

  // The same folder is fine for a mode that does not talk to the services.
  auto check_only = run_program({OV_PROGRAM, "--check-only"}, dir, "\n");
  // Only the absence of setting errors and the mode's banner are checked here, not the exit
  // status, because the folder has no data files for the checks to load.
  EXPECT_EQ(check_only.out.find("✗ Setting"), std::string::npos) << check_only.out;
  EXPECT_NE(check_only.out.find("═══ CHECK ONLY MODE ═══"), std::string::npos) << check_only.out;
}

// Unattended running is requested by flag in two cases and by OV_NO_INPUT=1 in the other. With the
// same missing data, --check-only is expected to end with 2, and with 1 once --on-critical=never
// is added.
TEST(E2eProgram, UnattendedModesWithoutDataEndWithTheirStatusAndASummaryFile) {
  struct Case { std::vector<std::string> args; std::map<std::string, std::string> env; int status; const char* mode; };
  const Case cases[] = {
      // No data files: the checks cannot load the inclusions, a critical verdict.
      {{"--check-only", "--no-input"}, {}, 2, "check-only"},
      // No data files: the export cannot load them.
      {{"--excel-only"}, {{"OV_NO_INPUT", "1"}}, 3, "excel-only"},
      {{"--no-input", "--on-critical=never", "--check-only"}, {}, 1, "check-only"},
  };
  for (const auto& c : cases) {
    auto dir = configured_folder("unattended_modes");
    std::vector<std::string> args = {OV_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard input is empty here as well, but unlike in the attended runs the closing prompt
    // must not be printed at all, and the run summary must be.
    auto result = run_program(args, dir, "", c.env);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.exit_code, c.status) << label << "\n" << result.out;
    EXPECT_EQ(result.out.find("Press Enter to exit..."), std::string::npos) << label;
    EXPECT_NE(result.out.find("═══ Run summary ═══"), std::string::npos) << label << "\n" << result.out;
    auto summary = ov::read_json_file(dir / "ov_dashboard_run.json");
    EXPECT_EQ(summary["exit_status"], c.status) << label;
    EXPECT_EQ(summary["mode"], c.mode) << label;
    // The expected number is counted from the log itself instead of being fixed here, so a new
    // warning in the program does not break the test. This relies on the folder being fresh for
    // each case, which leaves only this run's entries in the log.
    EXPECT_EQ(summary["log_warnings"], warning_entries(ov::read_text_file(dir / "dashboard.log"))) << label;
  }
}

}  // namespace
