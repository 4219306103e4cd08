#pragma once

#include "standins/scripted_service.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::standins {

// Xbox Live user authentication (service "xbox-user-auth"): any RPS ticket gets a user token and
// the user hash. Every request is recorded.
class XboxUserAuthStandin : public ScriptedService {
  public:
    static constexpr std::string_view path = "/user/authenticate";
    static constexpr std::string_view token = "eyJ-standin-xbox-live-user-token";
    static constexpr std::string_view user_hash = "2535405290000001";

    explicit XboxUserAuthStandin(StandinServer& server);
    std::string url() const { return server_.url(path); }
};

// XSTS authorization (service "xsts-authorize"): any user token gets an XSTS token for the
// relying party asked. Every request is recorded.
class XstsStandin : public ScriptedService {
  public:
    static constexpr std::string_view path = "/xsts/authorize";
    static constexpr std::string_view token = "eyJ-standin-xsts-token";
    static constexpr std::string_view user_hash = "2535405290000002";

    // XErr codes of the 401 replies.
    static constexpr std::uint64_t no_xbox_account = 2148916233;
    static constexpr std::uint64_t country_unavailable = 2148916235;
    static constexpr std::uint64_t child_account = 2148916238;

    explicit XstsStandin(StandinServer& server);
    std::string url() const { return server_.url(path); }

    // The 401 reply that XSTS gives for this XErr code, for reply_with.
    static ScriptedReply refusal(std::uint64_t xerr);
};

// The user-token and XSTS reply shape.
std::string xbox_token_reply(std::string_view token, std::string_view user_hash);

} // namespace qv::standins
