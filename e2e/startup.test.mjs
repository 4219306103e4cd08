// Start-up without a display: the launcher stops at once as a fatal error that says why, instead
// of leaving a toolkit warning as the only trace.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { program, without_desktop_session } from "./harness.mjs";

// A display number with no X server behind it: neither its socket nor its lock file exists.
function unused_display() {
  for (let number = 700; number < 1000; ++number) {
    if (!existsSync(`/tmp/.X11-unix/X${number}`) && !existsSync(`/tmp/.X${number}-lock`)) return `:${number}`;
  }
  throw new Error("no free display number");
}

// Runs the launcher with `display` as DISPLAY (unset when null) and no Wayland display; resolves
// with how it ended and what it wrote on standard error.
/**
 * @param {string | null} display
 * @param {string} root
 * @returns {Promise<{ status: number | null, signal: NodeJS.Signals | null, stderr: string }>}
 */
function run_without_display(display, root) {
  /** @type {NodeJS.ProcessEnv} */
  const env = {
    ...without_desktop_session(),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
    QUORVEL_TEST_APP_ID: "com.quorvel.portal.e2enodisplay",
  };
  if (display !== null) env.DISPLAY = display;
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { cwd: root, env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.setEncoding("utf8").on("data", (text) => (stderr += text));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the launcher did not stop without a display:\n${stderr}`));
    }, 20_000);
    child.once("error", reject);
    child.once("close", (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stderr });
    });
  });
}

test("without a display the launcher stops as a fatal error naming the application", async () => {
  const root = mkdtempSync(path.join(tmpdir(), "qv-e2e-"));
  try {
    const display = unused_display();
    const cases = [
      { display: null, cause: "aucun affichage : ni WAYLAND_DISPLAY ni DISPLAY n'est défini" },
      { display, cause: `impossible d'ouvrir l'affichage (DISPLAY=${display})` },
    ];
    for (const { display, cause } of cases) {
      const { status, signal, stderr } = await run_without_display(display, root);
      // A fatal error aborts the process.
      assert.deepEqual({ status, signal }, { status: null, signal: "SIGABRT" }, stderr);
      assert.ok(stderr.includes(`erreur lors du lancement de l'application Quorvel: ${cause}\n`), stderr);
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
