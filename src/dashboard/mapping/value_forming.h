// Post-processing of a field's raw value before it is stored: the boolean
// test of true_if_any, the labels of value_labels, the joining of lists, the
// score form total/max and the field template.
#pragma once

#include <optional>
#include <string>

#include "platform/json/value.h"

namespace ov {

// Whether a configuration cell counts as set: null, false, 0, the empty
// text, the empty list and the empty map do not.
bool is_set(const Json& cell);

// True when some raw value (the elements of a list, else the value) equals
// some configured value (the elements of a list, else the value) under value
// equality. Lists and maps among either side are compared as whole values.
bool matches_any(const Json& value, const Json& configured);

// The French label of the first label object whose "value" equals `value`,
// or "$$$$ Value Error : {value}" when none matches or the label has no
// text.fr. A single label object is taken as a list of one; entries that are
// not objects, or have no "value", match nothing.
Json apply_value_labels(const Json& value, const Json& labels);

// The storable form: lists joined with "|", {total, max} maps as total/max,
// then the template (when given) for texts, numbers and booleans other than
// "undefined" and "N/A".
Json form_stored_value(Json value, const std::optional<std::string>& field_template);

}  // namespace ov
