#include "dashboard/mapping/custom_functions.h"

#include "platform/json/value_paths.h"

namespace ov {
namespace {

const Json& undefined_text() {
  static const Json value("undefined");
  return value;
}

Json argument_error(const std::string& detail) { return Json("$$$$ Argument Error: " + detail); }

CustomFunction fixed(Json result) {
  CustomFunction f;
  f.kind = CustomFunctionKind::FixedResult;
  f.fixed_result = std::move(result);
  return f;
}

// A field reference names a field only when it is a text; anything else
// finds nothing.
FieldRef make_ref(const Json& arg) {
  FieldRef ref;
  if (arg.is_string()) ref.name = arg.get<std::string>();
  return ref;
}

Operand make_operand(const Json& arg) {
  Operand operand;
  if (arg.is_string()) {
    const auto& text = arg.get_ref<const std::string&>();
    if (!text.empty() && text[0] == '$') {
      operand.literal = text.substr(1);
    } else {
      operand.is_reference = true;
      operand.ref = make_ref(arg);
    }
  } else if (arg.is_null()) {
    operand.is_reference = true;  // a reference without a name: finds nothing
  } else {
    operand.literal = arg;  // booleans, numbers, and lists or maps taken as values
  }
  return operand;
}

std::vector<Json> argument_list(const Json& args) {
  if (args.is_array()) return {args.begin(), args.end()};
  if (args.is_null()) return {};
  return {args};
}

CustomFunction parse_if_then_else(const std::vector<Json>& args) {
  if (args.size() < 4) return fixed(argument_error("if_then_else requires at least 4 arguments"));
  const Json& op = args[0];
  const std::string op_text = op.is_string() ? op.get<std::string>() : std::string();
  CustomFunction f;
  f.kind = CustomFunctionKind::IfThenElse;
  auto single_operand = [&](IfOperator which) {
    if (args.size() != 4) return fixed(argument_error(op_text + " requires 4 arguments"));
    f.op = which;
    f.tested = {make_operand(args[1])};
    f.then_operand = make_operand(args[2]);
    f.else_operand = make_operand(args[3]);
    return f;
  };
  auto field_list = [&](IfOperator which) {
    if (args.size() != 4) return fixed(argument_error(op_text + " requires 4 arguments"));
    if (!args[1].is_array()) return fixed(argument_error(op_text + " requires arg1 to be a list of field names"));
    f.op = which;
    for (const auto& name : args[1]) f.fields.push_back(make_ref(name));
    f.then_operand = make_operand(args[2]);
    f.else_operand = make_operand(args[3]);
    return f;
  };
  auto comparison = [&](IfOperator which) {
    if (args.size() != 5) return fixed(argument_error(op_text + " requires 5 arguments"));
    f.op = which;
    f.tested = {make_operand(args[1]), make_operand(args[2])};
    f.then_operand = make_operand(args[3]);
    f.else_operand = make_operand(args[4]);
    return f;
  };
  if (op.is_string()) {
    if (op_text == "is_true") return single_operand(IfOperator::IsTrue);
    if (op_text == "is_false") return single_operand(IfOperator::IsFalse);
    if (op_text == "all_true") return field_list(IfOperator::AllTrue);
    if (op_text == "is_defined") return single_operand(IfOperator::IsDefined);
    if (op_text == "is_undefined") return single_operand(IfOperator::IsUndefined);
    if (op_text == "all_defined") return field_list(IfOperator::AllDefined);
    if (op_text == "==") return comparison(IfOperator::Equal);
    if (op_text == "!=") return comparison(IfOperator::NotEqual);
  }
  return fixed(Json("$$$$ Unknown Operator: " + text_form(op)));
}

CustomFunction parse_regex_search(const std::vector<Json>& args) {
  if (args.size() < 2) return fixed(argument_error("search_in_fields_using_regex requires at least 2 arguments"));
  CustomFunction f;
  f.kind = CustomFunctionKind::RegexSearch;
  // Compiled now so that every patient shares one compiled pattern; its
  // error only shows when there is a text to search.
  f.pattern = std::make_shared<const RegexPattern>(args[0].is_string()
                                                       ? RegexPattern::compile(args[0].get_ref<const std::string&>())
                                                       : RegexPattern::failed("pattern must be a text"));
  for (std::size_t i = 1; i < args.size(); ++i) f.fields.push_back(make_ref(args[i]));
  return f;
}

const Json* resolve(const Operand& operand, const FieldReader& record) {
  return operand.is_reference ? record.read(operand.ref) : &operand.literal;
}

Json regex_search(const CustomFunction& f, const FieldReader& record) {
  bool any_defined = false;
  for (const auto& ref : f.fields) any_defined = any_defined || !is_undefined_value(record.read(ref));
  if (!any_defined) return undefined_text();
  for (const auto& ref : f.fields) {
    const Json* value = record.read(ref);
    if (is_undefined_value(value) || !value->is_string()) continue;
    if (!f.pattern->ok()) return Json("$$$$ Regex Error: " + f.pattern->error());
    if (f.pattern->search(value->get_ref<const std::string&>())) return true;
  }
  return false;
}

Json extract_parentheses(const CustomFunction& f, const FieldReader& record) {
  const Json* value = record.read(f.fields[0]);
  if (is_undefined_value(value)) return undefined_text();
  auto content = parentheses_content(text_form(*value));
  return content ? Json(std::move(*content)) : undefined_text();
}

Json append_suffix(const CustomFunction& f, const FieldReader& record) {
  const Json* status = record.read(f.fields[0]);
  if (is_undefined_value(status)) return undefined_text();
  const Json* flag = record.read(f.fields[1]);
  // Only the boolean true marks a terminated patient; 1 or "true" do not.
  if (flag && flag->is_boolean() && flag->get<bool>()) return Json(text_form(*status) + " - AP");
  return *status;
}

// Whether the operator's condition holds; nullopt when the result is "undefined".
std::optional<bool> if_condition(const CustomFunction& f, const FieldReader& record) {
  switch (f.op) {
    case IfOperator::IsTrue:
    case IfOperator::IsFalse: {
      const Json* v = resolve(f.tested[0], record);
      if (is_undefined_value(v)) return std::nullopt;
      bool wanted = f.op == IfOperator::IsTrue;
      return v->is_boolean() && v->get<bool>() == wanted;
    }
    case IfOperator::AllTrue: {
      bool all = true;
      for (const auto& ref : f.fields) {
        const Json* v = record.read(ref);
        if (is_undefined_value(v)) return std::nullopt;
        all = all && is_truthy(*v);
      }
      return all;
    }
    case IfOperator::IsDefined:
      return !is_undefined_value(resolve(f.tested[0], record));
    case IfOperator::IsUndefined:
      return is_undefined_value(resolve(f.tested[0], record));
    case IfOperator::AllDefined:
      for (const auto& ref : f.fields)
        if (is_undefined_value(record.read(ref))) return false;
      return true;
    case IfOperator::Equal:
    case IfOperator::NotEqual: {
      const Json* a = resolve(f.tested[0], record);
      const Json* b = resolve(f.tested[1], record);
      if (is_undefined_value(a) || is_undefined_value(b)) return std::nullopt;
      return values_equal(*a, *b) == (f.op == IfOperator::Equal);
    }
  }
  return std::nullopt;
}

std::optional<Json> if_then_else(const CustomFunction& f, const FieldReader& record) {
  auto holds = if_condition(f, record);
  if (!holds) return undefined_text();
  const Json* chosen = resolve(*holds ? f.then_operand : f.else_operand, record);
  if (!chosen) return std::nullopt;
  return *chosen;
}

}  // namespace

const Json* InclusionFieldReader::read(const FieldRef& ref) const {
  if (!ref.name) return nullptr;
  return get_value_from_inclusion(record, *ref.name);
}

bool is_undefined_value(const Json* value) {
  if (!value || value->is_null()) return true;
  return value->is_string() && value->get_ref<const std::string&>() == "undefined";
}

std::optional<std::string> parentheses_content(const std::string& text) {
  std::size_t open = text.find('(');
  while (open != std::string::npos) {
    std::size_t end = text.find_first_of(")\n", open + 1);
    if (end == std::string::npos) return std::nullopt;
    if (text[end] == ')') return text.substr(open + 1, end - open - 1);
    // A line break first: no "(" before it on this line can be closed on
    // this line either, so the search goes on after the break.
    open = text.find('(', end + 1);
  }
  return std::nullopt;
}

CustomFunction parse_custom_function(const Json& function_name, const Json& args) {
  const std::vector<Json> list = argument_list(args);
  const std::string name = function_name.is_string() ? function_name.get<std::string>() : std::string();
  if (function_name.is_string()) {
    if (name == "search_in_fields_using_regex") return parse_regex_search(list);
    if (name == "extract_parentheses_content") {
      if (list.size() != 1) return fixed(argument_error("extract_parentheses_content requires 1 argument"));
      CustomFunction f;
      f.kind = CustomFunctionKind::ExtractParentheses;
      f.fields = {make_ref(list[0])};
      return f;
    }
    if (name == "append_terminated_suffix") {
      if (list.size() != 2) return fixed(argument_error("append_terminated_suffix requires 2 arguments"));
      CustomFunction f;
      f.kind = CustomFunctionKind::AppendTerminatedSuffix;
      f.fields = {make_ref(list[0]), make_ref(list[1])};
      return f;
    }
    if (name == "if_then_else") return parse_if_then_else(list);
  }
  return fixed(Json("$$$$ Unknown Custom Function: " + text_form(function_name)));
}

void resolve_slots(CustomFunction& function, const SlotResolver& resolve_slot) {
  auto resolve = [&resolve_slot](FieldRef& ref) {
    if (ref.name) ref.slot = resolve_slot(*ref.name);
  };
  for (FieldRef& ref : function.fields) resolve(ref);
  for (Operand& operand : function.tested)
    if (operand.is_reference) resolve(operand.ref);
  for (Operand* operand : {&function.then_operand, &function.else_operand})
    if (operand->is_reference) resolve(operand->ref);
}

std::optional<Json> evaluate_custom_function(const CustomFunction& function, const FieldReader& record) {
  switch (function.kind) {
    case CustomFunctionKind::FixedResult:
      return function.fixed_result;
    case CustomFunctionKind::RegexSearch:
      return regex_search(function, record);
    case CustomFunctionKind::ExtractParentheses:
      return extract_parentheses(function, record);
    case CustomFunctionKind::AppendTerminatedSuffix:
      return append_suffix(function, record);
    case CustomFunctionKind::IfThenElse:
      return if_then_else(function, record);
  }
  return function.fixed_result;
}

std::optional<Json> execute_custom_function(const Json& function_name, const Json& args, const Json& output_inclusion) {
  return evaluate_custom_function(parse_custom_function(function_name, args), InclusionFieldReader(output_inclusion));
}

std::optional<Json> resolve_value(const Json& arg, const Json& output_inclusion) {
  const Operand operand = make_operand(arg);
  const Json* value = resolve(operand, InclusionFieldReader(output_inclusion));
  if (!value) return std::nullopt;
  return *value;
}

const Json* get_value_from_inclusion(const Json& inclusion_dict, const std::string& key) {
  if (!inclusion_dict.is_object()) return nullptr;
  for (const auto& group : inclusion_dict) {
    if (!group.is_object()) continue;
    auto it = group.find(key);
    if (it != group.end()) return &*it;
  }
  return nullptr;
}

}  // namespace ov
