// The sandbox clears its own directory at every start: it must never clear anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sandbox/world.h"
#include "support/temp_dir.h"

namespace corvane::sandbox {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Host options with economy turned off; every World::host call in these tests uses them.
World::Options quiet() {
  World::Options o;
  o.economy = false;
  return o;
}

// The user's own files in the program directory, as a real run leaves them.
void plant_user_files(const fs::path& home) {
  // Seeds a fixed set of user files and a logs folder; expect_user_files_kept reads back these
  // exact contents, so the two must change together.
  write_file(home / "account.maFile", "user maFile");
  write_file(home / "arbitrage.db", "user books");
  write_file(home / "parked_listings.json", "[]");
  write_file(home / ".env", "CSFLOAT_API_KEY=user-key\n");
  fs::create_directory(home / "logs");
  write_file(home / "logs" / "bot_2026-12-16.log", "user log");
}

// Fails if any file planted above is missing or its text has changed.
void expect_user_files_kept(const fs::path& home) {
  EXPECT_EQ(read_file(home / "account.maFile"), "user maFile");
  EXPECT_EQ(read_file(home / "arbitrage.db"), "user books");
  EXPECT_EQ(read_file(home / "parked_listings.json"), "[]");
  EXPECT_EQ(read_file(home / ".env"), "CSFLOAT_API_KEY=user-key\n");
  EXPECT_EQ(read_file(home / "logs" / "bot_2026-12-16.log"), "user log");
}

TEST(SandboxDir, ALinkOrAFileInItsPlaceIsRefusedAndNothingIsTouched) {
  // row labels the trace, plant puts something at home/sandbox in place of a folder, and says is
  // text the error must contain.
  struct Case {
    const char* row;
    void (*plant)(const fs::path& home, const fs::path& outside);
    const char* says;
  } cases[] = {
      {"a link to the program directory",
       [](const fs::path& home, const fs::path&) {
         // The target "." is resolved from the link's own folder, so the link points at home
         // itself: clearing it would clear the user's files.
         fs::create_directory_symlink(".", home / "sandbox");
       },
       "symbolic link"},
      {"a link to a folder elsewhere",
       [](const fs::path& home, const fs::path& outside) {
         fs::create_directory_symlink(outside, home / "sandbox");
       },
       "symbolic link"},
      {"a dangling link",
       [](const fs::path& home, const fs::path& outside) {
         // The target does not exist; the loop later checks that host did not create it by
         // following the link.
         fs::create_directory_symlink(outside / "none", home / "sandbox");
       },
       "symbolic link"},
      {"a file", [](const fs::path& home, const fs::path&) { write_file(home / "sandbox", "x"); },
       "not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case gets a fresh home and outside, both seeded with user files, so clearing through a
    // link would show in either one.
    TempDir home;
    TempDir outside;
    plant_user_files(home.path());
    plant_user_files(outside.path());
    c.plant(home.path(), outside.path());
    std::string error;
    // sandbox_dir under home is now a link or a file; host must return null, explain in error, and
    // touch nothing.
    auto world = World::host(sandbox_dir(home.path()), quiet(), error);
    EXPECT_EQ(world, nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    expect_user_files_kept(home.path());
    expect_user_files_kept(outside.path());
    EXPECT_FALSE(fs::exists(outside / "none"));
  }
}

// A fresh start clears the earlier run's books and day logs, and nothing it did not write.
TEST(SandboxDir, AFreshStartClearsOnlyWhatTheSandboxWrote) {
  TempDir home;
  const fs::path dir = sandbox_dir(home.path());
  // Seeds what an earlier run wrote (the top-level day log and the database) next to the user's
  // note and a nested copy with the same log name; only the first two may go.
  fs::create_directories(dir / "logs");
  write_file(dir / "logs" / "bot_2026-12-16.log", "earlier run");
  write_file(dir / "logs" / "my notes.txt", "the user's");
  fs::create_directory(dir / "logs" / "kept");
  write_file(dir / "logs" / "kept" / "bot_2026-12-16.log", "the user's copy");
  write_file(dir / "arbitrage.db", "earlier books");
  std::string error;
  auto world = World::host(dir, quiet(), error);
  ASSERT_NE(world, nullptr) << error;
  EXPECT_FALSE(fs::exists(dir / "logs" / "bot_2026-12-16.log"));
  EXPECT_FALSE(fs::exists(dir / "arbitrage.db"));
  EXPECT_EQ(read_file(dir / "logs" / "my notes.txt"), "the user's");
  EXPECT_EQ(read_file(dir / "logs" / "kept" / "bot_2026-12-16.log"), "the user's copy");
}

}  // namespace
}  // namespace corvane::sandbox
