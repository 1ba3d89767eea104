// A Wayland compositor cut down to what xdg-activation needs, for testing the client side where
// no real compositor offers the protocol (Weston 10 does not): surfaces from wl_compositor and,
// when asked for, xdg_activation_v1, which answers every token commit at once. It serves one
// client over a socket pair on a thread of its own and writes down each activation request.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pivlo::test_support {

class FakeActivationCompositor {
 public:
  explicit FakeActivationCompositor(bool offer_activation);
  ~FakeActivationCompositor();
  FakeActivationCompositor(const FakeActivationCompositor&) = delete;
  FakeActivationCompositor& operator=(const FakeActivationCompositor&) = delete;

  // The client's end of the connection (for wl_display_connect_to_fd, which takes it over).
  int client_fd() const { return client_fd_; }

  // The requests so far, in order: "get_activation_token", "token.set_serial <serial>",
  // "token.set_app_id <id>", "token.set_surface <surface id>", "token.commit" (answered with
  // "token-<n>"), "token.destroy", "activate <token> <surface id>".
  std::vector<std::string> requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  int client_fd_ = -1;
};

}  // namespace pivlo::test_support
