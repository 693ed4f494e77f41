// The non-regression check: pairs each current inclusion record with its
// previous version through a key field chosen by the "New Inclusions" rule,
// turns every regression rule into one count, grades it against the rule's
// thresholds and prints the results bloc by bloc.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/console/console.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "quality_checks/check_context.h"
#include "quality_checks/check_verdict.h"

namespace ov::quality_checks {

struct KeyField {
  std::string field;
  std::string group;
};

// The key field, or the reason why none could be chosen. `malformed_rule`
// is set when there is no "New Inclusions" rule or its selection cannot be
// read as [action, selector] steps.
struct KeyFieldOutcome {
  std::optional<KeyField> key;
  bool malformed_rule = false;
  std::string reason;
};

KeyFieldOutcome get_key_field_from_new_inclusions_rule(const RegressionRule* new_inclusions_rule, const Json& current_inclusions,
                                                       const Json& old_inclusions);

// What became of the previous run's file.
enum class EarlierFile {
  Compared,    // read, and the current records compared against it
  Missing,     // no file under the name: a first run
  Unreadable,  // there, but not a list of records that can be read
};

// What one run of the check found. Critical when a line is CRITICAL, no key
// field could be determined or the previous file holds no list of records;
// passed when there is no previous file. `skipped` says why the comparison
// did not run, when it did not.
struct RegressionOutcome {
  CheckVerdict verdict = CheckVerdict::Passed;
  EarlierFile earlier_file = EarlierFile::Compared;
  std::string skipped;
};

// Runs the check under the context's rules and debug switch and prints it on
// its console. The records are read in place, as the collection and the
// check-only modes hold them.
RegressionOutcome non_regression_check(const CheckContext& context, const CompactJsonList& output_inclusions,
                                       const std::string& old_inclusions_filename);

// The same comparison with the previous records given (`rules` and the
// debug flag given explicitly); the file-reading form above calls it.
CheckVerdict compare_inclusions(console::Console& out, const CompactJsonList& current_inclusions,
                        const CompactJsonList& old_inclusions, const std::vector<RegressionRule>& rules, bool debug);

}  // namespace ov::quality_checks
