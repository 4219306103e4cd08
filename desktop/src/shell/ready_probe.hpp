#pragma once

namespace qv::shell {

// Test builds only: each time the page says it is ready, appends the time (Unix nanoseconds) as
// one line to the file named by QUORVEL_TEST_READY_FILE, for end-to-end tests and the start-up
// benchmark. Does nothing otherwise.
void note_page_ready();

} // namespace qv::shell
