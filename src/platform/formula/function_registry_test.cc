#include "platform/formula/function_library.h"

#include <gtest/gtest.h>

namespace ov::formula {
namespace {

// The file format writes newer functions behind "_xlfn." (and "_xlws."),
// in whatever case the producer chose; only ASCII letters fold, so the
// long s "ſ", whose Unicode upper case is "S", names no function.
TEST(FunctionRegistry, FindsAFunctionInAnyAsciiCaseBehindTheFormatsPrefixes) {
  const FunctionRegistry functions = standard_functions();
  const FunctionSpec* sum = functions.find("SUM");
  ASSERT_NE(sum, nullptr);
  for (const char* name : {"sum", "SuM", "_xlfn.SUM", "_XLFN.sum", "_xlfn._xlws.sum", "_XlWs.Sum"})
    EXPECT_EQ(functions.find(name), sum) << name;
  for (const char* name : {"_xlfn.", "SUMM", "xlfn.SUM", "_xlfn SUM", "_xlfn,SUM", "ſum", "\xD3UM"})
    EXPECT_EQ(functions.find(name), nullptr) << name;
}

}  // namespace
}  // namespace ov::formula
