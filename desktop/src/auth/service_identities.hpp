#pragma once

#include <string_view>

namespace qv::auth {

// The public names that Xbox Live, XSTS and Minecraft Services expect inside their requests and
// messages. Unlike the services' addresses, they never change for tests.
inline constexpr std::string_view xbox_live_site_name = "user.auth.xboxlive.com";
inline constexpr std::string_view xbox_live_relying_party = "http://auth.xboxlive.com";
inline constexpr std::string_view minecraft_services_relying_party =
    "rp://api.minecraftservices.com/";
inline constexpr std::string_view xbox_consumer_site = "xbox.com";

} // namespace qv::auth
