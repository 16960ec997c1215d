#pragma once

#include <filesystem>
#include <ostream>

namespace corvane::sandbox {

// `corvane --sandbox --bot`: the bot process in the sandbox directory under `home`. It joins
// the world a sandbox panel hosts, or hosts one itself when none runs. Returns the exit code.
int run_sandbox_bot(const std::filesystem::path& home);

// `corvane --sandbox --check-keys`: the key check against the running sandbox world (the
// panel's API tab runs it), with the sandbox's keys and addresses only.
int run_sandbox_check_keys(const std::filesystem::path& home, std::ostream& out);

}  // namespace corvane::sandbox
