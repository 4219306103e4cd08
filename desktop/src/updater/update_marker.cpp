#include "updater/update_marker.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/record_reader.hpp"
#include "core/shell.hpp"
#include "updater/update_state.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::updater {

namespace {

constexpr std::uintmax_t update_log_rotation_bytes = 262'144;
constexpr std::string_view update_log_name = "update.log";
constexpr std::string_view update_log_old_name = "update.log.old";
constexpr std::string_view marker_name = "pending.json";
constexpr std::string_view marker_tmp_name = "pending.json.tmp";

// Every append of the process goes through this lock, so that two threads never both rotate the
// log nor write into a file the other one is renaming away.
std::mutex update_log_mutex;

struct CivilDate {
    std::uint64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's civil_from_days,
// for non-negative day numbers only, so it holds for every unsigned millisecond count).
CivilDate civil_from_days(std::uint64_t days) {
    const std::uint64_t z = days + 719'468;
    const std::uint64_t era = z / 146'097;
    const std::uint64_t day_of_era = z - era * 146'097;
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month =
        static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const std::uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Renames an oversized update.log to update.log.old; false when the log must not be written.
bool rotate_update_log(const fs::path& log, const fs::path& old) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(log, error);
    if (error || size <= update_log_rotation_bytes) {
        return true;
    }
    fs::remove(old, error);
    fs::rename(log, old, error);
    return !error;
}

// Only ever into a regular file: never through a link, never waiting on a pipe in its place.
void append_line(const fs::path& log, std::string_view line) {
    const FileDescriptor file(::open(
        log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
        0644));
    struct stat info {};
    if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    // The line must survive an exit that follows at once (the installer hand-over).
    if (!write_to_descriptor(file.get(), line)) {
        ::fsync(file.get());
    }
}

constexpr auto marker_shape =
    record_shape<Marker>("struct Marker", required_member("from", &Marker::from, read_string),
                         required_member("to", &Marker::to, read_string),
                         required_member("startedAt", &Marker::started_at, read_u64),
                         defaulted_member("reported", &Marker::reported, read_bool));

} // namespace

UpdaterDir updater_dir(Shell& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) {
        return std::nullopt;
    }
    return *data_dir / "updater";
}

std::string format_utc_datetime(std::uint64_t unix_ms) {
    const std::uint64_t seconds = unix_ms / 1'000;
    const CivilDate date = civil_from_days(seconds / 86'400);
    const std::uint64_t second_of_day = seconds % 86'400;
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04llu-%02u-%02u %02u:%02u:%02u UTC",
                  static_cast<unsigned long long>(date.year), date.month, date.day,
                  static_cast<unsigned>(second_of_day / 3'600),
                  static_cast<unsigned>(second_of_day / 60 % 60),
                  static_cast<unsigned>(second_of_day % 60));
    return buffer.data();
}

void append_update_log(const UpdaterDir& dir, std::string_view text) {
    if (!dir) {
        return;
    }
    std::string line = format_utc_datetime(now_unix_ms());
    line += "  ";
    line += text;
    line += '\n';

    std::lock_guard lock(update_log_mutex);
    if (create_dirs(*dir)) {
        return;
    }
    const fs::path log = *dir / update_log_name;
    if (!rotate_update_log(log, *dir / update_log_old_name)) {
        return;
    }
    append_line(log, line);
}

void log_update_line(const UpdaterDir& dir, std::string_view text) {
    append_launcher_log("Mise à jour : " + std::string(text));
    append_update_log(dir, text);
}

std::error_code write_update_marker(const fs::path& dir, const Marker& marker) {
    if (auto error = create_dirs(dir)) {
        return error;
    }
    // rename() replaces pending.json in one step, so there is never a moment without a marker.
    return write_file_atomic(dir / marker_name, marker_json(marker), FileAccess::normal,
                             marker_tmp_name);
}

void remove_update_marker(const fs::path& dir) {
    std::error_code ignored;
    fs::remove(dir / marker_name, ignored);
}

qv::Expected<Marker, std::string> parse_marker(std::string_view text) {
    return read_strict_text(text, read_shaped<marker_shape>);
}

std::string marker_json(const Marker& marker) {
    return dump_compact(write_record(marker, marker_shape));
}

} // namespace qv::updater
