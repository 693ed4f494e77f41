#include "excel_export/excel_export.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "constants/constants.h"
#include "excel_export/data_files.h"
#include "excel_export/export_config.h"
#include "excel_export/export_context.h"
#include "excel_export/json_helpers.h"
#include "excel_export/output_policy.h"
#include "excel_export/template_text.h"
#include "excel_export/workbook_fill.h"
#include "excel_export/save_retry.h"
#include "platform/concurrency/interruption.h"
#include "platform/json/record_list.h"
#include "platform/error.h"
#include "platform/log/log.h"
#include "constants/config_path.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;
using console::Style;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool config_has_content(const std::optional<ExportConfig>& config) {
  return config && config->workbooks && !config->workbooks->empty() && config->sheets && !config->sheets->empty();
}

struct WorkbookJob {
  const WorkbookSpec& definition;
  const std::vector<SheetSpec>& sheets;
  const ExportSources& sources;
  const TemplateVariables& variables;
};

// Opens the template, fills its targets and saves the result (steps that
// the inner guard covers). The template itself is only read; the result
// replaces a file at the save path only once it is written whole. The fill
// leaves the view (active sheet, selections, scroll positions) as the
// template has it. Returns the targets left unfilled. Throws on failure.
std::vector<UnfilledTarget> produce_workbook(const ExportContext& context, const WorkbookJob& job,
                                             const std::string& output_name, const fs::path& save_path,
                                             const fs::path& template_path) {
  auto status = context.run.console().status(fmt::format("Exporting {}...", output_name));

  // The template is only read; the save replaces what the output policy
  // chose to replace.
  auto workbook = engine::open_document(template_path.string());

  const Json& workbook_id = job.definition.id;
  std::string workbook_context = fmt::format("{} ({})", text_form(workbook_id), output_name);
  std::vector<UnfilledTarget> unfilled;
  for (const SheetSpec& sheet : job.sheets) {
    if (!values_equal(sheet.workbook_id, workbook_id)) continue;
    TargetResult result = process_sheet(*workbook, sheet, job.sources, job.variables, workbook_context);
    if (!result.not_filled.empty()) unfilled.push_back({output_name, sheet.target_name, std::move(result.not_filled)});
  }

  std::string absolute = fs::absolute(save_path).lexically_normal().string();
  save_workbook_with_retry(context, *workbook, absolute);
  log::info(fmt::format("Saved workbook to: {}", absolute));
  status.reset();
  return unfilled;
}

// One workbook from its definition to its report, counted in `outcome`.
void export_one_workbook(const ExportContext& context, const WorkbookJob& job, ExportOutcome& outcome) {
  const WorkbookSpec& def = job.definition;
  std::string workbook_id = text_form(def.id);
  std::string failed_name = workbook_id;
  auto failed = [&] {
    outcome.failed.push_back(failed_name);
    ++outcome.failures;
  };
  try {
    const std::string& template_name = def.template_name;

    std::string output_name;
    try {
      output_name = evaluate_template_text(def.output_name_template, job.variables);
    } catch (const MissingVariableError& e) {
      context.say(fmt::format("✗ Unknown variable in template: {}", e.what()), Style::Critical);
      return failed();
    }
    failed_name = output_name;
    fs::path output_path = context.run.output_folder() / output_name;
    log::info(fmt::format("Processing workbook: {} (template: {}, output: {})", workbook_id, template_name,
                          output_name));
    fs::path save_path = handle_output_exists(output_path, def.if_output_exists);
    fs::path template_path = fs::path(get_config_path()) / template_name;
    auto started = Clock::now();
    std::vector<UnfilledTarget> unfilled;
    try {
      unfilled = produce_workbook(context, job, output_name, save_path, template_path);
    } catch (const std::exception& e) {
      context.say(fmt::format("✗ Error processing {}: {}", output_name, e.what()), Style::Critical);
      log::error(fmt::format("Excel export error for {}: {}", output_name, e.what()), error_trace(e));
      return failed();
    }
    context.say(fmt::format("✓ Created: {} ({:.2f}s)", output_name, seconds_since(started)), Style::Success);
    outcome.created.push_back(fs::absolute(save_path).lexically_normal().string());
    // The workbook is saved with what could be filled; each target that
    // kept its template content is said here, not only in the log.
    for (UnfilledTarget& target : unfilled) {
      context.say(fmt::format("⚠ {}: target '{}' not filled: {}", target.workbook, target.target, target.reason),
                  Style::Warning);
      outcome.targets_not_filled.push_back(std::move(target));
    }
  } catch (const std::exception& e) {
    context.say(fmt::format("✗ Error processing workbook {}: {}", workbook_id, e.what()), Style::Critical);
    log::error(fmt::format("Excel workbook processing error: {}", e.what()), error_trace(e));
    failed();
  }
}

// The workbooks that were saved with at least one target not filled.
int workbooks_with_unfilled_targets(const ExportOutcome& outcome) {
  int count = 0;
  for (std::size_t i = 0; i < outcome.targets_not_filled.size(); ++i) {
    if (i == 0 || outcome.targets_not_filled[i].workbook != outcome.targets_not_filled[i - 1].workbook) ++count;
  }
  return count;
}

void print_summary(const ExportContext& context, int successes, int failures, int incomplete, double seconds) {
  int total = successes + failures;
  context.say("");
  if (failures == 0 && incomplete > 0) {
    // Saved, but not with all their data: not a success to report as one.
    context.say(fmt::format("⚠ Excel export completed with targets not filled ({:.2f}s)", seconds), Style::Warning);
    context.say(fmt::format("  {} workbook(s) generated", successes), Style::Success);
    context.say(fmt::format("  {} workbook(s) with targets not filled", incomplete), Style::Warning);
  } else if (failures == 0) {
    context.say(fmt::format("✓ Excel export completed successfully: {}/{} workbooks generated ({:.2f}s)", successes, total,
                    seconds),
        Style::Success);
  } else if (successes > 0) {
    context.say(fmt::format("⚠ Excel export completed with errors ({:.2f}s)", seconds), Style::Warning);
    context.say(fmt::format("  {} workbook(s) generated successfully", successes), Style::Success);
    if (incomplete > 0) context.say(fmt::format("  {} workbook(s) with targets not filled", incomplete), Style::Warning);
    context.say(fmt::format("  {} workbook(s) failed", failures), Style::Critical);
  } else {
    context.say(fmt::format("✗ Excel export failed: all {} workbook(s) failed ({:.2f}s)", failures, seconds),
        Style::Critical);
  }
}

void print_critical_messages(const ExportContext& context, const std::vector<std::string>& messages) {
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 36; ++i) r += "─";
    return r;
  }();
  context.say("");
  context.say("⚠ CRITICAL CONFIGURATION ERROR(S) DETECTED", Style::Critical);
  context.say(rule, Style::Critical);
  for (std::size_t i = 0; i < messages.size(); ++i)
    context.say(fmt::format("Error {}: {}", i + 1, messages[i]), Style::Critical);
  context.say(rule, Style::Critical);
  context.say("");
}

bool operator_continues(const ExportContext& context, const std::string& question) {
  std::optional<bool> answer = context.run.console().ask_yes_no(question, false);
  return answer.value_or(false);
}

struct DataFiles {
  CompactJsonList inclusions;
  CompactJsonList organizations;
};

// Both data files, or nothing after `failure` and a line per file that
// cannot be used: no workbook is made from half the data or from data that
// are no records. An empty list is valid, and said on a warning line.
std::optional<DataFiles> load_data_files(const ExportContext& context, const std::string& inclusions_file,
                                         const std::string& organizations_file, const std::string& failure) {
  auto inclusions = load_json_file_internal(inclusions_file);
  auto organizations = load_json_file_internal(organizations_file);
  if (!inclusions.records || !organizations.records) {
    context.say(failure, Style::Critical);
    for (const auto* loaded : {&inclusions, &organizations})
      if (!loaded->records) context.say("  " + loaded->problem, Style::Critical);
    return std::nullopt;
  }
  for (const auto& [records, name] : {std::pair{&*inclusions.records, &inclusions_file},
                                      std::pair{&*organizations.records, &organizations_file}})
    if (records->empty()) context.say(empty_list_warning(*name), Style::Warning);
  return DataFiles{std::move(*inclusions.records), std::move(*organizations.records)};
}

}  // namespace

PreparedExport prepare_excel_export(const ExportContext& context, const std::vector<Json>& inclusions_mapping_config,
                                    const std::vector<Json>& organizations_mapping_config) {
  for (auto [config, message] : {std::pair{&inclusions_mapping_config,
                                           "Inclusions mapping configuration must be provided and non-empty"},
                                 std::pair{&organizations_mapping_config,
                                           "Organizations mapping configuration must be provided and non-empty"}}) {
    if (!config->empty()) continue;
    log::error(message);
    context.say(fmt::format("✗ {}", message), Style::Critical);
    return {std::nullopt, ConfigVerdict::Critical, {message}};
  }

  log::info("Loading Excel export configuration...");
  LoadedExportConfig loaded = load_excel_export_config(&context.run.console());
  ExportConfig config{std::move(loaded.workbooks), std::move(loaded.sheets)};
  if (loaded.verdict == ConfigVerdict::Critical) {
    std::vector<std::string> messages = {"Critical errors in Excel Export Config"};
    messages.insert(messages.end(), loaded.error_messages.begin(), loaded.error_messages.end());
    log::warning("Critical errors in Excel Export Config");
    context.say("✗ Critical errors in Excel Export Config", Style::Critical);
    return {std::move(config), ConfigVerdict::Critical, std::move(messages)};
  }
  if (!config_has_content(config)) {
    log::warning("Excel export configuration is empty");
    context.say("✗ Excel export configuration is empty", Style::Critical);
    return {std::move(config), ConfigVerdict::Usable, {"Excel export configuration is empty"}};
  }

  log::info("Validating Excel export configuration...");
  ValidationOutcome validation =
      validate_excel_config(config, inclusions_mapping_config, organizations_mapping_config);
  if (validation.verdict == ConfigVerdict::Critical) context.say("✗ Critical validation errors found", Style::Critical);
  if (validation.messages.empty()) log::info("✓ Excel export configuration validated successfully");
  return {std::move(config), validation.verdict, std::move(validation.messages)};
}

ExportOutcome export_to_excel(const ExportContext& context, const ExportSources& sources,
                              const std::optional<ExportConfig>& config) {
  if (!config_has_content(config)) {
    context.say("⚠ No Excel export configuration found, skipping", Style::Warning);
    return {};
  }
  TemplateVariables variables = prepare_template_variables();
  ExportOutcome outcome;
  auto started = Clock::now();
  for (const auto& definition : *config->workbooks) {
    throw_if_interrupted(context.run.stop());
    WorkbookJob job{definition, *config->sheets, sources, variables};
    export_one_workbook(context, job, outcome);
  }
  print_summary(context, static_cast<int>(outcome.created.size()), outcome.failures,
                workbooks_with_unfilled_targets(outcome), seconds_since(started));
  return outcome;
}

ExcelOnlyOutcome export_excel_only(const ExportContext& context, const std::optional<std::string>& inclusions_file_name,
                       const std::optional<std::string>& organizations_file_name,
                       const std::vector<Json>& inclusions_mapping_config,
                       const std::vector<Json>& organizations_mapping_config) {
  ExcelOnlyOutcome result;
  context.say("");
  context.say("═══ EXCEL ONLY MODE ═══", Style::Banner);
  context.say("");
  log::info("EXCEL ONLY MODE: Validating Excel configuration");
  PreparedExport prepared = prepare_excel_export(context, inclusions_mapping_config, organizations_mapping_config);
  if (prepared.verdict == ConfigVerdict::Critical) {
    print_critical_messages(context, prepared.messages);
    if (!operator_continues(context, "⚠ Continue anyway?")) {
      context.say("Aborted by user", Style::Critical);
      log::warning("EXCEL ONLY MODE: Aborted by user due to critical errors");
      result.end = ExportEnd::Aborted;
      return result;
    }
  }

  log::info("EXCEL ONLY MODE: Loading data files");
  auto data = load_data_files(context, inclusions_file_name.value_or(INCLUSIONS_FILE_NAME),
                              organizations_file_name.value_or(ORGANIZATIONS_FILE_NAME),
                              "✗ Error: Could not load data files for Excel export");
  if (!data) {
    log::error("EXCEL ONLY MODE: Data file loading failed");
    result.end = ExportEnd::DataFilesUnreadable;
    return result;
  }

  context.say("");
  context.say("═══ Excel Export ═══", Style::Banner);
  context.say("");
  log::info("EXCEL ONLY MODE: Executing export");
  if (!prepared.config) {
    context.say("✗ Could not load Excel configuration", Style::Critical);
    context.say("");
    log::error("EXCEL ONLY MODE: Excel config missing");
    result.end = ExportEnd::Failed;
    return result;
  }
  try {
    log::info(fmt::format("Starting Excel export: {} inclusions, {} organizations", data->inclusions.size(),
                          data->organizations.size()));
    ExportSources sources = make_export_sources(std::move(data->inclusions), std::move(data->organizations),
                                                inclusions_mapping_config, organizations_mapping_config);
    result.workbooks = export_to_excel(context, sources, prepared.config);
    if (result.workbooks.saved() == WorkbooksSaved::All)
      log::info("EXCEL ONLY MODE: Export completed successfully");
    else
      log::warning(fmt::format("EXCEL ONLY MODE: Export completed with {} error(s)", result.workbooks.failures));
  } catch (const std::exception& e) {
    log::error(fmt::format("EXCEL ONLY MODE: Excel export failed: {}", e.what()), error_trace(e));
    context.say(fmt::format("✗ Excel export failed: {}", e.what()), Style::Critical);
    context.say("");
    result.end = ExportEnd::Failed;
  }
  return result;
}

NormalExportOutcome run_normal_mode_export(const ExportContext& context, bool export_enabled, const std::optional<ExportConfig>& config,
                                           const std::vector<Json>& inclusions_mapping_config,
                                           const std::vector<Json>& organizations_mapping_config) {
  if (!export_enabled || !config) {
    log::info("Excel export not enabled or config missing, skipping");
    return {ExportEnd::Skipped, "", {}};
  }
  context.say("");
  context.say("═══ Excel Export ═══", Style::Banner);
  context.say("");
  log::info("NORMAL MODE: Starting Excel export");
  try {
    const std::string unloadable = "Could not load data files for Excel export";
    auto data = load_data_files(context, INCLUSIONS_FILE_NAME, ORGANIZATIONS_FILE_NAME, "✗ " + unloadable);
    if (!data) {
      log::error("NORMAL MODE: " + unloadable);
      context.say("");
      return {ExportEnd::DataFilesUnreadable, unloadable, {}};
    }
    log::info(fmt::format("Starting Excel export: {} inclusions, {} organizations", data->inclusions.size(),
                          data->organizations.size()));
    ExportSources sources = make_export_sources(std::move(data->inclusions), std::move(data->organizations),
                                                inclusions_mapping_config, organizations_mapping_config);
    ExportOutcome outcome = export_to_excel(context, sources, config);
    if (outcome.saved() == WorkbooksSaved::All) {
      log::info("NORMAL MODE: Excel export completed successfully");
      return {ExportEnd::Ran, "", std::move(outcome)};
    }
    std::string message = fmt::format("Excel export completed with {} error(s)", outcome.failures);
    log::warning("NORMAL MODE: " + message);
    return {ExportEnd::Ran, message, std::move(outcome)};
  } catch (const std::exception& e) {
    std::string message = fmt::format("Unexpected error during Excel export: {}", e.what());
    log::error("NORMAL MODE: " + message, error_trace(e));
    context.say("✗ " + message, Style::Critical);
    context.say("");
    return {ExportEnd::Failed, message, {}};
  }
}

std::optional<ExportPhaseState> run_export_configuration_phase(
    const ExportContext& context, const std::vector<Json>& inclusions_mapping_config, const std::vector<Json>& organizations_mapping_config) {
  context.say("Loading Excel export configuration...", Style::Banner);
  PreparedExport prepared = prepare_excel_export(context, inclusions_mapping_config, organizations_mapping_config);
  ExportPhaseState state;
  state.excel_export_config = std::move(prepared.config);
  if (prepared.verdict == ConfigVerdict::Critical) {
    context.say("");
    if (!operator_continues(context, "⚠ Critical configuration errors detected. Continue anyway?")) {
      context.say("Aborted by user", Style::Critical);
      return std::nullopt;
    }
    state.excel_export_enabled = false;
  } else {
    state.excel_export_enabled = state.excel_export_config.has_value();
  }
  return state;
}

NormalExportOutcome run_export_phase(const ExportContext& context, const ExportPhaseState& state,
                                     const std::vector<Json>& inclusions_mapping_config,
                                     const std::vector<Json>& organizations_mapping_config) {
  return run_normal_mode_export(context, state.excel_export_enabled, state.excel_export_config, inclusions_mapping_config,
                                organizations_mapping_config);
}

}  // namespace ov::excel_export
