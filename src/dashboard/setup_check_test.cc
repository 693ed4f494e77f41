#include "dashboard/setup_check.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dashboard/mapping/mapping_config.h"
#include "platform/console/recording_console.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/log_capture.h"

namespace {

namespace fs = std::filesystem;

// A folder with a settings file and, unless told otherwise, a readable CA
// bundle and a configuration workbook (its content is not read here).
struct SetupFolder {
  ov::test::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  SetupFolder() {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "ca.pem") << "-----BEGIN CERTIFICATE-----\n";
    std::ofstream(dir / "config" / "Orvanel_Dashboard_Config.xlsx") << "x";
  }

  ov::LoadedSettings settings(const std::string& file_content,
                              std::map<std::string, std::string> env = {}) const {
    std::ofstream(dir / ov::SETTINGS_FILE_NAME) << file_content;
    return ov::read_settings_with_origin({dir}, [env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  }
  std::string file() const { return (dir / ov::SETTINGS_FILE_NAME).string(); }
};

std::string complete_settings(const std::string& ca, const std::string& extra = "") {
  return R"({"IAM_URL": "https://127.0.0.1:8443", "RC_URL": "https://rc.example.org", "GDD_URL": "https://gdd:9)" +
         std::string(R"(", "RC_APP_ID": "app", "RC_ORVANEL_PROTOCOL_ID": "p", "DEFAULT_USER_NAME": "u",)") +
         R"( "DEFAULT_PASSWORD": "pw", "CA_BUNDLE": ")" + ca + "\"" + extra + "}";
}

TEST(SetupCheck, EachMistakeIsOneLineNamingTheSettingAndWhereItWasLookedFor) {
  SetupFolder folder;
  const std::string ca = (folder.dir / "ca.pem").string();
  const std::string file = folder.file();
  const ov::SetupNeeds collection{true, false};
  struct Case {
    const char* label;
    std::string content;
    std::map<std::string, std::string> env;
    ov::SetupNeeds needs;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"complete", complete_settings(ca), {}, collection, {}, {}},
      {"no settings at all for a check-only run", "{}", {}, {false, false}, {}, {}},
      {"missing address",
       R"({"IAM_URL": "https://iam", "GDD_URL": "https://gdd", "RC_APP_ID": "a", "RC_ORVANEL_PROTOCOL_ID": "p"})",
       {}, collection,
       {"Setting RC_URL is not set; looked for: environment variable OV_RC_URL, key \"RC_URL\" in " + file}, {}},
      {"malformed address from the environment", complete_settings(ca), {{"OV_GDD_URL", "gdd.example.org"}},
       collection,
       {"Setting GDD_URL \"gdd.example.org\" is not a service address like https://host or https://host:port "
        "(from environment variable OV_GDD_URL)"},
       {}},
      {"plain http, a port that is no number, blanks",
       complete_settings(ca),
       {{"OV_IAM_URL", "http://iam"}, {"OV_RC_URL", "https://rc:port"}, {"OV_GDD_URL", "https://gdd host"}},
       collection,
       {"Setting IAM_URL \"http://iam\" is not a service address like https://host or https://host:port "
        "(from environment variable OV_IAM_URL)",
        "Setting RC_URL \"https://rc:port\" is not a service address like https://host or https://host:port "
        "(from environment variable OV_RC_URL)",
        "Setting GDD_URL \"https://gdd host\" is not a service address like https://host or https://host:port "
        "(from environment variable OV_GDD_URL)"},
       {}},
      {"unreadable CA bundle", complete_settings((folder.dir / "nowhere.pem").string()), {}, collection,
       {"Setting CA_BUNDLE \"" + (folder.dir / "nowhere.pem").string() +
        "\" is not a readable file of trusted authorities (from " + file + ")"},
       {}},
      {"CA bundle is a folder", complete_settings(folder.dir.string()), {}, collection,
       {"Setting CA_BUNDLE \"" + folder.dir.string() + "\" is not a readable file of trusted authorities (from " +
        file + ")"},
       {}},
      {"misspelt key", complete_settings(ca, R"(, "RC_URLL": "x", "TIMEOUT": 3)"), {}, collection, {},
       {"Unknown key \"RC_URLL\" in " + file + " is ignored (did you mean \"RC_URL\"?)",
        "Unknown key \"TIMEOUT\" in " + file + " is ignored"}},
      {"a path after the port, and a lone slash that is fine", complete_settings(ca),
       {{"OV_RC_URL", "https://rc.example.org:8443/api"}, {"OV_GDD_URL", "https://gdd:9/"}}, collection,
       {"Setting RC_URL \"https://rc.example.org:8443/api\" has a path (\"/api\"): give the service's base address "
        "only, like https://host or https://host:port (from environment variable OV_RC_URL)"},
       {}},
      {"an empty variable leaves the file's value", complete_settings(ca), {{"OV_CA_BUNDLE", ""}, {"OV_RC_URL", ""}},
       collection, {},
       {"Environment variable OV_RC_URL is set but empty: it is ignored",
        "Environment variable OV_CA_BUNDLE is set but empty: it is ignored"}},
      {"unattended without a password", complete_settings(ca, R"(, "DEFAULT_PASSWORD": null)"), {},
       {true, true},
       {"Setting DEFAULT_PASSWORD is not set; looked for: environment variable OV_DEFAULT_PASSWORD, key "
        "\"DEFAULT_PASSWORD\" in " + file},
       {}},
  };
  for (const auto& c : cases) {
    auto loaded = folder.settings(c.content, c.env);
    auto findings = ov::check_settings(loaded, c.needs);
    if (c.env.count("OV_CA_BUNDLE")) {
      EXPECT_EQ(loaded.values.CA_BUNDLE, ca) << c.label;
    }
    EXPECT_EQ(findings.problems, c.problems) << c.label;
    EXPECT_EQ(findings.warnings, c.warnings) << c.label;
  }
}

TEST(SetupCheck, MissingConfigurationIsReportedLikeTheLoadersWithAnAbsolutePath) {
  SetupFolder folder;
  ov::test::LogCapture log_capture;
  ov::console::RecordingConsole console;
  const ov::RunContext run(console, folder.dir);
  auto loaded = folder.settings(R"({"RC_URLL": "x"})");
  const auto missing = folder.dir / "no_config";
  const std::string message =
      "Error: Configuration file not found at: " + (missing / "Orvanel_Dashboard_Config.xlsx").string();
  try {
    ov::check_setup(run, loaded, {false, false}, missing);
    ADD_FAILURE() << "a missing configuration workbook must stop the run";
  } catch (const ov::ConfigurationError& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_NO_THROW(ov::check_setup(run, loaded, {false, false}, folder.dir / "config"));
  EXPECT_EQ(ov::missing_configuration(fs::path("relative") / "config").value_or(""),
            "Error: Configuration file not found at: " +
                (fs::current_path() / "relative/config/Orvanel_Dashboard_Config.xlsx").string());

  auto lines = console.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, message);
  EXPECT_EQ(lines[1].style, ov::console::Style::Critical);
  EXPECT_EQ(lines[0].style, ov::console::Style::Warning);
  std::string log = log_capture.file_text();
  EXPECT_NE(log.find(" - CRITICAL - " + message + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - WARNING - Unknown key \"RC_URLL\""), std::string::npos) << log;
}

TEST(SetupCheck, SettingsProblemsAreAllShownThenStopTheRun) {
  SetupFolder folder;
  ov::console::RecordingConsole console;
  auto loaded = folder.settings("{}");
  EXPECT_THROW(ov::check_setup(ov::RunContext(console, folder.dir), loaded, {true, false}, folder.dir / "config"),
               ov::SetupError);
  EXPECT_EQ(console.lines().size(), 5u);  // three addresses, the application and the protocol
  for (const auto& line : console.lines()) EXPECT_EQ(line.style, ov::console::Style::Critical) << line.text;
}

}  // namespace
