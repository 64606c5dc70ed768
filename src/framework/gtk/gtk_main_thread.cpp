/*
 * Boxes the callable and queues it as a one-shot default-priority idle source; the destroy notify
 * deletes the box once it has run or been removed.
 */
#include "framework/gtk/gtk_main_thread.h"

#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

void post_to_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvanel::framework::gtk
