// Export costs by record count: the sort of a table fill (natural, date and
// plain keys) and a whole workbook export through the in-process engine.
// Both must grow like n log n or n, never like n squared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "excel_export/excel_export.h"
#include "excel_export/export_context.h"
#include "excel_export/row_selection.h"
#include "platform/console/recording_console.h"
#include "platform/run_context.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;

std::vector<Json> make_records(int n) {
  std::vector<Json> records;
  records.reserve(n);
  for (int i = 0; i < n; ++i) {
    Json p = {{"Pseudo", fmt::format("ORVANEL-{:03d}-{}-BA", i % 17, (i * 7919) % 1000)},
              {"Date", i % 50 == 0 ? Json("undefined") : Json(fmt::format("{:02d}/{:02d}/20{:02d}", 1 + i % 28, 1 + i % 12, 20 + i % 5))},
              {"Centre", fmt::format("Centre {}", i % 40)},
              {"Age", 18 + i % 70}};
    for (int f = 0; f < 6; ++f) p[fmt::format("F{}", f)] = fmt::format("value {} {}", i, f);
    records.push_back({{"P", std::move(p)}});
  }
  return records;
}

void BM_SortTableRecords(benchmark::State& state) {
  auto records = make_records(static_cast<int>(state.range(0)));
  Json keys = Json::parse(R"([["P.Centre"], ["P.Date", "desc", "%d/%m/%Y"], ["P.Pseudo", "asc", "*natsort"]])");
  const SortKeys sort_keys = parse_sort_keys(keys);
  std::vector<const Json*> items;
  for (const auto& r : records) items.push_back(&r);
  for (auto _ : state) benchmark::DoNotOptimize(apply_sort(items, sort_keys));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortTableRecords)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// One workbook with one table of ten mapped columns (two runs) and a
// formula column, exported from data files of n inclusions.
void BM_ExportWorkbook(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  ov::test::ScratchDir dir;
  auto previous = fs::current_path();
  fs::current_path(dir.path());
  fs::create_directory("config");
  {
    ov::test::XlsxBuilder tpl("config/tpl.xlsx");
    tpl.table("Data", "T", 0, 0, 1, 10, {"Pseudo", "Date", "Centre", "Age", "F0", "F1", "Double", "F2", "F3", "F4", "F5"});
    tpl.cell("Data", 1, 6, "=D2*2");
  }
  std::vector<Json> mapping;
  const char* fields[] = {"Pseudo", "Date", "Centre", "Age", "F0", "F1", nullptr, "F2", "F3", "F4", "F5"};
  for (int c = 0; c < 11; ++c)
    if (fields[c]) mapping.push_back({{"field_name", fields[c]}, {"field_group", "P"}, {"Cols", c + 1}});
  std::vector<Json> org_mapping = {{{"field_name", "name"}, {"Cols", 1}}};
  ExportConfig config = export_config_of(std::vector<Json>{{{"workbook_id", 1}, {"workbook_template_name", "tpl.xlsx"},
                                         {"output_file_name_template", "out.xlsx"}, {"if_output_exists", "Overwrite"}}},
                      std::vector<Json>{{{"workbook_id", 1}, {"source_type", "Inclusions"}, {"source", "Cols"},
                                         {"target_name", "T"}, {"sort_keys", Json::parse(R"([["P.Pseudo", "asc", "*natsort"]])")}}});
  const ExportSources sources = make_export_sources(make_records(n), {}, mapping, org_mapping);
  // The lines the export prints are kept, not shown.
  ov::console::RecordingConsole console;
  ov::RunContext run(console, dir.path());
  ExportContext context{run};
  for (auto _ : state) {
    auto outcome = export_to_excel(context, sources, config);
    if (outcome.saved() != WorkbooksSaved::All) state.SkipWithError("export failed");
  }
  state.SetComplexityN(n);
  fs::current_path(previous);
}
BENCHMARK(BM_ExportWorkbook)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace ov::excel_export

BENCHMARK_MAIN();
