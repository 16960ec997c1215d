/*
 * Tests copying a CA bundle into a directory and pointing the two certificate environment
 * variables at the copy. Also tests choosing the program directory from CORVANE_HOME or the
 * running executable's folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"
#include "utils/program_dir.h"

namespace corvane::utils {
namespace {

namespace fs = std::filesystem;

// Restores the variables the CA pinning sets.
class CaEnvGuard {
 public:
  // Constructor and destructor both unset the two variables, so each test starts and ends with
  // neither set.
  CaEnvGuard() {
    for (const char* k : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"})
      ::unsetenv(k);
  }
  ~CaEnvGuard() {
    for (const char* k : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"})
      ::unsetenv(k);
  }
};

TEST(CaBundle, CopiedWhenMissingOrDifferentAndSwappedInWhole) {
  CaEnvGuard guard;
  test::TempDir dir;
  const auto src = dir / "bundle.pem";
  test::write_file(src, "CERTS-1");
  pin_ca_bundle(dir.path(), src);
  const auto dest = dir / "cacert.pem";
  EXPECT_EQ(test::read_file(dest), "CERTS-1");
  EXPECT_EQ(std::string(std::getenv("SSL_CERT_FILE")), dest.string());
  EXPECT_EQ(std::string(std::getenv("REQUESTS_CA_BUNDLE")), dest.string());

  // Same length as before, so the copy must be replaced on content, not on size alone.
  test::write_file(src, "CERTS-2");  // same size, other certificates: replaced
  pin_ca_bundle(dir.path(), src);
  EXPECT_EQ(test::read_file(dest), "CERTS-2");

  test::write_file(src, "CERTS-TWO");
  pin_ca_bundle(dir.path(), src);
  EXPECT_EQ(test::read_file(dest), "CERTS-TWO");
  // Only the source and cacert.pem may remain after three pins, so no temporary file from a swap
  // is left.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2) << "no temporary file is left behind";

  test::write_file(src, "");  // an empty source never replaces a good bundle
  pin_ca_bundle(dir.path(), src);
  EXPECT_EQ(test::read_file(dest), "CERTS-TWO");
}

TEST(CaBundle, MissingSourceIsIgnored) {
  CaEnvGuard guard;
  test::TempDir dir;
  // A missing source leaves no copy and sets no variable.
  EXPECT_NO_THROW(pin_ca_bundle(dir.path(), dir / "nope.pem"));
  EXPECT_FALSE(fs::exists(dir / "cacert.pem"));
  EXPECT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
}

TEST(ProgramDirectory, HomeVariableWins) {
  test::TempDir dir;
  ::setenv("CORVANE_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(program_directory(), dir.path());
  ::unsetenv("CORVANE_HOME");
  // Without the variable, the answer is the folder of the executable as read from /proc/self/exe.
  EXPECT_EQ(program_directory(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace corvane::utils
