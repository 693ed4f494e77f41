#include "constants/settings.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct SettingsFolder {
  fs::path dir;
  explicit SettingsFolder(const std::string& name, const std::string& content) {
    dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!content.empty()) std::ofstream(dir / ov::SETTINGS_FILE_NAME) << content;
  }
  ~SettingsFolder() { fs::remove_all(dir); }
};

ov::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, EnvironmentOverridesTheFileWhichOverridesNothing) {
  SettingsFolder first("ov_settings_a", R"({"IAM_URL": "https://iam.file", "RC_URL": "https://rc.file",
      "RC_ORVANEL_EXCLUDED_CENTERS": ["c1", "c2"], "DEFAULT_USER_NAME": "file-user"})");
  SettingsFolder second("ov_settings_b", R"({"GDD_URL": "https://gdd.second"})");
  auto s = ov::read_settings({first.dir, second.dir},
                             env_of({{"OV_RC_URL", "https://rc.env"}, {"OV_EXCLUDED_CENTERS", " x , y,,"}}));
  EXPECT_EQ(s.IAM_URL, "https://iam.file");
  EXPECT_EQ(s.RC_URL, "https://rc.env");
  EXPECT_EQ(s.GDD_URL, "");  // only the first file found is read
  EXPECT_EQ(s.RC_ORVANEL_EXCLUDED_CENTERS, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.DEFAULT_USER_NAME, "file-user");
  EXPECT_EQ(s.DEFAULT_PASSWORD, "");
}

TEST(Settings, EmptyExcludedCentresVariableClearsTheList) {
  SettingsFolder folder("ov_settings_c", R"({"RC_ORVANEL_EXCLUDED_CENTERS": "a,b"})");
  EXPECT_EQ(ov::read_settings({folder.dir}, env_of({})).RC_ORVANEL_EXCLUDED_CENTERS.size(), 2u);
  EXPECT_TRUE(ov::read_settings({folder.dir}, env_of({{"OV_EXCLUDED_CENTERS", ""}})).RC_ORVANEL_EXCLUDED_CENTERS.empty());
}

TEST(Settings, MalformedFileIsAnErrorNamingTheFileAndTheProblem) {
  const char* bad[] = {"{not json", "[1, 2]", R"({"IAM_URL": 3})", R"({"RC_ORVANEL_EXCLUDED_CENTERS": [1]})"};
  for (const char* content : bad) {
    SettingsFolder folder("ov_settings_bad", content);
    try {
      ov::read_settings({folder.dir}, env_of({}));
      ADD_FAILURE() << "accepted " << content;
    } catch (const ov::SettingsError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(ov::SETTINGS_FILE_NAME), std::string::npos) << msg;
      EXPECT_NE(msg.find("Malformed settings file"), std::string::npos) << msg;
    }
  }
}

}  // namespace
