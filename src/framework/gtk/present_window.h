// Bringing a window to the user: out of the minimised state, on top and
// focused, as a second start of the client does. Main thread only.
#pragma once

#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

void present_window(GtkWindow* window);

}  // namespace orvanel::framework::gtk
