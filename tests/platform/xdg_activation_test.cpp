// The xdg-activation requests the backend makes, as a compositor receives them. Weston 10 (the
// compositor of the Wayland test run) offers no xdg_activation_v1, so what a compositor does with
// them cannot be seen there; here a cut-down compositor writes them down instead.
#include <gtest/gtest.h>

#include <wayland-client.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_activation_compositor.h"
#include "platform/gtk/xdg_activation.h"

namespace pivlo::platform::gtk {
namespace {

using test_support::FakeActivationCompositor;

// A client connection with one surface, as GDK has for a shown window.
class Client {
 public:
  explicit Client(int fd) : display_(wl_display_connect_to_fd(fd)) {
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kListener, &compositor_);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (compositor_) surface_ = wl_compositor_create_surface(compositor_);
  }
  ~Client() {
    if (surface_) wl_surface_destroy(surface_);
    if (compositor_) wl_compositor_destroy(compositor_);
    wl_display_disconnect(display_);
  }
  wl_display* display() const { return display_; }
  wl_surface* surface() const { return surface_; }
  std::string surface_id() const {
    return std::to_string(wl_proxy_get_id(reinterpret_cast<wl_proxy*>(surface_)));
  }
  // Waits until the compositor has handled every request sent so far.
  void sync() { wl_display_roundtrip(display_); }

 private:
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
      *static_cast<wl_compositor**>(data) = static_cast<wl_compositor*>(
          wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kListener{global, global_remove};

  wl_display* display_;
  wl_compositor* compositor_ = nullptr;
  wl_surface* surface_ = nullptr;
};

TEST(XdgActivation, AttentionIsATokenWithoutUserActionThatActivatesTheSurface) {
  FakeActivationCompositor compositor(true);
  Client client(compositor.client_fd());
  ASSERT_NE(client.surface(), nullptr);
  {
    XdgActivation activation(client.display());
    ASSERT_TRUE(activation.available());
    EXPECT_TRUE(activation.request_attention(client.surface()));
    EXPECT_TRUE(activation.request_attention(client.surface()));
    client.sync();
  }
  const std::string surface = client.surface_id();
  // No serial: the compositor knows no input event asked for it and marks the window instead of
  // focusing it.
  EXPECT_EQ(
      compositor.requests(),
      (std::vector<std::string>{"get_activation_token", "token.set_surface " + surface,
                                "token.commit", "token.destroy", "activate token-1 " + surface,
                                "get_activation_token", "token.set_surface " + surface,
                                "token.commit", "token.destroy", "activate token-2 " + surface}));
}

TEST(XdgActivation, TokenOfALaunchOrClickActivatesTheSurfaceAsGiven) {
  FakeActivationCompositor compositor(true);
  Client client(compositor.client_fd());
  {
    XdgActivation activation(client.display());
    EXPECT_TRUE(activation.activate(client.surface(), "token-from-the-launcher"));
    EXPECT_FALSE(activation.activate(client.surface(), ""));
    EXPECT_FALSE(activation.activate(nullptr, "token"));
    EXPECT_FALSE(activation.request_attention(nullptr));
    client.sync();
  }
  EXPECT_EQ(compositor.requests(),
            std::vector<std::string>{"activate token-from-the-launcher " + client.surface_id()});
}

TEST(XdgActivation, CompositorWithoutTheProtocolIsLeftAlone) {
  FakeActivationCompositor compositor(false);
  Client client(compositor.client_fd());
  XdgActivation activation(client.display());
  EXPECT_FALSE(activation.available());
  EXPECT_FALSE(activation.request_attention(client.surface()));
  EXPECT_FALSE(activation.activate(client.surface(), "token"));
  client.sync();
  EXPECT_TRUE(compositor.requests().empty());
}

}  // namespace
}  // namespace pivlo::platform::gtk
