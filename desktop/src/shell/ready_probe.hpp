#pragma once

namespace qv::shell {

// Each time the page says it is ready, appends the time (Unix nanoseconds) as one line to the
// file named by QUORVEL_TEST_READY_FILE, for end-to-end tests, the start-up benchmark and the
// check of the installed package, which runs a release build. Does nothing when it is not set.
void note_page_ready();

} // namespace qv::shell
