/*
 * Tests atomic writing and bounded reading in utils/fileio. Each write must leave no file with the
 * .tmp_ prefix behind, whether it succeeds or throws, and a failed write must leave the old target
 * as it was. Each read sorts a path into Ok, Missing, Malformed or Unreadable, turning away
 * directories, FIFOs and files past MAX_READ_BYTES.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>

#include "support/temp_dir.h"
#include "utils/fileio.h"

namespace corvane::utils {
namespace {

namespace fs = std::filesystem;

// rfind at position 0 is a prefix test. Only the top level of dir is scanned.
std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name.rfind(".tmp_", 0) == 0) out.push_back(name);
  }
  return out;
}

TEST(WriteJsonAtomic, ReplacesTheTargetWithTheGivenOptions) {
  test::TempDir dir;
  const auto target = dir / "parked_listings.json";
  test::write_file(target, "old");
  write_json_atomic(target, nlohmann::json{{"name", "Нож"}}, {2, false});
  EXPECT_EQ(test::read_file(target), "{\n  \"name\": \"Нож\"\n}");
  write_json_atomic(target, nlohmann::json{{"name", "Нож"}});
  EXPECT_EQ(test::read_file(target), R"({"name":"\u041d\u043e\u0436"})");
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(WriteJsonAtomic, RelativePathWritesIntoTheCurrentDirectory) {
  test::TempDir dir;
  const auto cwd = fs::current_path();
  // The working directory is process-wide, so it is restored right after the write, before any
  // assertion runs.
  fs::current_path(dir.path());
  write_json_atomic("state.json", nlohmann::json{{"paused", true}});
  fs::current_path(cwd);
  EXPECT_EQ(nlohmann::json::parse(test::read_file(dir / "state.json"))["paused"], true);
}

TEST(WriteJsonAtomic, FailureLeavesTheOldTargetAndNoTemporaryFile) {
  test::TempDir dir;
  // The rename fails: the target is a directory with content.
  const auto target = dir / "bot_state.json";
  // A rename cannot replace a non-empty directory, so the final step of the write fails.
  fs::create_directory(target);
  test::write_file(target / "keep", "x");
  EXPECT_THROW(write_json_atomic(target, nlohmann::json{{"a", 1}}), std::system_error);
  EXPECT_EQ(test::read_file(target / "keep"), "x");
  EXPECT_TRUE(temp_files(dir.path()).empty());

  // Text that isn't valid UTF-8 can't be written; the old file stays.
  const auto settings = dir / "settings.json";
  test::write_file(settings, "{}");
  // nlohmann::json throws its own type when dumping invalid UTF-8, hence EXPECT_ANY_THROW.
  EXPECT_ANY_THROW(write_json_atomic(settings, nlohmann::json{{"a", "\xff"}}));
  EXPECT_EQ(test::read_file(settings), "{}");
  EXPECT_TRUE(temp_files(dir.path()).empty());

  // No directory to write into.
  EXPECT_THROW(write_json_atomic(dir / "missing" / "x.json", nlohmann::json::object()),
               std::system_error);
}

TEST(WriteJsonAtomic, TheFileIsTheOwnersAloneWhateverTheUmask) {
  test::TempDir dir;
  // Under umask 022, a new file would normally get 0644. The 0600 expected below shows that the
  // writer sets the mode itself. The umask is process-wide, so it is put back at once.
  const mode_t old = ::umask(022);
  write_json_atomic(dir / "gui_control.json", nlohmann::json{{"paused", true}});
  write_text_atomic(dir / "settings.json.broken", "{");
  ::umask(old);
  for (const char* name : {"gui_control.json", "settings.json.broken"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(ReadFiles, OnlyRegularFilesAreRead) {
  test::TempDir dir;
  test::write_file(dir / "ok.json", R"({"a": 1})");
  test::write_file(dir / "broken.json", R"({"a": )");
  // 5000 nested arrays are readable as text but must be reported Malformed by the JSON reader.
  test::write_file(dir / "deep.json", std::string(5000, '[') + std::string(5000, ']'));
  fs::create_directory(dir / "dir.json");
  // Opening a FIFO for reading blocks until a writer appears, so this row would hang if the reader
  // treated it as a regular file.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  const struct {
    const char* name;
    ReadStatus file;  // read_regular_file
    ReadStatus json;  // read_json_file
  } rows[] = {
      {"ok.json", ReadStatus::Ok, ReadStatus::Ok},
      {"broken.json", ReadStatus::Ok, ReadStatus::Malformed},
      {"deep.json", ReadStatus::Ok, ReadStatus::Malformed},
      {"dir.json", ReadStatus::Unreadable, ReadStatus::Unreadable},
      {"fifo.json", ReadStatus::Unreadable, ReadStatus::Unreadable},  // and returns at once
      {"missing.json", ReadStatus::Missing, ReadStatus::Missing},
  };
  for (const auto& r : rows) {
    const FileRead f = read_regular_file(dir / r.name);
    EXPECT_EQ(f.status, r.file) << r.name;
    // The error text is empty exactly for Ok and Missing; every other status carries a message.
    EXPECT_EQ(f.error.empty(), r.file == ReadStatus::Ok || r.file == ReadStatus::Missing) << r.name;
    const JsonRead j = read_json_file(dir / r.name);
    EXPECT_EQ(j.status, r.json) << r.name;
    // Only ok.json parses, so it is the only row whose value is compared.
    if (r.json == ReadStatus::Ok) {
      EXPECT_EQ(j.value, (nlohmann::json{{"a", 1}})) << r.name;
    }
  }
}

// A file past the cap is unreadable, and said to be, without its size ever being allocated:
// a sparse file of 60 GB costs no disk and once ended the process.
TEST(ReadFiles, FilesPastTheCapAreUnreadable) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::uintmax_t size;
    ReadStatus want;
  } rows[] = {
      {"at the cap", MAX_READ_BYTES, ReadStatus::Ok},
      {"a byte past it", MAX_READ_BYTES + 1, ReadStatus::Unreadable},
      {"sixty gigabytes", std::uintmax_t{60} << 30, ReadStatus::Unreadable},
  };
  for (const auto& r : rows) {
    // The same file is reused. write_file truncates it to empty, and resize_file then extends it
    // with zeros, sparsely on common file systems.
    const auto file = dir / "settings.json";
    test::write_file(file, "");
    fs::resize_file(file, r.size);
    const FileRead f = read_regular_file(file);
    EXPECT_EQ(f.status, r.want) << r.name;
    EXPECT_EQ(f.text.size(), r.want == ReadStatus::Ok ? r.size : 0u) << r.name;
    if (r.want != ReadStatus::Ok) {
      EXPECT_NE(f.error.find("16"), std::string::npos) << f.error;
    }
    // At the cap, the text is MAX_READ_BYTES zero bytes, which is not JSON, so read_json_file
    // reports Malformed.
    EXPECT_EQ(read_json_file(file).status,
              r.want == ReadStatus::Ok ? ReadStatus::Malformed : ReadStatus::Unreadable)
        << r.name;
  }
}

}  // namespace
}  // namespace corvane::utils
