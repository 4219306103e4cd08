/*
 * Tests take_scripted_answer, which takes the first answer from a JSON array in a file and leaves
 * the rest in the file. Its result has three levels: an error, or an optional where empty means
 * cancelled, or a list of paths. The fixture writes the script in a temporary folder, and
 * remaining reads back what is left of the queue. The tests cover order, a missing file, a
 * malformed script or answer, and eight threads taking at once.
 */
#include "core/json.hpp"
#include "shell/file_dialog.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace qv::shell {
namespace {

using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;
using Paths = std::vector<std::filesystem::path>;

class ScriptedDialogTest : public ::testing::Test {
  protected:
    // Replaces the whole answers file with the given text.
    void script(std::string_view answers) { write_text(answers_, answers); }

    // Parses what is left strictly; a parse failure is a test failure and yields a null json.
    json remaining() const {
        auto queue = parse_json_strict(read_text(answers_));
        EXPECT_TRUE(queue);
        return queue.value_or(json());
    }

    TempFolder folder_;
    // Declared after folder_, so it is initialised after it and can use its path.
    const std::filesystem::path answers_ = folder_.path() / "answers.json";
};

TEST_F(ScriptedDialogTest, AnswersAreTakenInOrderAndRemoved) {
    // Four answers: two paths (one with a space and an accent), null, an empty array, and one
    // path.
    script(R"([["/a.jar", "/dossier b/é.jar"], null, [], ["/c.zip"]])");

    auto first = take_scripted_answer(answers_);
    ASSERT_TRUE(first);
    ASSERT_TRUE(*first);
    EXPECT_EQ(**first, (Paths{"/a.jar", "/dossier b/é.jar"}));
    // After the first take, the file holds exactly the three answers that follow it.
    EXPECT_EQ(remaining(), json::parse(R"([null, [], ["/c.zip"]])"));

    auto cancelled = take_scripted_answer(answers_);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);

    // An empty choice is a choice of nothing, not a cancel.
    auto nothing = take_scripted_answer(answers_);
    ASSERT_TRUE(nothing);
    ASSERT_TRUE(*nothing);
    EXPECT_TRUE((*nothing)->empty());

    auto last = take_scripted_answer(answers_);
    ASSERT_TRUE(last);
    ASSERT_TRUE(*last);
    EXPECT_EQ(**last, (Paths{"/c.zip"}));
    EXPECT_EQ(remaining(), json::array());

    // Taking from an empty queue gives a cancel, not an error.
    auto exhausted = take_scripted_answer(answers_);
    ASSERT_TRUE(exhausted);
    EXPECT_FALSE(*exhausted);
}

TEST_F(ScriptedDialogTest, MissingScriptAnswersAsCancel) {
    auto answer = take_scripted_answer(answers_);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    // A take does not create the file when it is missing.
    EXPECT_FALSE(std::filesystem::exists(answers_));
}

TEST_F(ScriptedDialogTest, MalformedScriptIsAnErrorAndKeptAsIs) {
    // The empty text, invalid JSON, an object, null, a string and a cut-off array are all refused,
    // and the file stays byte for byte as it was.
    for (const char* text : {"", "not json", R"({"a": 1})", "null", R"("x")", "[1,"}) {
        script(text);
        auto answer = take_scripted_answer(answers_);
        EXPECT_FALSE(answer) << text;
        EXPECT_EQ(read_text(answers_), text);
    }
}

TEST_F(ScriptedDialogTest, MalformedAnswerIsAnErrorAndTheNextOneFollows) {
    // An object, a list holding a number, and a bare string are each an error. Each one is still
    // removed, since the fourth take reaches "/next", and each error names the answers file.
    script(R"([{"x": 1}, ["/ok", 3], "/plain", ["/next"]])");
    for (int i = 0; i < 3; ++i) {
        auto answer = take_scripted_answer(answers_);
        ASSERT_FALSE(answer) << "answer " << i;
        EXPECT_NE(answer.error().text.find(answers_.string()), std::string::npos)
            << answer.error().text;
    }
    auto next = take_scripted_answer(answers_);
    ASSERT_TRUE(next);
    ASSERT_TRUE(*next);
    EXPECT_EQ(**next, (Paths{"/next"}));
}

TEST_F(ScriptedDialogTest, ConcurrentTakersEachGetADifferentAnswer) {
    // 64 answers shared by 8 takers, which take 8 each.
    constexpr int answers = 64;
    json queue = json::array();
    for (int i = 0; i < answers; ++i) {
        queue.push_back(json::array({"/file-" + std::to_string(i)}));
    }
    script(queue.dump());

    constexpr int takers = 8;
    std::vector<std::vector<std::string>> taken(takers);
    {
        std::vector<std::jthread> threads;
        threads.reserve(takers);
        for (int t = 0; t < takers; ++t) {
            threads.emplace_back([this, &taken, t] {
                for (int i = 0; i < answers / takers; ++i) {
                    auto answer = take_scripted_answer(answers_);
                    // Only single-path answers are recorded, so a lost, repeated or broken answer
                    // shows up as a mismatch below.
                    if (answer && *answer && (*answer)->size() == 1) {
                        taken[t].push_back((*answer)->front().string());
                    }
                }
            });
        }
    }
    std::vector<std::string> all;
    for (const auto& list : taken) {
        all.insert(all.end(), list.begin(), list.end());
    }
    std::ranges::sort(all);
    std::vector<std::string> expected;
    expected.reserve(answers);
    for (int i = 0; i < answers; ++i) {
        expected.push_back("/file-" + std::to_string(i));
    }
    std::ranges::sort(expected);
    // Sorting both lists checks that each answer was taken exactly once, whatever the
    // interleaving.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(remaining(), json::array());
}

} // namespace
} // namespace qv::shell
