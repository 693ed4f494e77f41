// The program's ways out: every mode and flag combination ends at the closing
// prompt, errors reach the top-level guard, and the log holds only the last
// run's lines.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"

namespace {

using ov::e2e::run_program;

const std::string kNoConfig =
    "Le script s'est arrêté à cause d'une erreur : Error: Configuration file not found at: "
    "config/Orvanel_Dashboard_Config.xlsx";

TEST(E2eProgram, EveryFlagCombinationEndsAtTheClosingPrompt) {
  struct Case { std::vector<std::string> flags; int exit_code; bool guard_message; };
  const Case cases[] = {
      {{"--check-only"}, 1, true},
      {{"--debug", "--check-only"}, 1, true},
      {{"--check-only", "--excel-only"}, 1, true},
      {{"--excel-only"}, 1, true},
      {{"--excel-only", "--debug"}, 1, true},
      {{}, 0, false},  // the login prompt gets no answer: the run ends quietly
  };
  for (const auto& c : cases) {
    auto dir = ov::e2e::fresh_folder("flags");
    std::vector<std::string> args = {OV_PROGRAM};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto result = run_program(args, dir, "");
    std::string label = ::testing::PrintToString(c.flags);
    EXPECT_EQ(result.exit_code, c.exit_code) << label << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find("\n\nPress Enter to exit..."), std::string::npos) << label << "\n" << result.out;
    EXPECT_EQ(result.out.find(kNoConfig) != std::string::npos, c.guard_message) << label << "\n" << result.out;
    bool debug = std::find(c.flags.begin(), c.flags.end(), "--debug") != c.flags.end();
    EXPECT_EQ(result.out.find("DEBUG MODE enabled - detailed changes will be displayed") != std::string::npos, debug)
        << label << "\n" << result.out;
  }
}

TEST(E2eProgram, LogHoldsOnlyTheSecondRunAndMalformedSettingsAreAClearError) {
  auto dir = ov::e2e::fresh_folder("two_runs");
  std::ofstream(dir / "ov_dashboard_settings.json") << "{ broken";
  auto first = run_program({OV_PROGRAM, "--check-only"}, dir, "\n");
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_NE(first.out.find("Malformed settings file"), std::string::npos) << first.out;
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find("Malformed settings file"), std::string::npos);

  std::filesystem::remove(dir / "ov_dashboard_settings.json");
  auto second = run_program({OV_PROGRAM, "--check-only"}, dir, "\n");
  EXPECT_EQ(second.exit_code, 1);
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_EQ(log.find("Malformed settings file"), std::string::npos) << log;
  EXPECT_NE(log.find(" - CRITICAL - Le script principal s'est terminé prématurément à cause d'une exception: "
                     "Error: Configuration file not found at: config/Orvanel_Dashboard_Config.xlsx"),
            std::string::npos)
      << log;
}

}  // namespace
