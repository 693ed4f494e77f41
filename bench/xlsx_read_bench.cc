// Reading speed of the .xlsx reader on a 50,000-row x 20-column sheet of
// numbers, shared-string texts, dates and booleans.
//
//   xlsx_read_bench                    Google Benchmark runs
//   xlsx_read_bench --write FILE       write the sheet to FILE
//   xlsx_read_bench --read FILE [N]    read FILE N times, print the best wall and
//                                      processor times (s) and the cell count
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/xlsx/reader.h"

namespace {

// Builds a synthetic workbook with libxlsxwriter and times how fast the project's own reader loads
// it back. The write and read modes work on a file named on the command line, while a plain run
// hands over to Google Benchmark, whose two cases share one temporary file. That file is written
// the first time its path is asked for and deleted at the end.
constexpr int kRows = 50000;
constexpr int kCols = 20;

// libxlsxwriter assembles the file in workbook_close, which also frees the workbook, so that
// call's result decides whether the sheet counts as written. Row 0 holds the headings and the data
// follows in rows 1 to kRows.
bool write_sheet(const std::string& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  char text[32];
  for (int c = 0; c < kCols; ++c) {
    std::snprintf(text, sizeof text, "column_%d", c + 1);
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text, nullptr);
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      // The kinds repeat every five columns, so the 20 columns hold four of each.
      switch (c % 5) {
        case 0:
          worksheet_write_number(sheet, row, col, r * 20 + c, nullptr);
          break;
        case 1:
          worksheet_write_number(sheet, row, col, r / 7.0 + c, nullptr);
          break;
        case 2:
          // At most 5,000 different labels occur, so the texts repeat down the sheet: row 1,
          // column 2 gives (31 + 2) % 5000, or "label 33".
          std::snprintf(text, sizeof text, "label %d", (r * 31 + c) % 5000);
          worksheet_write_string(sheet, row, col, text, nullptr);
          break;
        case 3:
          // A date is stored as a plain day number; the cell format alone marks it as a date.
          worksheet_write_number(sheet, row, col, 40000 + r % 3000, date);
          break;
        default:
          worksheet_write_boolean(sheet, row, col, (r + c) % 2, nullptr);
          break;
      }
    }
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

std::size_t read_sheet(const std::string& path) {
  auto book = ov::xlsx::Workbook::open(path);
  auto data = book.read_sheet("Data", ov::xlsx::ReadMode::Values);
  return static_cast<std::size_t>(data.max_row) * static_cast<std::size_t>(data.max_col);
}

const std::string& bench_file() {
  // A static local runs the lambda once, so later calls return the same path without writing
  // again.
  static const std::string path = [] {
    auto file = std::filesystem::temp_directory_path() / "ov_xlsx_read_bench.xlsx";
    if (!write_sheet(file.string())) std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return file.string();
  }();
  return path;
}

void BM_ReadSheetValues(benchmark::State& state) {
  // Fetched ahead of the loop, which keeps the writing of the sheet out of the measured time.
  const std::string& path = bench_file();
  for (auto _ : state) benchmark::DoNotOptimize(read_sheet(path));
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_ReadSheetValues)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadSheetStored(benchmark::State& state) {
  const std::string& path = bench_file();
  for (auto _ : state) {
    // Opening is inside the loop, so each iteration pays for it, as it does in read_sheet.
    auto book = ov::xlsx::Workbook::open(path);
    benchmark::DoNotOptimize(book.read_sheet("Data", ov::xlsx::ReadMode::Stored));
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_ReadSheetStored)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) return write_sheet(argv[2]) ? 0 : 1;
  if (argc >= 3 && std::strcmp(argv[1], "--read") == 0) {
    int runs = argc >= 4 ? std::atoi(argv[3]) : 5;
    // Wall time suffers on a shared machine; processor time says what the
    // reading costs. Both are the best of the runs.
    double best_wall = 1e9, best_cpu = 1e9;
    std::size_t cells = 0;
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      std::clock_t cpu_start = std::clock();
      cells = read_sheet(argv[2]);
      best_cpu = std::min(best_cpu, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
      best_wall = std::min(best_wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.4f %.4f %zu\n", best_wall, best_cpu, cells);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(bench_file());
  return 0;
}
