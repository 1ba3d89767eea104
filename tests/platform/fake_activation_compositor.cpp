/*
 * Runs a minimal in-process Wayland server for one client connected over a socket pair: it
 * advertises wl_compositor, whose surfaces and regions can only be created and destroyed, and,
 * when asked, xdg_activation_v1. The shared State holds the display, the dispatch thread, a stop
 * flag and a mutex-guarded log; the compositor, activation and token resources carry it as user
 * data so their handlers can log into it. A token commit is answered at once with a done event
 * carrying "token-<n>". The constructor starts a thread that dispatches and flushes until the
 * destructor sets stop and joins it, and only then are clients and display destroyed.
 */
#include "fake_activation_compositor.h"

#include <sys/socket.h>
#include <wayland-server.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "xdg-activation-v1-server-protocol.h"

namespace pivlo::test_support {

// Held by shared_ptr and copied into the dispatch thread's lambda.
struct FakeActivationCompositor::State {
  wl_display* display = nullptr;
  std::thread thread;
  // Atomic because the destructor's thread writes it while the dispatch loop reads it.
  std::atomic<bool> stop{false};
  // Mutable so requests() const can lock; guards requests and tokens_given, written by handlers on
  // the dispatch thread and read from the caller's thread.
  mutable std::mutex mutex;
  std::vector<std::string> requests;
  int tokens_given = 0;

  void note(std::string request) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
  }
};

namespace {

using State = FakeActivationCompositor::State;

// Valid only for resources whose user data was set to the State.
State& state_of(wl_resource* resource) {
  return *static_cast<State*>(wl_resource_get_user_data(resource));
}

// Optional surface arguments may be null; these are logged as "null", others by protocol object
// id.
std::string id_of(wl_resource* resource) {
  return resource ? std::to_string(wl_resource_get_id(resource)) : "null";
}

void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Surfaces and regions only need to exist (and go): every other request stays unset.
const struct wl_surface_interface kSurface = [] {
  struct wl_surface_interface implementation{};
  implementation.destroy = destroy_resource;
  return implementation;
}();
const struct wl_region_interface kRegion = [] {
  struct wl_region_interface implementation{};
  implementation.destroy = destroy_resource;
  return implementation;
}();

void create_surface(wl_client* client, wl_resource* compositor, uint32_t id) {
  // The surface takes the version the client bound the compositor at.
  wl_resource* surface =
      wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
  wl_resource_set_implementation(surface, &kSurface, nullptr, nullptr);
}

void create_region(wl_client* client, wl_resource* compositor, uint32_t id) {
  wl_resource* region =
      wl_resource_create(client, &wl_region_interface, wl_resource_get_version(compositor), id);
  wl_resource_set_implementation(region, &kRegion, nullptr, nullptr);
}

const struct wl_compositor_interface kCompositor = {.create_surface = create_surface,
                                                    .create_region = create_region};

void bind_compositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, version, id);
  wl_resource_set_implementation(resource, &kCompositor, data, nullptr);
}

void token_set_serial(wl_client*, wl_resource* token, uint32_t serial, wl_resource*) {
  state_of(token).note("token.set_serial " + std::to_string(serial));
}
void token_set_app_id(wl_client*, wl_resource* token, const char* app_id) {
  state_of(token).note(std::string("token.set_app_id ") + app_id);
}
void token_set_surface(wl_client*, wl_resource* token, wl_resource* surface) {
  state_of(token).note("token.set_surface " + id_of(surface));
}
// The counter is raised under the lock, so values run token-1, token-2 and so on; done is sent at
// once.
void token_commit(wl_client*, wl_resource* token) {
  State& state = state_of(token);
  state.note("token.commit");
  std::string value;
  {
    std::lock_guard lock(state.mutex);
    value = "token-" + std::to_string(++state.tokens_given);
  }
  xdg_activation_token_v1_send_done(token, value.c_str());
}
void token_destroy(wl_client*, wl_resource* token) {
  // Logged before destroying, since the State is reached through the token.
  state_of(token).note("token.destroy");
  wl_resource_destroy(token);
}

const struct xdg_activation_token_v1_interface kToken = {.set_serial = token_set_serial,
                                                         .set_app_id = token_set_app_id,
                                                         .set_surface = token_set_surface,
                                                         .commit = token_commit,
                                                         .destroy = token_destroy};

void get_activation_token(wl_client* client, wl_resource* activation, uint32_t id) {
  State& state = state_of(activation);
  state.note("get_activation_token");
  wl_resource* token = wl_resource_create(client, &xdg_activation_token_v1_interface,
                                          wl_resource_get_version(activation), id);
  // The token carries the same State, so its requests land in the same log.
  wl_resource_set_implementation(token, &kToken, &state, nullptr);
}

void activate(wl_client*, wl_resource* activation, const char* token, wl_resource* surface) {
  state_of(activation).note(std::string("activate ") + token + " " + id_of(surface));
}

const struct xdg_activation_v1_interface kActivation = {
    .destroy = destroy_resource,
    .get_activation_token = get_activation_token,
    .activate = activate};

void bind_activation(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &xdg_activation_v1_interface, version, id);
  wl_resource_set_implementation(resource, &kActivation, data, nullptr);
}

}  // namespace

FakeActivationCompositor::FakeActivationCompositor(bool offer_activation)
    : state_(std::make_shared<State>()) {
  state_->display = wl_display_create();
  // wl_compositor at version 4; activation at version 1 only when offered, so the client can be
  // seen both with and without it.
  wl_global_create(state_->display, &wl_compositor_interface, 4, state_.get(), bind_compositor);
  if (offer_activation)
    wl_global_create(state_->display, &xdg_activation_v1_interface, 1, state_.get(),
                     bind_activation);
  int fds[2];
  // If the pair cannot be made, no client or thread exists and client_fd_ stays -1; the
  // destructor's joinable check then skips the join.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  // The display takes the server end; the other end is kept for the test's client.
  wl_client_create(state_->display, fds[0]);
  client_fd_ = fds[1];
  state_->thread = std::thread([state = state_] {
    wl_event_loop* loop = wl_display_get_event_loop(state->display);
    while (!state->stop) {
      // The 20 ms timeout bounds how long a stop request waits; flushing sends queued events such
      // as done.
      wl_event_loop_dispatch(loop, 20);
      wl_display_flush_clients(state->display);
    }
  });
}

FakeActivationCompositor::~FakeActivationCompositor() {
  // The thread must stop before the display it uses is destroyed.
  state_->stop = true;
  if (state_->thread.joinable()) state_->thread.join();
  wl_display_destroy_clients(state_->display);
  wl_display_destroy(state_->display);
}

std::vector<std::string> FakeActivationCompositor::requests() const {
  // Returns a copy taken under the lock, a snapshot safe to read while the thread keeps logging.
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace pivlo::test_support
