// Every WebKitGTK/GTK include and version check of the backend lives here.
#pragma once

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is required (request bodies of custom schemes)"
#endif
