// Calculated fields: the custom functions that derive a field from fields
// computed earlier for the same patient (search_in_fields_using_regex,
// extract_parentheses_content, append_terminated_suffix, if_then_else).
//
// A function and its arguments are parsed once per field definition, where
// the mapping sheet is read (name and operators recognised, operands
// classified, patterns compiled, argument counts checked); the compiled
// mapping then resolves the field references to slots of its record layout,
// and each patient's evaluation reads the record being built through a
// FieldReader. Every configuration problem the functions check becomes a
// marker text as the result; nothing here throws for a bad configuration.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/mapping/regex_search.h"
#include "platform/json/value.h"

namespace ov {

// A reference to a field of the record by its bare name. `slot` is the
// field's position in a precomputed record layout when one is known (-1:
// none); `name` is empty when the reference is not a text and finds nothing.
struct FieldRef {
  std::optional<std::string> name;
  int slot = -1;
};

// Reads fields of the record being built; nullptr when no field has the name.
struct FieldReader {
  virtual ~FieldReader() = default;
  virtual const Json* read(const FieldRef& ref) const = 0;
};

// Reads by name from an inclusion record: the first group, in record order,
// that has the name.
struct InclusionFieldReader final : FieldReader {
  explicit InclusionFieldReader(const Json& record) : record(record) {}
  const Json* read(const FieldRef& ref) const override;
  const Json& record;
};

// An operand of if_then_else: a literal value, or a reference to a field.
struct Operand {
  bool is_reference = false;
  FieldRef ref;
  Json literal;
};

enum class CustomFunctionKind { FixedResult, RegexSearch, ExtractParentheses, AppendTerminatedSuffix, IfThenElse };
enum class IfOperator { IsTrue, IsFalse, AllTrue, IsDefined, IsUndefined, AllDefined, Equal, NotEqual };

struct CustomFunction {
  CustomFunctionKind kind = CustomFunctionKind::FixedResult;
  Json fixed_result;                            // FixedResult: an argument error or an unknown name
  std::shared_ptr<const RegexPattern> pattern;  // RegexSearch
  // RegexSearch: the fields searched; ExtractParentheses: the field;
  // AppendTerminatedSuffix: status, flag; AllTrue/AllDefined: the fields.
  std::vector<FieldRef> fields;
  IfOperator op = IfOperator::IsTrue;
  std::vector<Operand> tested;  // the one or two operands the operator tests
  Operand then_operand;
  Operand else_operand;
};

// `function_name` is the source_id cell (null when empty); `args` the decoded
// field_path (a non-list value counts as a one-element list). The field
// references it holds know their names only.
CustomFunction parse_custom_function(const Json& function_name, const Json& args);

// Gives the slot of a field name at the point where the function will be
// evaluated, or -1.
using SlotResolver = std::function<int(const std::string&)>;

// Sets the slot of every field reference of the function.
void resolve_slots(CustomFunction& function, const SlotResolver& resolve_slot);

// The raw value of the field: any value, or nullopt when the result is a
// reference to a field that does not exist.
std::optional<Json> evaluate_custom_function(const CustomFunction& function, const FieldReader& record);

// One-shot forms over an inclusion record being built.
std::optional<Json> execute_custom_function(const Json& function_name, const Json& args, const Json& output_inclusion);
// The value of an if_then_else operand: a boolean or number is itself, a text
// beginning with "$" the literal rest, any other text a field reference, null
// a reference that finds nothing; lists and maps are taken as literal values.
std::optional<Json> resolve_value(const Json& arg, const Json& output_inclusion);

// Absent, null or the text "undefined".
bool is_undefined_value(const Json* value);

// The text between the first "(" that has a ")" after it on the same line and
// the nearest such ")"; nullopt when there is no such pair.
std::optional<std::string> parentheses_content(const std::string& text);

// The value stored under field name `key` in the first field group of the
// inclusion record that has it, or absent.
const Json* get_value_from_inclusion(const Json& inclusion_dict, const std::string& key);

}  // namespace ov
