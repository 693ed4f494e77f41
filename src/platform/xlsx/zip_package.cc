/*
 * Reads and writes zip packages through libzip. ZipPackage::open() and open_bytes() obtain an
 * archive handle, store it in Impl and index the entry names; read() then returns an entry whole
 * and open_entry() streams one. Both take the mutex, draw on the shared total_read budget and stop
 * an entry that unpacks past its cap. Writing is apart from that: write_zip_file() and
 * write_zip_bytes() register entries through add_entries(), and the data is read and compressed
 * when zip_close() runs.
 */
#include "platform/xlsx/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/text/ascii.h"

namespace ov::xlsx {
namespace {

// The fastest deflate level: workbooks are saved often and their XML still
// shrinks several times over, while the default level costs about five times
// the processor time on a large sheet.
constexpr zip_uint32_t kDeflateLevel = 1;


struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Pairs init with fini, which frees any text libzip has attached; a copy would have it freed
// twice, hence no copying.
struct ZipErrorHolder {
  zip_error_t error;
  ZipErrorHolder() { zip_error_init(&error); }
  ~ZipErrorHolder() { zip_error_fini(&error); }
  ZipErrorHolder(const ZipErrorHolder&) = delete;
  ZipErrorHolder& operator=(const ZipErrorHolder&) = delete;
  std::string text() { return zip_error_strerror(&error); }
};

std::string open_failure_text(int code) {
  switch (code) {
    case ZIP_ER_NOENT:
      return "the file does not exist";
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
      return "it is not a zip archive (an .xlsx workbook is one)";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
      return "the file cannot be read";
    case ZIP_ER_MEMORY:
      return "out of memory";
    default: {
      ZipErrorHolder holder;
      zip_error_set(&holder.error, code, 0);
      return holder.text();
    }
  }
}

// Office keeps a password-protected workbook in an OLE compound file (the
// .xls container) that holds the encrypted package, not in a zip archive.
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// "EncryptedPackage" as the compound file's directory spells it (UTF-16LE).
constexpr std::string_view kEncryptedStreamName =
    std::string_view("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);

// Why content that is not a zip archive is not a workbook, when its kind
// tells more than "not a zip archive".
std::string not_a_zip_text(bool compound_file, bool encrypted) {
  // The encrypted flag counts just for a compound file, so the stream name turning up in other
  // bytes changes nothing.
  if (!compound_file) return "it is not a zip archive (an .xlsx workbook is one)";
  if (encrypted) return "it is password-protected (encrypted); save it without a password and try again";
  return "it is an older binary Excel file (.xls), not an .xlsx workbook";
}

std::string not_a_zip_text(std::string_view bytes) {
  return not_a_zip_text(bytes.substr(0, kCompoundFileSignature.size()) == kCompoundFileSignature,
                        bytes.find(kEncryptedStreamName) != std::string_view::npos);
}

// The same for a file, read in pieces (it may be large).
std::string not_a_zip_file_text(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return not_a_zip_text(false, false);
  std::string window;
  char buffer[64 * 1024];
  bool compound_file = false;
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    // The window is empty for the first piece, the one that holds the signature. After a full
    // piece its last 31 bytes stay, one less than the 32-byte name, so a name with 20 bytes in one
    // piece and 12 in the next is still found.
    if (window.empty()) {
      compound_file = std::string_view(buffer, got).substr(0, kCompoundFileSignature.size()) == kCompoundFileSignature;
      if (!compound_file) break;
    }
    window.append(buffer, got);
    if (window.find(kEncryptedStreamName) != std::string::npos) return not_a_zip_text(true, true);
    window.erase(0, window.size() - (kEncryptedStreamName.size() - 1));  // a name cut between two pieces
  }
  return not_a_zip_text(compound_file, false);
}

}  // namespace

// Kept on the heap so that its address stays put when a ZipPackage is moved: libzip points into
// memory, and an open stream refers to mutex and total_read.
struct ZipPackage::Impl {
  std::string label;
  ZipLimits limits;
  std::string memory;  // the archive bytes when opened from memory (libzip reads them in place)
  // Declared after memory, so it is destroyed first, while the bytes it reads still exist.
  ZipHandle archive;
  std::vector<std::string> names;
  std::unordered_map<std::string, zip_uint64_t> index_by_name;
  mutable std::mutex mutex;  // libzip archives are not safe for concurrent reads
  // Bytes unpacked so far by read() and the streams together, guarded by mutex. Reading one entry
  // twice counts twice. Mutable because the const readers update it.
  mutable std::uint64_t total_read = 0;

  // Entry names as the package means them: some producers write Windows
  // separators ("xl\\workbook.xml"). Two entries of one name, or of names
  // that differ only in letter case (part names are case-insensitive), are
  // refused: readers would disagree on which one is the part.
  void index_entries() {
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw XlsxError(fmt::format("Cannot read '{}': it is not a zip archive", label));
    names.reserve(static_cast<std::size_t>(count));
    std::unordered_map<std::string, std::string> by_lower_name;
    // i is libzip's index. A skipped record makes names shorter than the archive, so the map
    // stores i and not a position in names.
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (raw == nullptr) continue;  // a deleted or unreadable directory record
      std::string name = raw;
      std::replace(name.begin(), name.end(), '\\', '/');
      // The names "xl\Workbook.xml" and "xl/workbook.xml" both give the key "xl/workbook.xml"; the
      // second emplace then fails, and earlier points at the first spelling for the message.
      auto [earlier, fresh] = by_lower_name.emplace(ascii_lower(name), name);
      if (!fresh) {
        throw XlsxError(fmt::format("Cannot read '{}': it holds the part '{}' twice{}, which is refused", label, name,
                                    earlier->second == name ? "" : fmt::format(" (also as '{}')", earlier->second)));
      }
      names.push_back(name);
      index_by_name.emplace(std::move(name), static_cast<zip_uint64_t>(i));
    }
  }
};

ZipPackage::ZipPackage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, below Impl, because destroying it needs the
// complete type.
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

ZipPackage ZipPackage::open(const std::string& path, ZipLimits limits) {
  std::error_code ec;
  // status() follows links, so a link to a regular file passes the checks below; directories and
  // pipes are turned away before libzip sees them.
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    throw XlsxError(fmt::format("Cannot open '{}': the file does not exist", path));
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw XlsxError(fmt::format("Cannot open '{}': it is not a regular file", path));
  }
  // libzip takes an empty file for an empty archive; for a package it is neither.
  if (std::filesystem::file_size(path, ec) == 0 && !ec) {
    throw XlsxError(fmt::format("Cannot open '{}': the file is empty", path));
  }
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // For these two codes the file is read again, to tell an encrypted workbook or an old .xls
    // from other content.
    std::string why = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? not_a_zip_file_text(path)
                                                                     : open_failure_text(code);
    throw XlsxError(fmt::format("Cannot open '{}': {}", path, why));
  }
  auto impl = std::make_unique<Impl>();
  impl->label = path;
  impl->limits = limits;
  // The handle takes the archive before index_entries(), which throws on duplicate names; the
  // archive is then freed with impl.
  impl->archive.reset(archive);
  impl->index_entries();
  return ZipPackage(std::move(impl));
}

ZipPackage ZipPackage::open_bytes(std::string bytes, const std::string& label, ZipLimits limits) {
  if (bytes.empty()) throw XlsxError(fmt::format("Cannot open '{}': the file is empty", label));
  auto impl = std::make_unique<Impl>();
  impl->label = label;
  impl->limits = limits;
  // The bytes move to their final place before libzip gets the pointer. The 0 passed below leaves
  // their ownership here, so memory must stay unchanged while the archive is open.
  impl->memory = std::move(bytes);
  ZipErrorHolder error;
  zip_source_t* source = zip_source_buffer_create(impl->memory.data(), impl->memory.size(), 0, &error.error);
  if (source == nullptr) throw XlsxError(fmt::format("Cannot open '{}': {}", label, error.text()));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error.error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(source);
    int code = zip_error_code_zip(&error.error);
    std::string why = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? not_a_zip_text(impl->memory)
                                                                     : open_failure_text(code);
    throw XlsxError(fmt::format("Cannot open '{}': {}", label, why));
  }
  impl->archive.reset(archive);
  impl->index_entries();
  return ZipPackage(std::move(impl));
}

const std::string& ZipPackage::label() const { return impl_->label; }

const std::vector<std::string>& ZipPackage::entry_names() const { return impl_->names; }

bool ZipPackage::has_entry(std::string_view name) const {
  return impl_->index_by_name.count(std::string(name)) != 0;
}

std::optional<std::string> ZipPackage::entry_named(std::string_view name) const {
  if (has_entry(name)) return std::string(name);
  // The exact spelling missed, so compare ignoring case. At most one entry can match, since
  // index_entries() refuses names that differ just in case. The result is the package's own
  // spelling, which read() and open_entry() need.
  for (const std::string& entry : impl_->names) {
    if (ascii_equals_ignoring_case(entry, name)) return entry;
  }
  return std::nullopt;
}

std::string ZipPackage::read(std::string_view name) const {
  const Impl& pkg = *impl_;
  auto found = pkg.index_by_name.find(std::string(name));
  if (found == pkg.index_by_name.end()) {
    throw XlsxError(fmt::format("Cannot read '{}': the part '{}' is missing", pkg.label, name));
  }
  // Held to the end of the read, because the archive and total_read are shared by concurrent
  // readers.
  std::lock_guard lock(pkg.mutex);
  auto fail = [&](const std::string& why) {
    return XlsxError(fmt::format("Cannot read the part '{}' of '{}': {}", name, pkg.label, why));
  };
  const std::uint64_t entry_cap = pkg.limits.max_entry_bytes;
  // The test first keeps the unsigned subtraction from wrapping. With 150 allowed in total, 120
  // read and an entry limit of 100, 30 are left and cap is 30.
  const std::uint64_t total_left =
      pkg.total_read >= pkg.limits.max_total_bytes ? 0 : pkg.limits.max_total_bytes - pkg.total_read;
  const std::uint64_t cap = std::min(entry_cap, total_left);
  auto too_large = [&] {
    return fail(fmt::format("it unpacks to more than {} bytes, which is refused as unsafe", cap));
  };

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(pkg.archive.get(), found->second, 0, &stat) != 0) {
    throw fail(zip_strerror(pkg.archive.get()));
  }
  // A missing size counts as 0 and the buffer grows from nothing. A declared 10,000,000 with 100
  // packed bytes is cut below to 100 * 1032 + 65536 = 168,736.
  std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  if (declared > cap) throw too_large();
  // Deflate packs at most about 1032 to 1: a larger declared size is a lie,
  // and is not worth allocating ahead.
  if (stat.valid & ZIP_STAT_COMP_SIZE) declared = std::min<std::uint64_t>(declared, stat.comp_size * 1032 + 65536);

  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(pkg.archive.get(), found->second, 0));
  if (!file) throw fail(zip_strerror(pkg.archive.get()));

  // Inflate straight into the result, sized as declared. When it is full,
  // one byte more is asked for: data longer than declared grows the result,
  // up to the cap.
  std::string bytes(static_cast<std::size_t>(declared), '\0');
  std::size_t filled = 0;
  for (;;) {
    // A full buffer does not prove the end, so one byte is probed. An entry of exactly cap bytes
    // gets 0 here and passes; one more byte is refused. From size 0 the buffer grows to 65,536,
    // then 131,072, held to cap.
    if (filled == bytes.size()) {
      char probe;
      zip_int64_t more = zip_fread(file.get(), &probe, 1);
      if (more < 0) throw fail(zip_file_strerror(file.get()));
      if (more == 0) break;
      if (bytes.size() >= cap) throw too_large();
      std::uint64_t grown = std::max<std::uint64_t>(64 * 1024, static_cast<std::uint64_t>(bytes.size()) * 2);
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, grown)));
      // The probe has been taken from the stream, so it must be stored. The resize made room for
      // it, as the size was below cap.
      bytes[filled++] = probe;
      continue;
    }
    zip_int64_t got = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) throw fail(zip_file_strerror(file.get()));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the unused tail when the entry was shorter than declared or the last growth was not
  // filled.
  bytes.resize(filled);
  pkg.total_read += bytes.size();
  return bytes;
}

namespace {

// Hands out one entry piece by piece and holds the package's mutex for as long as it lives. A
// thread must destroy it before calling read() or open_entry() on the same package, or it would
// wait on its own lock. The package must outlive it, since lock_ and total_read_ refer into Impl.
class EntryStream : public ZipEntryStream {
 public:
  EntryStream(std::unique_lock<std::mutex> lock, zip_file_t* file, std::uint64_t& total_read, std::uint64_t cap,
              std::string label, std::string name)
      : lock_(std::move(lock)), file_(file), total_read_(total_read), cap_(cap), label_(std::move(label)),
        name_(std::move(name)) {}
  // Runs before the members are destroyed, so the file is closed while lock_ is still held.
  ~EntryStream() override { zip_fclose(file_); }

  std::size_t read(char* buffer, std::size_t size) override {
    zip_int64_t got = zip_fread(file_, buffer, size);
    if (got < 0) {
      throw XlsxError(fmt::format("Cannot read the part '{}' of '{}': {}", name_, label_, zip_file_strerror(file_)));
    }
    read_ += static_cast<std::uint64_t>(got);
    total_read_ += static_cast<std::uint64_t>(got);
    // A stream may reach cap_ exactly. The size in the archive's directory may be absent or too
    // low, so this count goes by the bytes that really came out.
    if (read_ > cap_) {
      throw XlsxError(fmt::format("Cannot read the part '{}' of '{}': it unpacks to more than {} bytes, which is "
                                  "refused as unsafe",
                                  name_, label_, cap_));
    }
    return static_cast<std::size_t>(got);
  }

 private:
  std::unique_lock<std::mutex> lock_;
  zip_file_t* file_;
  std::uint64_t& total_read_;
  std::uint64_t cap_;
  std::uint64_t read_ = 0;
  std::string label_;
  std::string name_;
};

}  // namespace

std::unique_ptr<ZipEntryStream> ZipPackage::open_entry(std::string_view name) const {
  const Impl& pkg = *impl_;
  auto found = pkg.index_by_name.find(std::string(name));
  if (found == pkg.index_by_name.end()) {
    throw XlsxError(fmt::format("Cannot read '{}': the part '{}' is missing", pkg.label, name));
  }
  // Passed on to the stream at the end; a throw before that releases it here.
  std::unique_lock lock(pkg.mutex);
  const std::uint64_t total_left =
      pkg.total_read >= pkg.limits.max_total_bytes ? 0 : pkg.limits.max_total_bytes - pkg.total_read;
  // Fixed for the stream's life: with the mutex held, no other reader can use up the total
  // meanwhile.
  const std::uint64_t cap = std::min(pkg.limits.max_entry_bytes, total_left);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(pkg.archive.get(), found->second, 0, &stat) != 0 ||
      ((stat.valid & ZIP_STAT_SIZE) && stat.size > cap)) {
    throw XlsxError(fmt::format("Cannot read the part '{}' of '{}': it unpacks to more than {} bytes, which is "
                                "refused as unsafe",
                                name, pkg.label, cap));
  }
  zip_file_t* file = zip_fopen_index(pkg.archive.get(), found->second, 0);
  if (file == nullptr) {
    throw XlsxError(fmt::format("Cannot read the part '{}' of '{}': {}", name, pkg.label, zip_strerror(pkg.archive.get())));
  }
  return std::make_unique<EntryStream>(std::move(lock), file, pkg.total_read, cap, pkg.label, std::string(name));
}

namespace {

// Adds the entries to an archive opened for writing; the entries' bytes must
// stay alive until the archive is closed.
void add_entries(zip_t* archive, const std::vector<ZipEntry>& entries, const std::string& label,
                 ZipCompression compression = ZipCompression::Deflate) {
  for (const ZipEntry& entry : entries) {
    // A named source file wins over bytes. libzip keeps the pointer or path for zip_close(), and
    // the 0 after the size tells it not to free the buffer. For a file, 0 and 0 mean from its
    // start to its end.
    zip_source_t* source = entry.source_file.empty()
                               ? zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0)
                               : zip_source_file(archive, entry.source_file.c_str(), 0, 0);
    if (source == nullptr) {
      throw XlsxError(fmt::format("Cannot write '{}': {}", label, zip_strerror(archive)));
    }
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      std::string why = zip_strerror(archive);
      // A rejected source still belongs to the caller; once added, the archive owns it.
      zip_source_free(source);
      throw XlsxError(fmt::format("Cannot write the entry '{}' of '{}': {}", entry.name, label, why));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             kDeflateLevel);
  }
}

void require_entries(const std::vector<ZipEntry>& entries, const std::string& label) {
  // libzip writes no file for an archive without entries and removes an existing one, so an empty
  // list is refused up front.
  if (entries.empty()) throw XlsxError(fmt::format("Cannot write '{}': a package needs at least one entry", label));
}

}  // namespace

void write_zip_file(const std::string& path, const std::vector<ZipEntry>& entries) {
  require_entries(entries, path);
  int code = 0;
  // libzip writes to a temporary file beside `path` and renames it on close,
  // so a failure never leaves a half-written package in place.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    throw XlsxError(fmt::format("Cannot write '{}': {}", path, open_failure_text(code)));
  }
  try {
    add_entries(archive, entries, path);
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close() leaves the archive allocated, so it is discarded by hand, after its
    // message has been copied out.
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    throw XlsxError(fmt::format("Cannot write '{}': {}", path, why));
  }
}

std::string write_zip_bytes(const std::vector<ZipEntry>& entries, ZipCompression compression) {
  const std::string label = "the in-memory package";
  require_entries(entries, label);
  ZipErrorHolder error;
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error.error);
  if (target == nullptr) throw XlsxError(fmt::format("Cannot write {}: {}", label, error.text()));
  zip_source_keep(target);  // kept past zip_close to read the result back
  // Drops the extra reference when the function ends, so the buffer lives until bytes has been
  // filled.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, &zip_source_free);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) throw XlsxError(fmt::format("Cannot write {}: {}", label, error.text()));
  try {
    add_entries(archive, entries, label, compression);
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    throw XlsxError(fmt::format("Cannot write {}: {}", label, why));
  }
  // zip_close() has put the finished package into target, which is now opened as a plain source to
  // copy the result out.
  if (zip_source_open(target) != 0) throw XlsxError(fmt::format("Cannot write {}", label));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t got = zip_source_read(target, buffer, sizeof buffer);
    if (got < 0) {
      zip_source_close(target);
      throw XlsxError(fmt::format("Cannot write {}", label));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  zip_source_close(target);
  return bytes;
}

}  // namespace ov::xlsx
