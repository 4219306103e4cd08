/*
 * Tests for invoke_handler, the command dispatcher. Each test builds a Call from a name, JSON
 * arguments and a Responder whose resolve and reject callbacks record into a shared Answers, then
 * checks what was answered and whether the headless shell opened anything or wrote settings. An
 * unknown name makes invoke_handler return false and hands the Call back unanswered. For a known
 * name, an unreadable argument is rejected with a fixed text before the command runs. Synchronous
 * commands answer before the dispatcher returns, while asynchronous ones answer later from another
 * thread, so their tests wait on promises with time limits. ArgumentReading drives
 * CommandContext's readers directly.
 */
#include "app/command_row.hpp"
#include "app/dispatcher.hpp"
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "core/session.hpp"
#include "core/settings.hpp"
#include "support/headless_shell.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::app {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// What a responder was asked, in order.
struct Answers {
    // Guards both vectors, since an asynchronous command may call the responder from a worker
    // thread.
    std::mutex mutex;
    std::vector<json> resolved;
    std::vector<json> rejected;
};

// Both callbacks capture the shared_ptr by value, so the Answers lives as long as the responder
// does, even after the test's own pointer is gone.
Responder recording(const std::shared_ptr<Answers>& answers) {
    return {[answers](json value) {
                std::lock_guard lock(answers->mutex);
                answers->resolved.push_back(std::move(value));
            },
            [answers](json value) {
                std::lock_guard lock(answers->mutex);
                answers->rejected.push_back(std::move(value));
            }};
}

class Dispatcher : public ::testing::Test {
  protected:
    // Clears the launcher log so that lines from an earlier test cannot show up in this one.
    void SetUp() override { reset_launcher_log_for_tests(); }

    // Calls a command and gives back what was answered before the dispatcher returned.
    std::shared_ptr<Answers> call_sync(std::string name, json args) {
        auto answers = std::make_shared<Answers>();
        // Every name given to call_sync must be known to the dispatcher; a false result would mean
        // the call came back unanswered.
        EXPECT_TRUE(invoke_handler(Call{std::move(name), std::move(args), recording(answers)},
                                   shell, states));
        return answers;
    }

    // Members are built in declaration order, so this folder exists before shell is built from its
    // path.
    TempFolder data;
    HeadlessShell shell{data.path()};
    StateRegistry states;
};

TEST_F(Dispatcher, NamesMatchByteForByte) {
    // Each name differs from a known command only by case, a leading or trailing space, one extra
    // or missing letter, or is empty or plugin-shaped, and each must count as unknown.
    for (const std::string name : {"get_Settings", "GET_SETTINGS", "get_settings ", " get_settings",
                                   "get_settingsx", "get_setting", "", "plugin:app|version"}) {
        auto answers = std::make_shared<Answers>();
        Call call{name, json::object(), recording(answers)};
        EXPECT_FALSE(invoke_handler(std::move(call), shell, states)) << name;
        // The call is handed back untouched, for the shell to answer.
        // NOLINTNEXTLINE(bugprone-use-after-move)
        EXPECT_EQ(call.name, name);
        // The reject callback is still present, so the dispatcher neither used nor moved the
        // responder.
        ASSERT_TRUE(call.responder.reject);
        EXPECT_TRUE(answers->resolved.empty());
        EXPECT_TRUE(answers->rejected.empty());
    }
    // The text keeps the name exactly as given, case included.
    EXPECT_EQ(command_not_found_text("get_Settings"), "Command get_Settings not found");
}

TEST_F(Dispatcher, UnreadableArgumentsRefuseTheCallBeforeItRuns) {
    struct Case {
        std::string name;
        json args;
        std::string text;
    };
    // The expected texts are built from the readers' own error messages, so the test follows their
    // wording. An array in place of an object is reported as a missing key, just as an empty
    // object is.
    const std::vector<Case> cases = {
        {"open_external", json::object(),
         "invalid args `url` for command `open_external`: command open_external missing required "
         "key url"},
        {"open_external", json::array({"https://example.com"}),
         "invalid args `url` for command `open_external`: command open_external missing required "
         "key url"},
        {"open_external",
         {{"url", 5}},
         "invalid args `url` for command `open_external`: " + read_string(5).error()},
        {"open_game_folder",
         {{"logs", "x"}},
         "invalid args `logs` for command `open_game_folder`: " + read_bool("x").error()},
        {"open_game_folder",
         {{"logs", nullptr}},
         "invalid args `logs` for command `open_game_folder`: " + read_bool(nullptr).error()},
        {"set_staff_rank",
         {{"staff", 1}},
         "invalid args `staff` for command `set_staff_rank`: " + read_bool(1).error()},
        {"save_settings",
         {{"settings", 5}},
         "invalid args `settings` for command `save_settings`: " + settings_from_json(5).error()},
        // Refused before its shared state is looked up: none is registered here.
        {"remove_account",
         {{"uuid", 5}},
         "invalid args `uuid` for command `remove_account`: " + read_string(5).error()},
    };
    // SCOPED_TRACE tags any failure with the case's name and arguments.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args.dump());
        const auto answers = call_sync(c.name, c.args);
        EXPECT_TRUE(answers->resolved.empty());
        // Exactly one rejection per case, carrying that exact text.
        EXPECT_EQ(answers->rejected, std::vector<json>{json(c.text)});
    }
    // Nothing opened and no settings file written shows that none of the refused commands ran.
    EXPECT_TRUE(shell.opened().empty());
    EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.json"));
}

TEST_F(Dispatcher, ExtraKeysAreIgnored) {
    // The unknown key "extra" holds an array and is still not read, so the call goes through.
    const auto answers = call_sync("open_game_folder", {{"logs", false}, {"extra", {1, 2}}});
    EXPECT_EQ(answers->resolved, std::vector<json>{nullptr});
    EXPECT_TRUE(answers->rejected.empty());
    // The one opened entry is the game folder that the command asked the shell to show.
    EXPECT_EQ(shell.opened().size(), 1U);
}

TEST_F(Dispatcher, SynchronousCommandAnswersBeforeReturning) {
    // The data folder starts empty, and the expected answer is the default Settings turned into
    // JSON.
    const auto answers = call_sync("get_settings", json::object());
    EXPECT_EQ(answers->resolved, std::vector<json>{to_json(Settings{})});
    EXPECT_TRUE(answers->rejected.empty());
}

TEST_F(Dispatcher, CommandErrorIsAnsweredAsKindAndMessage) {
    // The ftp scheme passes argument reading but fails inside the command.
    const auto answers = call_sync("open_external", {{"url", "ftp://example.com"}});
    EXPECT_TRUE(answers->resolved.empty());
    // A command's own error is answered as an object with kind and message, unlike the bare string
    // of an argument error.
    const json expected = {{"kind", "invalid_session"},
                           {"message", "La session locale est invalide."}};
    EXPECT_EQ(answers->rejected, std::vector<json>{expected});
    EXPECT_TRUE(shell.opened().empty());
}

TEST_F(Dispatcher, AsynchronousCommandAnswersOnlyAfterReturning) {
    // The test and the callback running on the worker thread share the probe through a shared_ptr,
    // so it stays alive for as long as either needs it.
    struct Probe {
        std::promise<void> returned;
        // A shared_future lets the callback wait on the signal that the test sends when
        // invoke_handler returns.
        std::shared_future<void> returned_seen = returned.get_future().share();
        std::promise<std::pair<bool, std::thread::id>> answered;
    };
    auto probe = std::make_shared<Probe>();
    // Gives the launcher log a line before get_game_logs runs.
    append_launcher_log("une ligne");
    // The answer waits for the dispatcher to have returned; had the command run on this thread,
    // the wait would run out and the answer would say so.
    Responder responder{[probe](const json&) {
                            // If the command had resolved on the calling thread, returned would
                            // not yet be set, so the five-second wait would run out and report
                            // false.
                            const bool after_return =
                                probe->returned_seen.wait_for(5s) == std::future_status::ready;
                            probe->answered.set_value({after_return, std::this_thread::get_id()});
                        },
                        [probe](const json&) {
                            // A rejection reports a failure at once, so the test fails instead of
                            // hanging.
                            probe->answered.set_value({false, {}});
                        }};
    auto answered = probe->answered.get_future();

    EXPECT_TRUE(
        invoke_handler(Call{"get_game_logs", json::object(), std::move(responder)}, shell, states));
    // Set only after invoke_handler has returned; this order is what the callback checks.
    probe->returned.set_value();

    // Ten seconds is longer than the callback's own five-second wait, so a slow answer is still
    // seen.
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    const auto [after_return, thread] = answered.get();
    EXPECT_TRUE(after_return);
    // The answer came from a thread other than the test's.
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(Dispatcher, AsynchronousCommandIsRefusedOnItsFirstUnreadableArgument) {
    struct Case {
        json args;
        std::string text;
    };
    // Arguments are read in order, season then published. The second case has both wrong but only
    // season is reported, and the third has a valid season and a wrong published.
    const std::vector<Case> cases = {
        {json::object(), "invalid args `season` for command `set_season_published`: command "
                         "set_season_published missing required key season"},
        {{{"season", "x"}, {"published", "y"}},
         "invalid args `season` for command `set_season_published`: " + read_u32("x").error()},
        {{{"season", 3}, {"published", 1}},
         "invalid args `published` for command `set_season_published`: " + read_bool(1).error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // No shared state is registered: a refused call never reaches them.
        auto answered = std::make_shared<std::promise<json>>();
        // A resolve is wrapped under the key "resolved", so it can never equal an expected
        // rejection string.
        Responder responder{[answered](json value) {
                                answered->set_value({{"resolved", std::move(value)}});
                            },
                            [answered](json value) { answered->set_value(std::move(value)); }};
        auto answer = answered->get_future();
        // The command is known even when it refuses, so the dispatcher still reports the call as
        // handled.
        ASSERT_TRUE(invoke_handler(Call{"set_season_published", c.args, std::move(responder)},
                                   shell, states));
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(answer.get(), json(c.text));
    }
}

// A missing shared state is named in the registry's fatal message as the source spells it.
static_assert(command_row_detail::unqualified_type_name<SessionState>() == "SessionState");

// Builds a CommandContext directly, with command name "cmd", to test the readers without
// dispatching.
class ArgumentReading : public ::testing::Test {
  protected:
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    HeadlessShell shell;
    StateRegistry states;

    CommandContext context(json args) {
        return CommandContext(Call{"cmd", std::move(args), recording(answers)}, shell, states);
    }
};

TEST_F(ArgumentReading, OptionalArgumentMissingOrNullIsAbsent) {
    // "given" holds true and "empty" holds null, while "missing" is not present at all.
    CommandContext call = context({{"given", true}, {"empty", nullptr}});
    EXPECT_EQ(call.optional("missing", read_bool), std::nullopt);
    EXPECT_EQ(call.optional("empty", read_bool), std::nullopt);
    EXPECT_EQ(call.optional("given", read_bool), true);
    EXPECT_FALSE(call.refused());
    EXPECT_TRUE(answers->rejected.empty());
}

TEST_F(ArgumentReading, OptionalArgumentOfTheWrongTypeRefuses) {
    CommandContext call = context({{"given", "x"}});
    // A wrong type returns nullopt, as absence does, but it marks the call refused and rejects it
    // once.
    EXPECT_EQ(call.optional("given", read_bool), std::nullopt);
    EXPECT_TRUE(call.refused());
    EXPECT_EQ(answers->rejected, std::vector<json>{json("invalid args `given` for command `cmd`: " +
                                                        read_bool("x").error())});
}

TEST_F(ArgumentReading, OnlyTheFirstFaultIsReported) {
    // "first" is missing, "second" has the wrong type and "third" is valid. The test expects ""
    // for first, then false for second, then "" for third even though "ok" is there, because after
    // the first fault each reader returns its default. Only one rejection, naming first, is sent.
    CommandContext call = context({{"second", 1}, {"third", "ok"}});
    EXPECT_EQ(call.required("first", read_string), "");
    EXPECT_EQ(call.required("second", read_bool), false);
    EXPECT_EQ(call.required("third", read_string), "");
    EXPECT_TRUE(call.refused());
    EXPECT_EQ(answers->rejected,
              std::vector<json>{json("invalid args `first` for command `cmd`: command cmd missing "
                                     "required key first")});
}

} // namespace
} // namespace qv::app
