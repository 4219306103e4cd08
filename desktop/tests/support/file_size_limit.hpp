#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qv::testing_support {

// Files may grow no larger than 1 MiB while it lives; writing past that fails with EFBIG.
class FileSizeLimit {
  public:
    FileSizeLimit() {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = 1024 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }

  private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

} // namespace qv::testing_support
