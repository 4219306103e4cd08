#pragma once

#include <string_view>
#include <webkit2/webkit2.h>

namespace qv::shell {

// The page's own origin: the packaged web UI served from the compiled-in table.
inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view page_start_uri = "app://localhost/index.html";

// Serves app:// from the compiled-in table in this web context.
void register_asset_scheme(WebKitWebContext* context);

// Whether the address belongs to the packaged page's scheme.
bool is_page_uri(const char* uri);

} // namespace qv::shell
