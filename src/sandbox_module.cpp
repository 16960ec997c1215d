// The simulated world as a module the launcher loads only for the sandbox's bot and key check:
// the real bot process never maps the fakes, their HTTP server or the world.
#include <filesystem>
#include <iostream>

#include "sandbox/bot_main.h"

extern "C" {

__attribute__((visibility("default"))) int corvane_sandbox_run_bot(const char* home) {
  return corvane::sandbox::run_sandbox_bot(std::filesystem::path(home));
}

__attribute__((visibility("default"))) int corvane_sandbox_run_check_keys(const char* home) {
  return corvane::sandbox::run_sandbox_check_keys(std::filesystem::path(home), std::cout);
}
}
