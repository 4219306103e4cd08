#include "core/app_paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace qv::inline core {
namespace {

// Restores one environment variable when the test ends.
class SavedEnv {
  public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            value_ = value;
        }
    }
    ~SavedEnv() {
        if (value_) {
            ::setenv(name_, value_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> value_;
};

class AppDataDir : public ::testing::Test {
  protected:
    SavedEnv xdg_{"XDG_DATA_HOME"};
    SavedEnv home_{"HOME"};
};

TEST_F(AppDataDir, FollowsXdgDataHomeOrHome) {
    struct Case {
        const char* name;
        const char* xdg; // nullptr: unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"absolute XDG_DATA_HOME", "/data/xdg", "/home/u", "/data/xdg/com.quorvel.portal"},
        {"relative XDG_DATA_HOME ignored", "rel/data", "/home/u",
         "/home/u/.local/share/com.quorvel.portal"},
        {"empty XDG_DATA_HOME ignored", "", "/home/u", "/home/u/.local/share/com.quorvel.portal"},
        {"unset XDG_DATA_HOME", nullptr, "/home/u", "/home/u/.local/share/com.quorvel.portal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg != nullptr) {
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        ::setenv("HOME", c.home, 1);
        const auto dir = resolve_app_data_dir();
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(dir->string(), c.expected);
    }
}

TEST_F(AppDataDir, UnusableHomeFallsBackToPasswordDatabase) {
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "relative/home", 1);
    const auto dir = resolve_app_data_dir();
    if (!dir) {
        EXPECT_FALSE(dir.error().empty());
        return;
    }
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename(), "com.quorvel.portal");
    EXPECT_EQ(dir->parent_path().filename(), "share");
    EXPECT_EQ(dir->string().find("relative"), std::string::npos);
}

TEST_F(AppDataDir, DoesNotCreateTheFolder) {
    const auto base =
        std::filesystem::path(::testing::TempDir()) / ("app-paths-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    const auto dir = resolve_app_data_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, base / "com.quorvel.portal");
    EXPECT_FALSE(std::filesystem::exists(base));
}

} // namespace
} // namespace qv::inline core
