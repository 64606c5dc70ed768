// The dialog backend on GTK: file choosers and message boxes, modal to the
// window of the call's label (when it is open), answered from their
// "response" signal so the main loop keeps running while they are up.
// Main thread only.
#pragma once

#include <memory>

#include "framework/plugins/dialog_plugin.h"

namespace orvanel::framework::gtk {

std::shared_ptr<plugins::DialogBackend> make_gtk_dialog_backend();

}  // namespace orvanel::framework::gtk
