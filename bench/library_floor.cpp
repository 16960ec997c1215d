// The resident memory the bot's shared libraries cost before any of our code runs: the same
// libraries, started as the bot starts them (libcurl with OpenSSL, libxml2, SQLite in WAL mode,
// simdjson, fmt), and the same number of idle threads. idle_footprint.sh reports it beside the
// bot's own figure, so the part that is ours can be read off.
#include <curl/curl.h>
#include <fmt/format.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <utf8proc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const std::string db_file = argc > 1 ? argv[1] : "floor.db";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  xmlInitParser();
  sqlite3* db = nullptr;
  sqlite3_open(db_file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x)", nullptr, nullptr,
               nullptr);
  simdjson::ondemand::parser json;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_Digest("x", 1, digest, &digest_len, EVP_sha256(), nullptr);
  utf8proc_uint8_t* folded = utf8proc_NFKC_Casefold(reinterpret_cast<const utf8proc_uint8_t*>("X"));
  std::free(folded);
  std::puts(fmt::format("{} ready", digest_len).c_str());
  std::fflush(stdout);

  // The bot idles with its main loop, the scheduler, the Telegram poller and the approval
  // worker: four threads in all.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::hours(1));
    });
  std::this_thread::sleep_for(std::chrono::hours(1));
  curl_easy_cleanup(curl);
  sqlite3_close(db);
  for (auto& t : threads)
    t.join();
}
