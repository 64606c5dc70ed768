// What the window does with a navigation: the window only ever shows the
// application's own pages (and the development address when the window
// starts there). A page of the application that follows an outside URL of
// the opener's schemes hands it to the system's opener; one of the deep-link
// schemes takes the deep-link road; anything else is refused. An application
// page is loaded into a frame only below an application page.
//
// Pure decisions on URL texts, without a window; the window backend asks
// them from its policy signals. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config.h"

namespace orvanel::framework {

// The URL of a window's start page in the application scheme.
std::string start_page_url(const WindowSettings& settings);

struct NavigationPolicy {
  // Origins ("scheme://host[:port]") whose pages are the application's own.
  std::vector<std::string> own_origins;
  // Lower-case schemes of the deep-link plugin.
  std::vector<std::string> deep_link_schemes;
};

// The application scheme's origin, plus the origin of `dev_url` when the
// window's `start_url` is on it.
NavigationPolicy make_navigation_policy(std::string_view start_url,
                                        const std::optional<std::string>& dev_url,
                                        std::vector<std::string> deep_link_schemes);

enum class NavigationCause {
  followed,  // a link, a form or a script of the page (also into a new window)
  history,   // back, forward or reload: only pages the window has shown
  embedder,  // the client's own load, never a page's
};

struct NavigationRequest {
  std::string_view url;
  // The document in the window's top frame, which started the navigation.
  std::string_view top_document_url;
  NavigationCause cause = NavigationCause::followed;
  bool new_window = false;  // target=_blank, window.open
};

enum class NavigationVerdict {
  load,          // the window (or the frame) loads it
  open_outside,  // the system's opener gets it, under the opener's URL scope
  deep_link,     // the deep-link plugin gets it
  refuse,        // nothing happens but a log line
};

NavigationVerdict decide_navigation(const NavigationPolicy& policy,
                                    const NavigationRequest& request);

// Whether `url` is a page of the application: one of the own origins
// followed by "/" (so "app://localhost.evil/" and "app://localhost@x/" are not).
bool is_own_page(const NavigationPolicy& policy, std::string_view url);

// Whether a frame below the top document may load `url`: an application page
// only below an application page; anything else is the page's own business
// (its content security policy).
bool frame_may_load(const NavigationPolicy& policy, std::string_view url,
                    std::string_view top_document_url);

}  // namespace orvanel::framework
