/*
 * Lays out Json values and compact lists as the same indented JSON text, replaces files on disk
 * and reads them back. Both append_value overloads and append_list fill a TextSink, which
 * dump_json_text moves out whole. For a file, replace_file_atomically supplies the writer that
 * becomes the sink's flush, so text leaves in pieces while the value is walked, and the caller
 * writes the remainder last. System call failures during a replacement reach the caller as IoError
 * naming the target path.
 */
#include "platform/json/json_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/json/compact_json_list.h"

namespace ov {
namespace {

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  // The unsigned type matters: as signed char, the bytes of "é" would be negative, pass the test
  // below 0x20 and be escaped instead of copied as UTF-8.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_number(std::string& out, const Json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // NaN and the infinities have no form in standard JSON, so a strict parser refuses text that
    // holds these words.
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
    else out += float_text(d);
    return;
  }
  out += text_form(v);
}

// Where the text goes: a string that a file writer empties now and then, so
// a large list is never held whole as text.
struct TextSink {
  std::string out;
  std::function<void(std::string_view)> flush;  // empty: keep everything
  // Runs only between members, so the text can pass 1 << 20 bytes (1 MiB) by what one long string
  // adds. Clearing the string rather than replacing it keeps the callers' references to `out`
  // valid.
  void checkpoint() {
    if (flush && out.size() >= kFlushBytes) {
      flush(out);
      out.clear();
    }
  }
  static constexpr std::size_t kFlushBytes = 1 << 20;
};

// `depth` is the level of the line the value starts on: members go one level deeper and the
// closing bracket returns to it. At depth 1, {"a": 1} puts its member after 8 spaces and its brace
// after 4.
void append_value(TextSink& sink, const Json& v, int depth) {
  std::string& out = sink.out;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 4, ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) { out += "{}"; return; }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        append_escaped(out, it.key());
        out += ": ";
        append_value(sink, it.value(), depth + 1);
        sink.checkpoint();
      }
      newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        append_value(sink, e, depth + 1);
        sink.checkpoint();
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::string: append_escaped(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: append_number(out, v); return;
    // Takes null, and also binary and discarded values, which JSON text cannot express.
    default: out += "null"; return;
  }
}

// The same text for a value kept compact, without building it as Json.
void append_value(TextSink& sink, CompactValue v, int depth) {
  std::string& out = sink.out;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 4, ' ');
  };
  if (v.is_object() || v.is_array()) {
    const bool object = v.is_object();
    // Comparing the ends finds an empty container without size(), which has to count.
    if (v.begin() == v.end()) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      if (object) {
        append_escaped(out, it.key());
        out += ": ";
      }
      append_value(sink, *it, depth + 1);
      sink.checkpoint();
    }
    newline(depth);
    out += object ? '}' : ']';
    return;
  }
  if (v.is_string()) {
    append_escaped(out, v.text());
    return;
  }
  // The argument is now a Json, so this picks the other overload and does not call itself.
  append_value(sink, v.to_json(), depth);  // a scalar: no allocation
}

// A compact list laid out as the Json list of the same elements.
void append_list(TextSink& sink, const CompactJsonList& list) {
  if (list.empty()) {
    sink.out += "[]";
    return;
  }
  sink.out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) sink.out += ',';
    // Four spaces are level 1, matching the depth passed below.
    sink.out += "\n    ";
    append_value(sink, list.view(i), 1);
    sink.checkpoint();
  }
  sink.out += "\n]";
}

}  // namespace

std::string io_error_text(int err, const std::filesystem::path& path) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path.string() + "'";
}

std::string dump_json_text(const Json& value) {
  TextSink sink;
  append_value(sink, value, 0);
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(sink.out);
}

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
    // with 6 left.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    done += static_cast<std::size_t>(n);
  }
}

// Writes what `produce` hands to its writer into a temporary file of the
// target's folder, then renames it over the target.
void replace_file_atomically(const std::filesystem::path& path,
                             const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  auto folder = path.parent_path();
  std::string tmpl = (folder.empty() ? std::filesystem::path(".") : folder).string() + "/." +
                     path.filename().string() + ".tmp.XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw IoError(io_error_text(errno, path));
  // Takes the error by value, since close and unlink may overwrite errno. It always throws.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw IoError(io_error_text(err, path));
  };
  try {
    produce([fd](std::string_view chunk) { write_all(fd, chunk.data(), chunk.size()); });
  } catch (const std::system_error& e) {
    fail(e.code().value());
  } catch (...) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw;
  }
  // Must precede the rename, or a crash could leave the target's name on incomplete data.
  if (::fsync(fd) != 0) fail(errno);
  ::fchmod(fd, 0644);
  // Does not go through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw IoError(io_error_text(err, path));
  }
  // Replaces an existing target in one step: a reader opens either the old file or the complete
  // new one.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw IoError(io_error_text(err, path));
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  replace_file_atomically(path, [&bytes](const std::function<void(std::string_view)>& write) { write(bytes); });
}

void write_json_file(const std::filesystem::path& path, const Json& value) {
  replace_file_atomically(path, [&value](const std::function<void(std::string_view)>& write) {
    TextSink sink;
    sink.flush = write;
    append_value(sink, value, 0);
    // Whatever came after the last checkpoint flush is still in the sink; for a small file that is
    // all of it.
    write(sink.out);
  });
}

std::string dump_json_text(const CompactJsonList& list) {
  TextSink sink;
  append_list(sink, list);
  return std::move(sink.out);
}

void write_json_file(const std::filesystem::path& path, const CompactJsonList& list) {
  replace_file_atomically(path, [&list](const std::function<void(std::string_view)>& write) {
    TextSink sink;
    sink.flush = write;
    append_list(sink, list);
    write(sink.out);
  });
}

Json read_json_file(const std::filesystem::path& path) {
  // The data files' one reader, whose containers come out at their size.
  JsonListFile file = read_json_list_file(path);
  // While a list is rebuilt, its compact and Json forms are both in memory.
  return file.is_list ? file.list.to_json() : std::move(file.other);
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError(io_error_text(errno ? errno : ENOENT, path));
  std::stringstream s;
  // An empty file sets failbit on `s`, not on `in`, and gives an empty string.
  s << in.rdbuf();
  if (in.bad()) throw IoError(io_error_text(EIO, path));
  return s.str();
}

}  // namespace ov
