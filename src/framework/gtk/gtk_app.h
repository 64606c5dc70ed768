// The window backend's run loop (Application::run): GTK and WebKit on the
// main thread.
#pragma once

#include "framework/config.h"

namespace orvanel::framework {

// The window class (WM_CLASS) and the program name that GTK reports follow
// the product, not the executable's file name: docks match the desktop entry
// by it. Call before the first window is made.
void name_the_program(const Config& config, const ProductIdentity& package);

}  // namespace orvanel::framework
