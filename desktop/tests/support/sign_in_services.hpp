#pragma once

#include "core/service_address.hpp"
#include "standins/community_site.hpp"
#include "standins/microsoft_authorize.hpp"
#include "standins/microsoft_token.hpp"
#include "standins/minecraft_services.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "standins/xbox_live.hpp"
#include "support/loopback_port.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::testing_support {

// The outside services of a sign-in, played by loopback stand-ins on one HTTPS server, with the
// process environment pointing the program at them (and trusting their certificate authority)
// for as long as the object lives.
class SignInServices {
  public:
    SignInServices() {
        server_->start();
        point("QUORVEL_TEST_CA_FILE", ca_.ca_file().string());
        point(service_address_variable("microsoft-authorize"), authorize.url());
        point(service_address_variable("microsoft-token"), token.url());
        point(service_address_variable("xbox-user-auth"), xbox.url());
        point(service_address_variable("xsts-authorize"), xsts.url());
        point(service_address_variable("minecraft-services"), minecraft.url());
        point(service_address_variable("community-site"), site.url());
    }
    SignInServices(const SignInServices&) = delete;
    SignInServices& operator=(const SignInServices&) = delete;
    ~SignInServices() {
        for (const std::string& variable : variables_) {
            ::unsetenv(variable.c_str());
        }
        server_.reset(); // no handler runs once the stand-ins go
    }

    // The authority that the program trusts while the object lives: other stand-ins of a test
    // serve certificates made by it.
    const standins::TestCertificateAuthority& ca() const { return ca_; }

    // An HTTPS address on the loopback interface where nothing listens, with `path` after it.
    static std::string unreachable_url(std::string_view path) {
        return "https://127.0.0.1:" + std::to_string(free_loopback_port()) + std::string(path);
    }

  private:
    standins::TestCertificateAuthority ca_;
    std::unique_ptr<standins::StandinServer> server_ =
        std::make_unique<standins::StandinServer>(ca_);
    std::vector<std::string> variables_;

    void point(std::string variable, const std::string& value) {
        ::setenv(variable.c_str(), value.c_str(), 1);
        variables_.push_back(std::move(variable));
    }

  public:
    standins::MicrosoftAuthorizeStandin authorize{*server_};
    standins::MicrosoftTokenStandin token{*server_};
    standins::XboxUserAuthStandin xbox{*server_};
    standins::XstsStandin xsts{*server_};
    standins::MinecraftServicesStandin minecraft{*server_};
    standins::CommunitySiteStandin site{*server_};
};

} // namespace qv::testing_support
