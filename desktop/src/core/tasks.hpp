#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace qv {

// Starts a task at once on the runtime's pool. The pool never starves: a task may block (a
// request, a dialog, a listener waiting for minutes) and the next task still starts at once on
// another worker. Tasks are started and forgotten; at process exit running tasks simply end.
void spawn(std::function<void()> task);

// Runs `tick` every `period` on the runtime, the first time after one period, until the
// process ends.
void spawn_every(std::chrono::milliseconds period, std::function<void()> tick);

// Waits for `duration`, or less when the stop token is triggered; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

// For tests: waits until no task is running or queued, up to `limit`; false on time-out.
bool wait_for_idle_tasks(std::chrono::milliseconds limit);

} // namespace qv
