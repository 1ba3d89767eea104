// Renders the menu-bar model as a GtkMenuBar with accelerators.
//
// Linux has no counterpart of two macOS items, so they are left out: Services (no services
// menu exists) and Hide Others (a program cannot hide other programs' windows). A separator
// left doubled, leading or trailing by that is dropped as well.
#pragma once

#include <functional>

#include "platform/menu_model.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace pivlo::platform::gtk {

// Main thread. `perform` is called with the item's action when an item is chosen (by click or
// accelerator); it lives as long as the returned widget.
GtkWidget* build_menu_bar(const MenuBar& model, GtkAccelGroup* accelerators,
                          std::function<void(MenuAction)> perform);

// Opens the About window for `parent` (a GtkWindow), showing the largest of its icons; presents
// the one already open instead (one at a time for the application).
void show_about_dialog(GtkWidget* parent, const AboutMetadata& about);

}  // namespace pivlo::platform::gtk
