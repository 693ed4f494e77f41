// Non-regression check at collection scale: 50,000 current against 50,000
// previous inclusion records of 100 fields (10 groups of 10) under 20 rules,
// with a few percent of the fields changed and a shuffled previous order.
// Also runs smaller sizes so that the growth (n log n) can be read off.
#include <algorithm>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/run_context.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"
#include "quality_checks/non_regression_check.h"

namespace {

using ov::Json;

Json make_record(int id, int generation, std::mt19937& random) {
  Json record = Json::object();
  record["Patient_Identification"] = {{"Patient_Id", fmt::format("P{:06d}", id)}, {"Organisation_Id", id % 40}};
  for (int g = 0; g < 10; ++g) {
    Json group = Json::object();
    for (int f = 0; f < (g == 0 ? 8 : 10); ++f) {
      // About 3% of the fields differ between the two generations.
      const bool changed = generation == 1 && random() % 100 < 3;
      if (f % 3 == 0)
        group[fmt::format("field_{}", f)] = changed ? Json("undefined") : Json(fmt::format("value {} {}", id, f));
      else
        group[fmt::format("field_{}", f)] = changed ? Json(id + f + 1) : Json(id + f);
    }
    record[fmt::format("Group_{}", g)] = std::move(group);
  }
  return record;
}

Json make_inclusions(int n, int generation) {
  std::mt19937 random(static_cast<unsigned>(42 + generation));
  Json list = Json::array();
  // The current generation has 1% new inclusions and drops 1% of the old.
  for (int i = 0; i < n; ++i) list.push_back(make_record(generation == 1 && i % 100 == 0 ? n + i : i, generation, random));
  if (generation == 0) {
    std::vector<Json> shuffled(list.begin(), list.end());
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    list = Json(shuffled);
  }
  return list;
}

std::vector<ov::quality_checks::RegressionRule> make_rules() {
  auto rule = [](std::string bloc, std::string label, Json selection, Json transitions, Json scope = nullptr) {
    return Json{{"bloc_title", bloc},   {"line_label", label},   {"warning_threshold", 10},
                {"critical_threshold", 100000}, {"field_selection", selection}, {"transitions", transitions},
                {"bloc_scope", scope}};
  };
  std::vector<Json> rules = {
      rule("Structure", "New Inclusions", Json::parse(R"([["include", "Patient_Identification.Patient_Id"]])"), nullptr),
      rule("Structure", "Deleted Inclusions", nullptr, nullptr),
      rule("Structure", "New Fields", nullptr, nullptr),
      rule("Structure", "Deleted Fields", nullptr, nullptr),
  };
  for (int r = 0; r < 16; ++r) {
    Json selection = Json::array({Json::array({"include", fmt::format("Group_{}.*", r % 10)}),
                                  Json::array({"exclude", fmt::format("*.field_{}", r % 7)})});
    Json transitions = r % 2 ? Json::parse(R"([["include", "*.*", "*", "*"], ["exclude", "*.*", "*defined", "*undefined"]])")
                             : Json::parse(R"([["include", "*.*", "*defined", "*undefined"]])");
    rules.push_back(rule(fmt::format("Bloc {}", r % 4), fmt::format("Rule {}", r), selection, transitions,
                         r % 3 ? "any" : "all"));
  }
  std::vector<ov::quality_checks::RegressionRule> typed;
  for (const Json& row : rules) typed.push_back(ov::quality_checks::regression_rule_of(row));
  return typed;
}

void BM_NonRegressionInMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto current = ov::CompactJsonList::from_array(make_inclusions(n, 1));
  const Json previous = make_inclusions(n, 0);
  const auto rules = make_rules();
  for (auto _ : state) {
    ov::console::RecordingConsole out;
    benchmark::DoNotOptimize(ov::quality_checks::compare_inclusions(out, current,
                                                                    ov::CompactJsonList::from_array(previous), rules, false));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NonRegressionInMemory)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// The check as the collection run calls it: the previous file read from disk.
void BM_NonRegressionWithFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto current = ov::CompactJsonList::from_array(make_inclusions(n, 1));
  const auto path = std::filesystem::temp_directory_path() / "ov_qc_bench_previous.json";
  ov::write_json_file(path, make_inclusions(n, 0));
  ov::console::RecordingConsole out;
  ov::RunContext run(out, ".");
  ov::quality_checks::CheckContext context(run);
  context.regression_check_config = make_rules();
  for (auto _ : state) benchmark::DoNotOptimize(ov::quality_checks::non_regression_check(context, current, path.string()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_NonRegressionWithFile)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
