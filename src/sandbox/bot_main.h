#pragma once

#include <filesystem>

namespace corvane::sandbox {

// `corvane --sandbox --bot`: the bot process in the sandbox directory under `home`. It joins
// the world a sandbox panel hosts, or hosts one itself when none runs. Returns the exit code.
int run_sandbox_bot(const std::filesystem::path& home);

}  // namespace corvane::sandbox
