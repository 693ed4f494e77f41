/*
 * Captures, disturbs, restores and saves a five-sheet fake workbook, then checks the resulting
 * view, the log lines and the waits. The fixture swaps the pause function for one that only
 * records, so retry waits cost no time. The fake engine's world keeps the settles and calls it
 * received and a table of failures: the number under an operation's key is how many of its next
 * calls are refused. The tests set those numbers first and then read back how the code coped.
 */
#include "excel_export/workbook_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "excel_export/export_runtime.h"
#include "excel_export/fake_engine.h"
#include "excel_export/test_support.h"

namespace ov::excel_export {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using testing::FakeBook;

class ExportViewState : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds a pointer to this fixture, so TearDown must unset it; a later pause would
    // otherwise write to a vector that is gone.
    set_pause_function([this](double s) { pauses.push_back(s); });
    book = &static_cast<FakeBook&>(app.open_workbook("tpl.xlsx", {}));
    for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) book->add_sheet(name);
    book->active = &book->fake_sheet("S3");
    book->fake_sheet("S3").selection = "$B$7";
    book->fake_sheet("S2").selection = "$A$1:$C$9";
    book->fake_sheet("S2").scroll_row = 40;
    book->fake_sheet("S2").scroll_col = 3;
    app.world.calls.clear();
  }
  void TearDown() override { set_pause_function(nullptr); }

  // What the fill does to the view: other sheet active, selections moved.
  void disturb() {
    // Every sheet is moved, also those with default state, so that a restored default can be told
    // from one never written: S5 must come back from row 99 to 1.
    for (auto& s : book->sheet_list) {
      s->selection = "$D$4:$F$30";
      s->scroll_row = 99;
    }
    book->active = &book->fake_sheet("S5");
  }

  FakeApp app;
  FakeBook* book = nullptr;
  std::vector<double> pauses;
};

TEST_F(ExportViewState, OutputOpensLikeTheTemplate) {
  WorkbookState state = capture_workbook_state(*book, "W1 (o.xlsx)");
  EXPECT_EQ(state.active_sheet, "S3");
  ASSERT_EQ(state.sheets.size(), 5u);
  EXPECT_EQ(state.sheets[1].second.selection, "$A$1:$C$9");
  EXPECT_EQ(state.sheets[1].second.scroll_row, 40);
  EXPECT_EQ(book->active->sheet_name, "S5");  // the capture walked every sheet

  disturb();
  // Drops the settles of the capture, so the list checked below holds the restore's alone.
  app.world.settles.clear();
  restore_workbook_state(*book, state, "W1 (o.xlsx)");
  EXPECT_EQ(book->active->sheet_name, "S3");
  EXPECT_EQ(book->fake_sheet("S3").selection, "$B$7");
  EXPECT_EQ(book->fake_sheet("S2").selection, "$A$1:$C$9");
  EXPECT_EQ(book->fake_sheet("S2").scroll_row, 40);
  EXPECT_EQ(book->fake_sheet("S2").scroll_col, 3);
  EXPECT_EQ(book->fake_sheet("S5").scroll_row, 1);
  EXPECT_EQ(book->window.first_tab, 1);
  // 2 s, then 0.3 s per sheet and for the active sheet.
  EXPECT_THAT(app.world.settles, ElementsAre(2.0, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3));
  // The invisible application was shown for the restore and hidden again.
  EXPECT_EQ(app.world.count("set_visible:true"), 1);
  EXPECT_FALSE(app.is_visible);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(ExportViewState, CaptureFailuresFallBackPerSheet) {
  testing::LogCapture log;
  // A sheet that cannot be activated is left out, while a refused selection or scroll read costs
  // only that value: 5 sheets less S2 gives 4, and S4 moves from index 3 to 2.
  app.world.failures["activate:S2"] = 1;
  app.world.failures["selection:S4"] = 1;
  app.world.failures["scroll_row:S4"] = 1;
  app.world.failures["active_sheet"] = 1;
  WorkbookState state = capture_workbook_state(*book, "");
  EXPECT_FALSE(state.active_sheet);
  ASSERT_EQ(state.sheets.size(), 4u);
  EXPECT_EQ(state.sheets[2].first, "S4");
  EXPECT_EQ(state.sheets[2].second.selection, "A1");
  EXPECT_EQ(state.sheets[2].second.scroll_row, 1);
  // The active sheet is read before the sheets are walked in tab order, which fixes the order of
  // these lines. The empty context leaves the second space after the dash.
  EXPECT_THAT(log.lines(),
              ElementsAre("WARNING -  [CAPTURE_STATE] Could not capture active sheet: COMError: active_sheet refused",
                          "ERROR -  [CAPTURE_STATE] ERROR capturing state for sheet 'S2': COMError: activate:S2 refused",
                          "WARNING -  [CAPTURE_STATE] Could not capture selection for sheet 'S4': COMError, defaulting to A1",
                          "WARNING -  [CAPTURE_STATE] Could not capture scroll position for sheet 'S4': COMError, keeping defaults"));
}

TEST_F(ExportViewState, SelectionRetriesThenA1ThenGivesUp) {
  testing::LogCapture log;
  WorkbookState state;
  state.sheets.push_back({"S3", SheetState{"$B$7", 1, 1}});
  app.world.failures["select:S3!$B$7"] = 3;
  app.world.failures["select:S3!$A$1"] = 3;
  // Neither the saved selection nor A1, so finding it unchanged shows that both were refused.
  book->fake_sheet("S3").selection = "$C$3";
  restore_workbook_state(*book, state, "W (o)");
  // Three attempts have two waits between them and none after the last: two for $B$7, then two for
  // A1.
  EXPECT_THAT(pauses, ElementsAre(0.5, 0.5, 0.5, 0.5));
  EXPECT_EQ(book->fake_sheet("S3").selection, "$C$3");
  auto lines = log.lines();
  EXPECT_THAT(lines, ::testing::Contains(
                         "WARNING - [W (o)] [RESTORE_STATE] Selection restore failed on attempt 1: COMError: "
                         "select:S3!$B$7 refused - Retrying in 0.5s..."));
  EXPECT_THAT(lines, ::testing::Contains(
                         "ERROR - [W (o)] [RESTORE_STATE] Selection restore failed on attempt 3: COMError: "
                         "select:S3!$B$7 refused - All 3 retry attempts exhausted"));
  EXPECT_THAT(lines, ::testing::Contains("WARNING - [W (o)] [RESTORE_STATE] Could not restore selection '$B$7' for "
                                         "sheet 'S3' after 3 attempts, defaulting to A1"));
  EXPECT_THAT(lines, ::testing::Contains(
                         "ERROR - [W (o)] [RESTORE_STATE] A1 default failed on attempt 3: COMError: select:S3!$A$1 "
                         "refused - All 3 retry attempts exhausted"));

  // A selection accepted at the second attempt: one wait.
  pauses.clear();
  // One refusal, then success: the fallback to A1 is not reached, and the selection moves from
  // $C$3 to $B$7.
  app.world.failures["select:S3!$B$7"] = 1;
  app.world.failures["select:S3!$A$1"] = 0;
  restore_workbook_state(*book, state, "W (o)");
  EXPECT_THAT(pauses, ElementsAre(0.5));
  EXPECT_EQ(book->fake_sheet("S3").selection, "$B$7");
}

TEST_F(ExportViewState, VisibleApplicationStaysVisibleAndMissingSheetsAreSkipped) {
  testing::LogCapture log;
  app.is_visible = true;
  WorkbookState state;
  // The missing name is both the active sheet and the first listed one: each failure is logged by
  // itself, and S1, which comes after it, must still be restored.
  state.active_sheet = "Gone";
  state.sheets.push_back({"Gone", SheetState{}});
  state.sheets.push_back({"S1", SheetState{"$B$2", 5, 2}});
  restore_workbook_state(*book, state, "W (o)");
  EXPECT_TRUE(app.is_visible);
  EXPECT_EQ(app.world.count("set_visible:false"), 0);
  EXPECT_EQ(book->fake_sheet("S1").selection, "$B$2");
  EXPECT_TRUE(log.has("ERROR - [W (o)] [RESTORE_STATE] ERROR restoring state for sheet 'Gone': NotFoundError: no sheet Gone"));
  EXPECT_TRUE(log.has("ERROR - [W (o)] [RESTORE_STATE] Could not restore active sheet 'Gone': NotFoundError: no sheet Gone"));

  restore_workbook_state(*book, std::nullopt);
  EXPECT_TRUE(log.has("WARNING - [RESTORE_STATE] Empty state provided, skipping restoration"));
}

TEST_F(ExportViewState, SaveRetries) {
  testing::LogCapture log;
  // Two refusals fit within the three attempts: the third one saves, after two waits and two
  // warnings.
  app.world.failures["save_as"] = 2;
  testing::ScratchDir dir;
  save_workbook_with_retry(*book, dir.file("out.xlsx"));
  EXPECT_THAT(pauses, ElementsAre(0.5, 0.5));
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "WARNING - SaveAs failed on attempt 1: COMError: save_as refused - Retrying in 0.5s...");

  app.world.failures["save_as"] = 3;
  EXPECT_THROW(save_workbook_with_retry(*book, dir.file("out2.xlsx")), engine::EngineError);
  auto lines = log.lines();
  // The log still holds the 2 lines of the first save; the failed one adds 2 warnings and 1 error,
  // so the final error is at index 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "ERROR - SaveAs failed on attempt 3: COMError: save_as refused - All 3 retry attempts exhausted");
}

}  // namespace
}  // namespace ov::excel_export
