// One page call's answer channel, whichever carrier brought the call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "json_tree.h"
#include "main_thread.h"
#include "shell/app.h"

namespace shell {

// Finishes the call once, on the main thread: with the value's JSON text for a success, the
// error text for a failure. A call whose responder is dropped unanswered still gets an
// answer, so no page promise hangs.
class PendingAnswer {
 public:
  // Runs once on the main thread; it releases whatever it holds of the carrier.
  using Finish = std::function<void(bool ok, std::string text)>;

  PendingAnswer(MainThread& main, std::string command, Finish finish)
      : main_(main), command_(std::move(command)), finish_(std::move(finish)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (finish_) send(false, "command " + command_ + " gave no answer");
  }

  // A responder whose answers reach this channel.
  static Responder responder(std::shared_ptr<PendingAnswer> pending) {
    return Responder([pending = std::move(pending)](bool ok, Json value) {
      if (ok) {
        pending->send(true, dump_json(value));
      } else {
        pending->send(false, value.is_string() ? value.get<std::string>() : dump_json(value));
      }
    });
  }

 private:
  void send(bool ok, std::string text) {
    Finish finish = std::exchange(finish_, nullptr);
    if (!finish) return;
    if (main_.is_current()) {
      finish(ok, std::move(text));
    } else {
      // When the loop is gone the carrier is abandoned with the process.
      main_.post([finish = std::move(finish), ok, text = std::move(text)]() mutable { finish(ok, std::move(text)); });
    }
  }

  MainThread& main_;
  std::string command_;
  Finish finish_;
};

}  // namespace shell
