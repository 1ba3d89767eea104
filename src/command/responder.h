// The answer to one page call: given exactly once, from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "platform/types.h"

namespace pivlo::command {

// What travels back to the page: JSON text or raw bytes, as success or failure.
struct Answer {
  bool ok = true;
  std::variant<std::string, platform::Bytes> body;  // JSON text, or raw bytes (success only)
};

class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = default;  // copies share the once-only state
  Responder& operator=(const Responder&) = default;
  ~Responder();

  void resolve(const nlohmann::json& value) const;
  void resolve_null() const;
  void resolve_json_text(std::string json_text) const;
  void resolve_bytes(platform::Bytes bytes) const;
  void reject(const nlohmann::json& error) const;
  void reject(const std::string& message) const;  // the usual case: a plain string
  void answer(Answer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pivlo::command
