#include "platform/xlsx/cell_json.h"

#include <gtest/gtest.h>

namespace ov::xlsx {
namespace {

TEST(CellJson, EachCellTypeHasItsJsonValue) {
  auto cell = [](CellType type) {
    Cell c;
    c.type = type;
    return c;
  };
  Cell text = cell(CellType::Text);
  text.text = "abc";
  Cell formula = cell(CellType::Text);
  formula.text = "=A1*2";
  formula.is_formula = true;
  Cell whole = cell(CellType::Whole);
  whole.whole = -12;
  Cell fraction = cell(CellType::Fraction);
  fraction.number = 2.0;
  Cell boolean = cell(CellType::Boolean);
  boolean.boolean = true;
  Cell date = cell(CellType::DateTime);
  date.text = "2024-01-01 18:00:00";
  date.number = 45292.75;
  Cell error = cell(CellType::Error);
  error.text = "#N/A";

  EXPECT_TRUE(cell_to_json(Cell{}).is_null());
  EXPECT_EQ(cell_to_json(text), Json("abc"));
  EXPECT_EQ(cell_to_json(formula), Json("=A1*2"));
  EXPECT_TRUE(cell_to_json(whole).is_number_integer());
  EXPECT_EQ(cell_to_json(whole).get<std::int64_t>(), -12);
  EXPECT_TRUE(cell_to_json(fraction).is_number_float()) << "2.0 stays fractional";
  EXPECT_EQ(cell_to_json(fraction).get<double>(), 2.0);
  EXPECT_EQ(cell_to_json(boolean), Json(true));
  EXPECT_EQ(cell_to_json(date), Json("2024-01-01 18:00:00"));
  EXPECT_EQ(cell_to_json(error), Json("#N/A"));
}

}  // namespace
}  // namespace ov::xlsx
