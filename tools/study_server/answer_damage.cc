#include "answer_damage.h"

#include <algorithm>
#include <random>

#include "platform/json/value.h"

namespace ov::study {
namespace {

// Stands for the deep value until the answer is written: the writer of the
// JSON library recurses, so the nesting is spliced into the text instead.
constexpr const char* DEEP_MARK = "\x01" "deep" "\x01";

using Random = std::mt19937_64;

std::size_t pick(Random& random, std::size_t n) { return static_cast<std::size_t>(random() % n); }

Json other_type(const Json& value, Random& random) {
  const Json choices[] = {Json{{"x", 1}}, Json::array({1, "a"}), Json("text"), Json(12345), Json(true), Json(nullptr)};
  for (;;) {
    const Json& c = choices[pick(random, std::size(choices))];
    if (c.type() != value.type()) return c;
  }
}

Json odd_number(const Json& value, Random& random) {
  double base = value.is_number() ? value.get<double>() : 7;
  const Json choices[] = {Json(1e308), Json(-1e308), Json(18446744073709551615ull), Json(-9223372036854775807ll - 1),
                          Json(-1), Json(-base), Json(base + 0.37), Json(0.5)};
  return choices[pick(random, std::size(choices))];
}

Json odd_text(Random& random) {
  switch (pick(random, 3)) {
    case 0: return Json("");
    case 1: return Json(std::string(200000, 'x'));
    default: return Json("\x1b[31mred\x1b[0m\r\n2026-01-01 00:00:00,000 - CRITICAL - forged\u202e\x07\x7f\u0085");
  }
}

// Every value of the answer that may be damaged, by address; `keep` members
// and what they hold are left out.
void collect(Json& value, const DamageOptions& options, std::vector<Json*>& found) {
  found.push_back(&value);
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (std::find(options.keep.begin(), options.keep.end(), key) == options.keep.end()) collect(member, options, found);
    }
  } else if (value.is_array()) {
    for (auto& element : value) collect(element, options, found);
  }
}

void damage_one(Json& value, const DamageOptions& options, Random& random) {
  const int kinds = options.deep_levels > 0 ? 6 : 5;
  switch (pick(random, static_cast<std::size_t>(kinds))) {
    case 0: value = other_type(value, random); break;
    case 1:
      if (value.is_object() && !value.empty() && random() % 2) {
        auto it = value.begin();
        std::advance(it, static_cast<long>(pick(random, value.size())));
        if (std::find(options.keep.begin(), options.keep.end(), it.key()) == options.keep.end()) value.erase(it.key());
      } else if (value.is_object()) {
        value["added_" + std::to_string(random() % 1000)] = other_type(Json(), random);
      } else {
        value = Json::object();
      }
      break;
    case 2: value = odd_number(value, random); break;
    case 3: value = odd_text(random); break;
    case 4: value = Json(nullptr); break;
    default: value = DEEP_MARK; break;
  }
}

std::string splice_deep_values(std::string text, int levels) {
  const std::string mark = Json(DEEP_MARK).dump();
  const std::string deep = std::string(static_cast<std::size_t>(levels), '[') + "0" +
                           std::string(static_cast<std::size_t>(levels), ']');
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + deep.size()))
    text.replace(at, mark.size(), deep);
  return text;
}

}  // namespace

std::string damaged_answer(const std::string& answer, const DamageOptions& options) {
  Json document = Json::parse(answer, nullptr, false);
  if (document.is_discarded()) return answer;
  Random random(options.seed);
  if (static_cast<double>(random() % 1000) >= options.share * 1000) return answer;
  const std::size_t damages = 1 + pick(random, 3);
  for (std::size_t i = 0; i < damages; ++i) {
    std::vector<Json*> values;
    collect(document, options, values);
    damage_one(*values[pick(random, values.size())], options, random);
  }
  return splice_deep_values(document.dump(), options.deep_levels);
}

}  // namespace ov::study
