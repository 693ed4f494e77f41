/*
 * Checks how the settings are layered and how their origin is explained. The tests write settings
 * files into scratch folders and pass a made-up environment as a map, so the variables of the
 * machine running them play no part.
 */
#include "constants/settings.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder holding one settings file, or none when the content is empty.
struct SettingsFolder {
  explicit SettingsFolder(const std::string& content) {
    if (!content.empty()) std::ofstream(dir / ov::SETTINGS_FILE_NAME) << content;
  }
  ov::test::ScratchDir scratch;
  // Must stay below scratch: members are initialised in declaration order, and this reference is
  // taken from it.
  const fs::path& dir = scratch.path();
};

ov::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by copy, as the lookup outlives this call.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, EnvironmentOverridesTheFileWhichOverridesNothing) {
  SettingsFolder first(R"({"IAM_URL": "https://iam.file", "RC_URL": "https://rc.file",
      "RC_ORVANEL_EXCLUDED_CENTERS": ["c1", "c2"], "DEFAULT_USER_NAME": "file-user"})");
  SettingsFolder second(R"({"GDD_URL": "https://gdd.second"})");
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
  // The comma-separated text form of the list, which counts as two centres until the empty
  // variable replaces it.
  SettingsFolder folder(R"({"RC_ORVANEL_EXCLUDED_CENTERS": "a,b"})");
  EXPECT_EQ(ov::read_settings({folder.dir}, env_of({})).RC_ORVANEL_EXCLUDED_CENTERS.size(), 2u);
  EXPECT_TRUE(ov::read_settings({folder.dir}, env_of({{"OV_EXCLUDED_CENTERS", ""}})).RC_ORVANEL_EXCLUDED_CENTERS.empty());
}

TEST(Settings, MalformedFileIsAnErrorNamingTheFileAndTheProblem) {
  // Well-formed JSON, but with an array nested 100,000 levels deep, which must end in the same
  // kind of error as the others.
  const std::string deep = R"({"IAM_URL": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // In order: a syntax error, a top level that is no object, a number for a text, a number inside
  // a list, and the deep nesting.
  const std::string bad[] = {"{not json", "[1, 2]", R"({"IAM_URL": 3})", R"({"RC_ORVANEL_EXCLUDED_CENTERS": [1]})", deep};
  for (const std::string& content : bad) {
    SettingsFolder folder(content);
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

namespace {

TEST(SettingsOrigin, EachSettingSaysWhereItCameFromAndWhereItWasLookedFor) {
  // Key names are case-sensitive, so ca_bundle is as unknown as the misspelt RC_URLL.
  SettingsFolder folder(R"({"RC_URL": "https://rc.file", "RC_URLL": "x", "ca_bundle": "y"})");
  auto loaded = ov::read_settings_with_origin({folder.dir}, env_of({{"OV_IAM_URL", "https://iam.env"}}));
  const std::string file = (folder.dir / ov::SETTINGS_FILE_NAME).string();
  EXPECT_EQ(loaded.file, folder.dir / ov::SETTINGS_FILE_NAME);
  EXPECT_EQ(loaded.origin("IAM_URL"), "environment variable OV_IAM_URL");
  EXPECT_EQ(loaded.origin("RC_URL"), file);
  EXPECT_EQ(loaded.origin("GDD_URL"), "");
  EXPECT_EQ(loaded.where_looked("GDD_URL"), "environment variable OV_GDD_URL, key \"GDD_URL\" in " + file);
  EXPECT_EQ(loaded.unknown_keys(), (std::vector<std::string>{"RC_URLL", "ca_bundle"}));

  // Neither folder yields a file here, the second because it does not exist, so both paths must be
  // listed.
  SettingsFolder empty("");
  auto none = ov::read_settings_with_origin({empty.dir, folder.dir / "missing"}, env_of({}));
  EXPECT_TRUE(none.file.empty());
  EXPECT_EQ(none.where_looked("RC_URL"),
            "environment variable OV_RC_URL, " + (empty.dir / ov::SETTINGS_FILE_NAME).string() + " or " +
                (folder.dir / "missing" / ov::SETTINGS_FILE_NAME).string() + " (no such file)");
}

TEST(SettingsOrigin, NearestNameFindsLikelyTyposOnly) {
  const std::vector<std::string> keys = {"IAM_URL", "RC_URL", "GDD_URL", "CA_BUNDLE", "DEFAULT_PASSWORD"};
  struct Case { const char* word; std::optional<std::string> nearest; };
  // Case is ignored, which puts ca_bundle at distance 0; the three other matches are one edit
  // away. PROXY may differ by two edits and TIMEOUT_SECONDS by five, and no key is that close.
  const Case cases[] = {
      {"RC_URLL", "RC_URL"},
      {"ca_bundle", "CA_BUNDLE"},
      {"DEFAULT_PASWORD", "DEFAULT_PASSWORD"},
      {"GDD_URI", "GDD_URL"},
      {"PROXY", std::nullopt},
      {"TIMEOUT_SECONDS", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::nearest_name(c.word, keys), c.nearest) << c.word;
}

}  // namespace
