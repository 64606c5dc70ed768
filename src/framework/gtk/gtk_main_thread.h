// Posting work to the GTK main thread, the only thread that touches GTK and
// WebKit objects. Any thread may post; the main thread never waits.
#pragma once

#include <functional>

namespace orvanel::framework::gtk {

void post_to_main(std::function<void()> work);

}  // namespace orvanel::framework::gtk
