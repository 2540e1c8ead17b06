#include <atomic>

#include "shell/app.h"

namespace shell {

struct Responder::State {
  std::function<void(bool ok, Json value)> deliver;
  std::atomic<bool> answered{false};
};

Responder::Responder(std::function<void(bool ok, Json value)> deliver)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::resolve(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->deliver) state_->deliver(true, std::move(value));
}

void Responder::reject(std::string text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->deliver) state_->deliver(false, Json(std::move(text)));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace shell
