// The module's side of the data files: reading a JSON file for a check, and
// keeping the previous generation of the output files under their "_old"
// names before a collection run overwrites them.
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "constants/constants.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/json_file.h"
#include "platform/json/record_list.h"
#include "platform/log/log.h"
#include "quality_checks/quality_checks.h"
#include "quality_checks/old_filename.h"

namespace ov::quality_checks {
namespace {

namespace fs = std::filesystem;

// The reader's description of a parse failure, without the library's
// "[json.exception.parse_error.101] " prefix.
std::string parse_error_text(std::string text) {
  if (text.rfind("[json.exception.", 0) == 0) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

void warn_unreadable(console::Console& out, const std::string& filename, const std::string& error) {
  log::warning(fmt::format("Could not load JSON file '{}': {}", filename, error));
  out.print(fmt::format("⚠ Warning: Could not load JSON file '{}': {}", filename, error), console::Style::Warning);
}

// Copies through a temporary file and a rename, so an earlier backup is
// either kept whole or replaced whole.
void copy_keeping_times(const fs::path& source, const fs::path& target) {
  const auto temporary = target.string() + fmt::format(".tmp-{}", ::getpid());
  try {
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::last_write_time(temporary, fs::last_write_time(source));
    fs::rename(temporary, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

}  // namespace

std::optional<JsonListFile> load_json_list_file(console::Console& out, const std::string& filename) {
  // Parsed as it is read: the previous run's file can be large. A
  // byte-order mark or too deep a nesting is refused like any bad JSON.
  RecordFile file = read_record_file(filename);
  switch (file.content) {
    case RecordFile::Content::Missing: return std::nullopt;
    case RecordFile::Content::Unreadable:
      warn_unreadable(out, filename, parse_error_text(file.problem));
      return std::nullopt;
    // A list that holds anything but records is unreadable like bad JSON,
    // so that no check and no workbook is made of it.
    case RecordFile::Content::NotRecords:
      warn_unreadable(out, filename, file.problem);
      return std::nullopt;
    case RecordFile::Content::NoList: return JsonListFile{false, {}, std::move(file.other)};
    case RecordFile::Content::Records: break;
  }
  // An empty list is valid, and said.
  if (file.records.empty()) out.print(empty_list_warning(filename), console::Style::Warning);
  return JsonListFile{true, std::move(file.records), {}};
}

std::optional<Json> load_json_file(console::Console& out, const std::string& filename) {
  auto file = load_json_list_file(out, filename);
  if (!file) return std::nullopt;
  return file->is_list ? file->list.to_json() : std::move(file->other);
}

void backup_output_files() {
  for (const char* source : {INCLUSIONS_FILE_NAME, ORGANIZATIONS_FILE_NAME}) {
    std::error_code ec;
    if (!fs::exists(source, ec)) continue;
    try {
      copy_keeping_times(source, get_old_filename(source));
    } catch (const std::exception& e) {
      log::warning(fmt::format("Could not backup {}: {}", source, e.what()));
    }
  }
}

}  // namespace ov::quality_checks
