#include "utils/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::utils {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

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

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;  // best effort: the rename itself already happened
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void write_json_atomic(const fs::path& path, const nlohmann::json& data,
                       const JsonWriteOptions& options) {
  const fs::path target = fs::absolute(path);
  const fs::path dir = target.parent_path();
  // Serialise first: a value that can't be written must not cost a temporary file.
  const std::string text = data.dump(options.indent, ' ', options.ensure_ascii);

  std::string tmpl = (dir / ".tmp_XXXXXX.json").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), 5);
  if (fd < 0) throw_errno("cannot create a temporary file in " + dir.string());
  const std::string tmp(buf.data());

  try {
    write_all(fd, text, "cannot write " + tmp);
    if (::fsync(fd) != 0) throw_errno("cannot flush " + tmp);
    if (::close(fd) != 0) {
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

}  // namespace corvane::utils
