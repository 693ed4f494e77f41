/*
 * Records a workbook's active sheet and its sheets' selections and scroll positions, puts them
 * back later, and saves a workbook with retries. Selection and scroll are read and set through the
 * active window, so capture and restore both activate the sheets one after another, and capture
 * ends without going back to the sheet that was active before. The captured state is therefore
 * what brings the view back. Restore works from the outside in: application visibility, the
 * sheets, the active sheet, the tab strip, then visibility again. View errors are mostly logged
 * and passed over, whereas a save that keeps failing throws.
 */
#include "excel_export/workbook_state.h"

#include <functional>

#include <fmt/format.h>

#include "constants/constants.h"
#include "excel_export/error_kind.h"
#include "excel_export/export_runtime.h"
#include "platform/log/log.h"

namespace ov::excel_export {
namespace {

// Without a context the result starts with a space: an empty context and tag CAPTURE_STATE give "
// [CAPTURE_STATE] ", while context "W1" gives "[W1] [CAPTURE_STATE] ".
std::string prefix(const std::string& context, const char* tag) {
  return context.empty() ? fmt::format(" [{}] ", tag) : fmt::format("[{}] [{}] ", context, tag);
}

// Tries `action` up to EXCEL_COM_MAX_RETRIES times; `failure` names a failed
// attempt ("Selection restore failed on attempt"). True on success.
bool with_retries(const std::string& pre, const std::function<void(int)>& announce,
                  const std::function<void()>& action, const std::function<void()>& on_success,
                  const std::string& failure) {
  for (int attempt = 1; attempt <= EXCEL_COM_MAX_RETRIES; ++attempt) {
    // Outside the try: an exception from the announcement leaves the helper instead of using up an
    // attempt.
    announce(attempt);
    try {
      action();
      // Inside the try, so an exception here counts as a failed attempt and the action runs again;
      // actions must be repeatable.
      on_success();
      return true;
    } catch (const std::exception& e) {
      std::string text = fmt::format("{} {}: {}: {}", failure, attempt, error_kind(e), e.what());
      // The pause falls only between attempts: with a limit of 3, for example, attempts 1 and 2
      // are followed by a wait and attempt 3 by the error line.
      if (attempt < EXCEL_COM_MAX_RETRIES) {
        log::warning(fmt::format("{}{} - Retrying in {}s...", pre, text, EXCEL_COM_RETRY_DELAY));
        pause_for(EXCEL_COM_RETRY_DELAY);
      } else {
        log::error(fmt::format("{}{} - All {} retry attempts exhausted", pre, text, EXCEL_COM_MAX_RETRIES));
      }
    }
  }
  return false;
}

// Errors from finding or activating the sheet go to the caller, which logs them and moves on to
// the next sheet. Selection and scroll errors are dealt with here, so failing to restore one does
// not prevent trying the other.
void restore_sheet(engine::Workbook& workbook, const std::string& name, const SheetState& state,
                   const std::string& pre) {
  engine::Worksheet& sheet = workbook.sheet(name);
  // Must come first: the scroll calls below act on the workbook's active window, which would
  // otherwise still show another sheet.
  sheet.activate();
  log::info(fmt::format("{}Sheet '{}' activated successfully", pre, name));
  workbook.application().settle(0.3);

  // An empty selection skips the A1 default as well; the scroll position is still applied.
  if (!state.selection.empty()) {
    bool restored = with_retries(
        pre,
        [&](int attempt) {
          log::info(fmt::format("{}Selection restore attempt {}/{} for '{}' on sheet '{}'", pre, attempt,
                                EXCEL_COM_MAX_RETRIES, state.selection, name));
        },
        [&] { sheet.range(state.selection)->select(); },
        [&] { log::info(fmt::format("{}Sheet '{}' selection restored to: {}", pre, name, state.selection)); },
        "Selection restore failed on attempt");
    if (!restored) {
      log::warning(fmt::format("{}Could not restore selection '{}' for sheet '{}' after {} attempts, defaulting to A1",
                               pre, state.selection, name, EXCEL_COM_MAX_RETRIES));
      // The result is ignored on purpose of flow: if A1 cannot be selected either, the errors are
      // already logged and the scroll position is still tried.
      with_retries(
          pre,
          [&](int attempt) {
            log::info(fmt::format("{}A1 default attempt {}/{} for sheet '{}'", pre, attempt, EXCEL_COM_MAX_RETRIES,
                                  name));
          },
          [&] { sheet.range("$A$1")->select(); },
          [&] { log::info(fmt::format("{}Sheet '{}' selection defaulted to A1", pre, name)); },
          "A1 default failed on attempt");
    }
  }

  // Runs after the selection so that the stored scroll position has the last word on the view. It
  // is tried once, and a failure on the column leaves the row already set.
  try {
    engine::Window& window = workbook.active_window();
    window.set_scroll_row(state.scroll_row);
    window.set_scroll_column(state.scroll_col);
    log::info(fmt::format("{}Sheet '{}' scroll position restored: Row={}, Col={}", pre, name, state.scroll_row,
                          state.scroll_col));
  } catch (const std::exception& e) {
    log::warning(fmt::format("{}Could not restore scroll position for sheet '{}': {}", pre, name, error_kind(e)));
  }
}

}  // namespace

// Changes the view while reading it, since each sheet is activated in turn. Errors from listing
// the sheets or reading a sheet's name reach the caller; the others are logged and capture goes
// on.
WorkbookState capture_workbook_state(engine::Workbook& workbook, const std::string& workbook_context) {
  const std::string pre = prefix(workbook_context, "CAPTURE_STATE");
  log::info(pre + "Starting workbook state capture");
  std::vector<engine::Worksheet*> sheets = workbook.sheets();
  log::info(fmt::format("{}Total sheets: {}", pre, sheets.size()));

  WorkbookState state;
  try {
    // Has to be read before the loop below, which activates other sheets. If this fails the name
    // stays unset, and restore then skips its active sheet step.
    state.active_sheet = workbook.active_sheet().name();
    log::info(fmt::format("{}Active sheet captured: '{}'", pre, *state.active_sheet));
  } catch (const std::exception& e) {
    log::warning(fmt::format("{}Could not capture active sheet: {}: {}", pre, error_kind(e), e.what()));
  }

  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string name = sheets[i]->name();
    log::info(fmt::format("{}Processing sheet {}/{}: '{}'", pre, i + 1, sheets.size(), name));
    try {
      sheets[i]->activate();
      log::info(fmt::format("{}Sheet '{}' activated successfully", pre, name));
      SheetState sheet_state;
      try {
        sheet_state.selection = workbook.active_window().selection_address();
        log::info(fmt::format("{}Sheet '{}' selection captured: {}", pre, name, sheet_state.selection));
      } catch (const std::exception& e) {
        // Not left empty: restore skips an empty selection, whereas "A1" makes it select that
        // cell.
        sheet_state.selection = "A1";
        log::warning(fmt::format("{}Could not capture selection for sheet '{}': {}, defaulting to A1", pre, name,
                                 error_kind(e)));
      }
      try {
        engine::Window& window = workbook.active_window();
        // Both values are read before either is stored, so a failure on the column keeps both
        // defaults rather than a mixed pair.
        int row = window.scroll_row();
        int col = window.scroll_column();
        sheet_state.scroll_row = row;
        sheet_state.scroll_col = col;
        log::info(fmt::format("{}Sheet '{}' scroll position captured: Row={}, Col={}", pre, name, row, col));
      } catch (const std::exception& e) {
        log::warning(fmt::format("{}Could not capture scroll position for sheet '{}': {}, keeping defaults", pre,
                                 name, error_kind(e)));
      }
      // Reached even when selection or scroll fell back to defaults. A sheet that could not be
      // activated is not added, so restore does not visit it.
      state.sheets.emplace_back(name, sheet_state);
      log::info(fmt::format("{}Sheet '{}' state complete: {{'selection': '{}', 'scroll_row': {}, 'scroll_col': {}}}",
                            pre, name, sheet_state.selection, sheet_state.scroll_row, sheet_state.scroll_col));
    } catch (const std::exception& e) {
      log::error(
          fmt::format("{}ERROR capturing state for sheet '{}': {}: {}", pre, name, error_kind(e), e.what()));
    }
  }
  log::info(fmt::format("{}Workbook state capture complete. Captured {} sheet(s)", pre, state.sheets.size()));
  return state;
}

// Without a state nothing is touched. Otherwise each stage catches its own errors, so a failed
// stage does not keep the later ones from running.
void restore_workbook_state(engine::Workbook& workbook, const std::optional<WorkbookState>& state,
                            const std::string& workbook_context) {
  if (!state) {
    log::warning("[RESTORE_STATE] Empty state provided, skipping restoration");
    return;
  }
  const std::string pre = prefix(workbook_context, "RESTORE_STATE");
  try {
    log::info(pre + "Starting workbook state restoration");
    log::info(fmt::format("{}Restoring {} sheet(s)", pre, state->sheets.size()));
    log::info(pre + "Waiting for Excel COM layer to stabilize after bulk operations (2 seconds)...");
    workbook.application().settle(2.0);
  } catch (const std::exception&) {
  }

  // Visibility: the restore works with the application shown.
  engine::Application* app = nullptr;
  // Stays empty if visibility could not be read, and the last step then leaves visibility alone.
  std::optional<bool> original_visible;
  try {
    app = &workbook.application();
    original_visible = app->visible();
    if (!*original_visible) {
      app->set_visible(true);
      log::info(pre + "Excel app temporarily made visible for restoration operations");
    }
  } catch (const std::exception& e) {
    log::warning(fmt::format("{}Could not manage Excel visibility during restoration: {}: {}", pre, error_kind(e),
                             e.what()));
  }

  bool has_sheets = false;
  try {
    auto sheets = workbook.sheets();
    // Set before the activation below, so the tab scroll at the end still runs when only the
    // priming fails.
    has_sheets = !sheets.empty();
    if (has_sheets) {
      sheets.front()->activate();
      log::info(pre + "Priming COM layer by activating first sheet...");
      // Overwrites the first sheet's selection, so this must stay ahead of the loop that puts the
      // captured selections back.
      sheets.front()->range("$A$1")->select();
      log::info(pre + "COM layer priming successful");
    }
  } catch (const std::exception&) {
    log::info(pre + "COM layer priming attempt completed (may have failed, retries will handle it)");
  }

  for (std::size_t i = 0; i < state->sheets.size(); ++i) {
    const auto& [name, sheet_state] = state->sheets[i];
    log::info(fmt::format("{}Processing sheet {}: '{}'", pre, i + 1, name));
    try {
      restore_sheet(workbook, name, sheet_state, pre);
    } catch (const std::exception& e) {
      log::error(
          fmt::format("{}ERROR restoring state for sheet '{}': {}: {}", pre, name, error_kind(e), e.what()));
    }
  }

  // Comes after the loop because restoring a sheet activates it; done earlier, the last restored
  // sheet would end up in front.
  if (state->active_sheet) {
    try {
      workbook.sheet(*state->active_sheet).activate();
      workbook.application().settle(0.3);
      log::info(fmt::format("{}Active sheet restored to: '{}'", pre, *state->active_sheet));
    } catch (const std::exception& e) {
      log::error(fmt::format("{}Could not restore active sheet '{}': {}: {}", pre, *state->active_sheet,
                             error_kind(e), e.what()));
    }
  }

  try {
    if (has_sheets && app) {
      log::info(pre + "Attempting to scroll sheet tabs to first sheet");
      try {
        // A negative count moves the tabs back towards the first one.
        workbook.active_window().scroll_workbook_tabs(-100);
        log::info(pre + "Sheet tabs scrolled to beginning");
      } catch (const std::exception& e) {
        log::warning(
            fmt::format("{}Could not scroll sheet tabs to beginning: {}: {}", pre, error_kind(e), e.what()));
      }
    }
  } catch (const std::exception& e) {
    log::error(fmt::format("{}ERROR during sheet tabs scroll operation: {}: {}", pre, error_kind(e), e.what()));
  }

  try {
    // Hides the application only if it was hidden at the start and is visible now; one that was
    // visible at the start is left as it is.
    if (original_visible && app && !*original_visible && app->visible()) {
      app->set_visible(false);
      log::info(pre + "Excel app visibility restored to original state: False");
    }
  } catch (const std::exception& e) {
    log::warning(fmt::format("{}Could not restore Excel app visibility: {}: {}", pre, error_kind(e), e.what()));
  }
  log::info(pre + "Workbook state restoration complete");
}

// Returns only after a successful save; otherwise the last attempt's exception reaches the caller.
// The loop header has no limit because the body ends it by return or throw.
void save_workbook_with_retry(engine::Workbook& workbook, const std::string& absolute_path) {
  for (int attempt = 1;; ++attempt) {
    log::info(fmt::format("SaveAs attempt {}/{}: {}", attempt, EXCEL_COM_MAX_RETRIES, absolute_path));
    try {
      workbook.save_as(absolute_path);
      log::info(fmt::format("SaveAs succeeded on attempt {}", attempt));
      return;
    } catch (const std::exception& e) {
      std::string text = fmt::format("SaveAs failed on attempt {}: {}: {}", attempt, error_kind(e), e.what());
      // Tested after the attempt, so at least one save is tried even with a limit below 1.
      if (attempt >= EXCEL_COM_MAX_RETRIES) {
        log::error(fmt::format("{} - All {} retry attempts exhausted", text, EXCEL_COM_MAX_RETRIES));
        // Rethrows the caught exception itself, keeping its type for the caller.
        throw;
      }
      log::warning(fmt::format("{} - Retrying in {}s...", text, EXCEL_COM_RETRY_DELAY));
      pause_for(EXCEL_COM_RETRY_DELAY);
    }
  }
}

}  // namespace ov::excel_export
