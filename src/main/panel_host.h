// The address rule that the start address, the second instance and further windows share.
#pragma once

#include <weburl/url.h>

namespace velka {

// True when `address` is https and its host equals the panel address's host byte for byte;
// port, credentials, path, query and fragment are not compared.
inline bool is_https_on_panel_host(const weburl::Url& address, const weburl::Url& panel) {
  return address.scheme() == "https" && address.has_host() && panel.has_host() &&
         address.hostname() == panel.hostname();
}

}  // namespace velka
