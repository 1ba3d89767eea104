/*
 * Responder is a shared handle over one State holding the sink and a done flag. Copies share that
 * state, and the first copy to answer wins the atomic exchange; later answers are dropped. When
 * the last copy is destroyed unanswered, State's destructor sends a failure. resolve and reject
 * serialise their value and then go through answer.
 */
#include "command/responder.h"

#include <nlohmann/json.hpp>

#include "json/json_writer.h"

namespace pivlo::command {

struct Responder::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  // A handler that loses its responder still answers, so no page call stays pending.
  ~State() {
    // The exchange also marks the state as done, so the fallback failure is sent at most once and
    // only when nothing answered before.
    if (!done.exchange(true) && sink) {
      sink(Answer{false, nlohmann::json("command ended without an answer").dump()});
    }
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
Responder::~Responder() = default;

void Responder::answer(Answer answer) const {
  // A moved-from Responder has a null state: it answers nothing, and answered reports true.
  if (!state_ || state_->done.exchange(true)) return;  // exactly once
  // The sink runs on the answering thread, after done is set and without a lock.
  if (state_->sink) state_->sink(std::move(answer));
}

bool Responder::answered() const { return !state_ || state_->done.load(); }

void Responder::resolve(const nlohmann::json& value) const {
  resolve_json_text(json::write_json(value));
}
void Responder::resolve_null() const { resolve_json_text("null"); }
void Responder::resolve_json_text(std::string json_text) const {
  answer(Answer{true, std::move(json_text)});
}
void Responder::resolve_bytes(platform::Bytes bytes) const {
  answer(Answer{true, std::move(bytes)});
}
void Responder::reject(const nlohmann::json& error) const {
  answer(Answer{false, json::write_json(error)});
}
// The message becomes a JSON string, so the page receives quoted text: "boom" is sent as
// "\"boom\"".
void Responder::reject(const std::string& message) const { reject(nlohmann::json(message)); }

}  // namespace pivlo::command
