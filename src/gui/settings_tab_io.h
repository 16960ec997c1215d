#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <string>
#include <utility>

// File writes of the settings tabs: off the event thread, one at a time and in the order the
// user made them, so two quick clicks never land in the file in the wrong order.
namespace corvane::gui {

class WriteQueue : public QObject {
 public:
  explicit WriteQueue(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }
  // A write already started is finished before the tab goes, so no file is left half done.
  ~WriteQueue() override { pool_.waitForDone(); }

  // Runs `work` on the queue's thread, then `done(error)` on the event thread unless the queue
  // has gone; `error` is empty when `work` returned without throwing.
  template <class Work, class Done>
  void post(Work work, Done done) {
    using Result = std::optional<std::string>;
    auto* watcher = new QFutureWatcher<Result>(this);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, this,
                     [watcher, done = std::move(done)]() mutable {
                       watcher->deleteLater();
                       done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(&pool_, [work = std::move(work)]() mutable -> Result {
      try {
        work();
        return std::nullopt;
      } catch (const std::exception& e) {
        return std::string(e.what());
      } catch (...) {
        return std::string("unknown error");
      }
    }));
  }

 private:
  QThreadPool pool_;
};

}  // namespace corvane::gui
