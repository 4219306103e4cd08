#pragma once

#include "standins/scripted_service.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qv::standins {

// Minecraft Services (service "minecraft-services"): the login with an XSTS token and the Java
// Edition profile, which answers only the access token it handed out. Every request is recorded.
class MinecraftServicesStandin : public ScriptedService {
  public:
    static constexpr std::string_view login_path = "/authentication/login_with_xbox";
    static constexpr std::string_view profile_path = "/minecraft/profile";
    static constexpr std::string_view access_token = "eyJ-standin-minecraft-access-token";

    explicit MinecraftServicesStandin(StandinServer& server);
    std::string url() const { return server_.base_url(); }

    // The profile's id (as the service sends it, 32 hex digits by default) and name.
    void set_profile(std::string id, std::string name);

    // A 429 reply, with a Retry-After field when given, for reply_with.
    static ScriptedReply too_many_requests(std::optional<std::string> retry_after);
    // The 404 of an account without the game, for reply_with on profile_path.
    static ScriptedReply no_profile();

    static constexpr std::string_view default_id = "069a79f444e94726a5befca90e38aaf5";
    static constexpr std::string_view default_name = "Notch";

  private:
    mutable std::mutex mutex_;
    std::string id_{default_id};
    std::string name_{default_name};
};

} // namespace qv::standins
