// LibreOffice, headless, as a second reader of the workbooks the tests
// write: it must load them, and what it recalculates must agree with what
// we saved.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ov::test {

// Whether soffice is on the PATH; the tests that need it skip without it.
inline bool libreoffice_installed() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// Converts `input` to .xlsx in `out_dir`/converted, recalculated by
// LibreOffice, and returns the converted file's path (a failed conversion
// fails the test). The profile lives in `out_dir` too, so that runs side by
// side do not share one; LibreOffice's own output goes to soffice.log there.
inline std::string converted_by_libreoffice(const std::string& input, const std::filesystem::path& out_dir) {
  const std::filesystem::path profile = out_dir / "lo_profile";
  const std::string command = "soffice -env:UserInstallation=file://" + profile.string() +
                              " --headless --norestore --convert-to xlsx --outdir '" + (out_dir / "converted").string() +
                              "' '" + input + "' > '" + (out_dir / "soffice.log").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return (out_dir / "converted" / std::filesystem::path(input).filename()).string();
}

}  // namespace ov::test
