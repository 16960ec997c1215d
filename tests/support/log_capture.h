/*
 * Registers an in-memory sink with the logging system when constructed and removes it by its id
 * when destroyed, so a test can inspect what was logged while the object lives. records() copies
 * the sink's vector under its mutex. messages(), contains() and count() each work on such a copy,
 * so a record written during a query shows up only in a later one.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/log.h"

namespace corvane::test {

// Collects log records for the lifetime of the object.
class LogCapture {
 public:
  // Filtering by min is left to add_sink. sink_ is declared before id_, so it is built before
  // add_sink receives it.
  explicit LogCapture(log::Level min = log::Level::Debug)
      : sink_(std::make_shared<Sink>()), id_(log::add_sink(sink_, min)) {}
  ~LogCapture() { log::remove_sink(id_); }

  std::vector<log::Record> records() const {
    std::lock_guard lock(sink_->mu);
    return sink_->records;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : records())
      out.push_back(r.message);
    return out;
  }
  bool contains(const std::string& text) const {
    auto msgs = messages();
    return std::any_of(msgs.begin(), msgs.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
  }
  int count(log::Level level) const {
    auto recs = records();
    return static_cast<int>(std::count_if(recs.begin(), recs.end(),
                                          [&](const log::Record& r) { return r.level == level; }));
  }

 private:
  struct Sink : log::Sink {
    std::mutex mu;
    std::vector<log::Record> records;
    // Only the record is kept; the string argument is dropped.
    void write(const log::Record& r, const std::string&) override {
      std::lock_guard lock(mu);
      records.push_back(r);
    }
  };
  std::shared_ptr<Sink> sink_;
  log::SinkId id_;
};

}  // namespace corvane::test
