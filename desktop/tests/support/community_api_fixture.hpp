#pragma once

#include "build_config.hpp"
#include "core/command_error.hpp"
#include "core/shared_states.hpp"
#include "game/game_state.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/command_calls.hpp"
#include "support/headless_shell.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"
#include "updater/update_state.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qv::testing_support {

// The page's answer to every failed community request.
inline const json network_failure = {{"kind", "network"}, {"message", network_error_message}};
inline const json invalid_session_failure = {{"kind", "invalid_session"},
                                             {"message", invalid_session_message}};

// The six shared states, the community API played by its stand-in on a loopback port, and the
// dispatcher in between.
class CommunityApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_.start();
        config_->api_base_url = server_.base_url();
        states_.manage(config_);
        states_.manage(session_);
        states_.manage(std::make_shared<LoginCancel>());
        states_.manage(std::make_shared<game::GameRuntime>());
        states_.manage(std::make_shared<updater::PendingUpdate>());
        states_.manage(std::make_shared<updater::FailedUpdate>());
    }

    // Handlers still running (a delayed reply the client gave up on) use api_, which goes first.
    ~CommunityApiTest() override { server_.stop(); }

    CommandAnswer call(std::string name, json args = json::object()) {
        return call_command(std::move(name), std::move(args), shell_, states_);
    }

    // The call's answer and what it wrote to standard error meanwhile.
    std::pair<CommandAnswer, std::string> call_capturing(std::string name,
                                                         json args = json::object()) {
        ::testing::internal::CaptureStderr();
        CommandAnswer answer = call(std::move(name), std::move(args));
        return {std::move(answer), ::testing::internal::GetCapturedStderr()};
    }

    // A call that the argument reader refuses, with its refusal text.
    struct RefusedCall {
        const char* command;
        json args;
        std::string refusal;
    };

    // Each call is refused with its text, and none reaches the API.
    void expect_refused_without_request(const std::vector<RefusedCall>& calls) {
        for (const RefusedCall& c : calls) {
            SCOPED_TRACE(c.refusal);
            const auto answer = call(c.command, c.args);
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.value, c.refusal);
        }
        EXPECT_TRUE(api_.requests().empty());
    }

    void sign_in(const std::string& token) {
        std::lock_guard lock(session_->mutex);
        session_->session.emplace();
        session_->session->access_token = token;
    }

    // The targets (path and query) of the requests received, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> sent;
        for (const auto& request : api_.requests()) {
            sent.push_back(request.target);
        }
        return sent;
    }

    std::string base() const { return server_.base_url(); }

    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
    TempFolder data_;
    HeadlessShell shell_{data_.path()};
    StateRegistry states_;
    std::shared_ptr<AuthConfig> config_ = std::make_shared<AuthConfig>();
    std::shared_ptr<SessionState> session_ = std::make_shared<SessionState>();
};

} // namespace qv::testing_support
