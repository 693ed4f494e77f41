#include <stdexcept>

#include "platform/formula/function_library.h"
#include "platform/text/ascii.h"

namespace ov::formula {

namespace {

// The registry's key: upper case, without the prefixes the file format puts
// before functions newer than Excel 2007 ("_xlfn.XLOOKUP", "_xlfn._xlws.SORT").
std::string function_key(std::string_view name) {
  for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
    if (name.size() > prefix.size() && ascii_starts_with_ignoring_case(name, prefix)) name.remove_prefix(prefix.size());
  }
  return ascii_upper(name);
}

}  // namespace

void FunctionRegistry::add(FunctionSpec spec) {
  std::string key = function_key(spec.name);
  if (functions_.count(key)) throw std::logic_error("function registered twice: " + key);
  functions_.emplace(std::move(key), std::move(spec));
}

const FunctionSpec* FunctionRegistry::find(std::string_view name) const {
  auto it = functions_.find(function_key(name));
  return it == functions_.end() ? nullptr : &it->second;
}

}  // namespace ov::formula
