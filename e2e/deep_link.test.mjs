// Links open in the running launcher: a second start hands its link over and ends, and the one
// window comes forward.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";

const window_state = () => ({ visibility: document.visibilityState, focused: document.hasFocus() });

launcher_test(
  "a second start with a quorvel: link brings the running window forward and opens no other",
  async (launcher) => {
    const { browser } = launcher;
    const handles = await browser.getWindowHandles();
    const [launcher_pid] = launcher.launcher_pids();

    await browser.minimizeWindow();
    const hidden = async () => (await browser.execute(window_state)).visibility === "hidden";
    await wait_for(hidden, "the window to hide");

    const second = await launcher.second_start(["quorvel://play?server=e2e"]);
    assert.deepEqual({ status: second.status, signal: second.signal }, { status: 0, signal: null });

    await wait_for(async () => {
      const state = await browser.execute(window_state);
      return state.visibility === "visible" && state.focused;
    }, "the window to come forward");
    assert.deepEqual(await browser.getWindowHandles(), handles);
    assert.deepEqual(launcher.launcher_pids(), [launcher_pid]);
  },
  { window_manager: true },
);
