/*
 * File helpers for the control and settings files shared between processes. Writes go to a private
 * temporary file in the target's directory. That file is fsynced, renamed over the target, and
 * then the directory is synced, so readers see either the old file or the new one. Reads open the
 * path once and check the opened descriptor: only a regular file within MAX_READ_BYTES is read.
 * JSON reads layer the depth-limited parser on that.
 */
#include "utils/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "utils/json_read.h"

namespace corvane::utils {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string errno_text(int err) {
  return std::generic_category().message(err);
}

// write() may store only part of the text or be interrupted; the loop resumes after the bytes
// already written, and retries on EINTR.
void write_all(int fd, std::string_view text, const std::string& what) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(what);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Syncing the directory makes the rename itself durable, not just the file's contents.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the rename itself already happened
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void write_text_atomic(const fs::path& path, std::string_view text) {
  const fs::path target = fs::absolute(path);
  const fs::path dir = target.parent_path();

  // The temporary file sits in the target's own directory so the rename stays within one
  // filesystem. The 5 passed to mkstemps is the length of the ".json" suffix after the X's.
  std::string tmpl = (dir / ".tmp_XXXXXX.json").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkstemps creates the file 0600 whatever the umask; the rename keeps that mode.
  int fd = ::mkstemps(buf.data(), 5);
  if (fd < 0) throw_errno("cannot create a temporary file in " + dir.string());
  const std::string tmp(buf.data());

  try {
    write_all(fd, text, "cannot write " + tmp);
    if (::fsync(fd) != 0) throw_errno("cannot flush " + tmp);
    if (::close(fd) != 0) {
      // fd is cleared before throwing so the catch block does not close the descriptor a second
      // time.
      fd = -1;
      throw_errno("cannot close " + tmp);
    }
    fd = -1;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
      throw_errno("cannot replace " + target.string());
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  sync_dir(dir);
}

void write_json_atomic(const fs::path& path, const nlohmann::json& data,
                       const JsonWriteOptions& options) {
  // Serialise first: a value that can't be written must not cost a temporary file.
  const std::string text = data.dump(options.indent, ' ', options.ensure_ascii);
  write_text_atomic(path, text);
}

FileRead read_regular_file(const fs::path& path) {
  FileRead r;
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // A missing file is not an error: the default FileRead already says Missing with an empty
    // error.
    if (err == ENOENT) return r;
    r.status = ReadStatus::Unreadable;
    r.error = "не удалось открыть " + path.string() + ": " + errno_text(err);
    return r;
  }
  struct stat st {};
  // Checking the opened descriptor rather than the path means the file tested is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    r.status = ReadStatus::Unreadable;
    r.error = path.string() + " — не обычный файл";
    return r;
  }
  auto too_large = [&] {
    ::close(fd);
    r.status = ReadStatus::Unreadable;
    r.error = path.string() + " — больше 16 МБ, не читается";
    return r;
  };
  if (static_cast<unsigned long long>(st.st_size) > MAX_READ_BYTES) return too_large();
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      r.status = ReadStatus::Unreadable;
      r.error = "ошибка чтения " + path.string() + ": " + errno_text(err);
      return r;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The size from fstat is only a hint; the running total is checked again because the file can
    // grow during the read.
    if (text.size() > MAX_READ_BYTES) return too_large();  // it grew while it was read
  }
  ::close(fd);
  r.status = ReadStatus::Ok;
  r.text = std::move(text);
  return r;
}

JsonRead read_json_file(const fs::path& path) {
  FileRead f = read_regular_file(path);
  JsonRead r;
  r.status = f.status;
  r.error = std::move(f.error);
  if (f.status != ReadStatus::Ok) return r;
  auto parsed = parse_json(f.text);
  if (!parsed) {
    r.status = ReadStatus::Malformed;
    r.error = "в " + path.string() + " не JSON (или вложенность глубже " +
              std::to_string(MAX_JSON_DEPTH) + ")";
    return r;
  }
  r.value = std::move(*parsed);
  return r;
}

void create_private_dir(const fs::path& dir) {
  std::error_code ec;
  // mkdir applies 0700 only to a directory it creates itself; an existing directory keeps its
  // mode.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
}

void create_private_file(const fs::path& path) {
  // O_EXCL leaves any existing file untouched; the call only creates a file when nothing is there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace corvane::utils
