// The stand-in services program: what it tells the launcher leads to a live HTTPS service that
// its own authority vouches for, and it leaves nothing behind.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { get } from "node:https";
import { test } from "node:test";
import { Launcher, present, test_timeout_ms } from "./harness.mjs";

/**
 * @param {string} url
 * @param {string} ca_file
 * @returns {Promise<{ status: number | undefined, body: string }>}
 */
function fetch_trusting(url, ca_file) {
  return new Promise((resolve, reject) => {
    get(url, { ca: readFileSync(ca_file) }, (response) => {
      let body = "";
      response.setEncoding("utf8").on("data", (chunk) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode, body }));
    }).on("error", reject);
  });
}

const title = "the launcher starts against the stand-in services, which end cleanly";

test(title, { timeout: test_timeout_ms }, async () => {
  const launcher = new Launcher({ standins: true });
  let ca_file;
  try {
    await launcher.start();
    const api = present(launcher.env.QUORVEL_API_URL, "the stand-ins' address");
    ca_file = present(launcher.env.QUORVEL_TEST_CA_FILE, "the stand-ins' authority");
    assert.match(api, /^https:\/\/127\.0\.0\.1:\d+$/);
    const health = await fetch_trusting(`${api}/health`, ca_file);
    assert.deepEqual(health, { status: 200, body: '{"status":"ok"}' });
    // The launcher accepted that address (a refused one ends it at start) and its page came up.
    assert.equal(await launcher.browser.execute(() => typeof window.__quorvel_event), "function");
  } finally {
    await launcher.close();
  }
  assert.equal(existsSync(ca_file), false, "the stand-ins left their certificate folder");
});
