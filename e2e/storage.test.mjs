// The page's storage lives in the application's data folder and outlasts the program.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { launcher_test } from "./harness.mjs";

launcher_test("a local-storage entry survives a restart", async (launcher) => {
  const value = randomBytes(8).toString("hex");
  await launcher.browser.execute((value) => localStorage.setItem("e2e-entry", value), value);

  await launcher.restart();

  assert.equal(await launcher.browser.execute(() => localStorage.getItem("e2e-entry")), value);
});
