#include "platform/xlsx/package_paths.h"

#include <vector>

#include "platform/text/ascii.h"

namespace ov::xlsx {
namespace {

std::string directory_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : directory_of(source_part) + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string segment = joined.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = slash + 1;
  }
  std::string resolved;
  for (const std::string& segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  return percent_decoded(resolved);
}

std::string rels_part_for(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string_view base = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return directory_of(part) + "_rels/" + std::string(base) + ".rels";
}

bool source_of_rels(std::string_view rels_part, std::string& source) {
  constexpr std::string_view kFolder = "_rels/";
  constexpr std::string_view kSuffix = ".rels";
  std::size_t slash = rels_part.rfind('/');
  std::size_t folder_start = slash == std::string_view::npos ? 0 : slash + 1;
  if (folder_start < kFolder.size() || rels_part.substr(folder_start - kFolder.size(), kFolder.size()) != kFolder ||
      rels_part.size() - folder_start < kSuffix.size() ||
      rels_part.substr(rels_part.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view folder = rels_part.substr(0, folder_start - kFolder.size());
  std::string_view base = rels_part.substr(folder_start, rels_part.size() - folder_start - kSuffix.size());
  source = std::string(folder) + std::string(base);
  return true;
}

}  // namespace ov::xlsx
