// The system browser of the end-to-end tests, run by GIO as the default https handler of a
// test's own XDG folders: `scripted-browser.mjs <journal> <address>`. Loads the address as a
// browser would, trusting the stand-ins' authority (QUORVEL_TEST_CA_FILE, inherited from the
// launcher), and follows each redirect: the stand-in authorize page approves at once and sends it
// to the launcher's loopback listener, which sends it on to the community site's closing page.
//
// The journal gets one line per start ("open") and, per page load, its status and the address's
// origin and path: queries carry the authorization code, which is kept out of it.
import { appendFileSync, readFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";

const [journal, start] = process.argv.slice(2);
const redirect_limit = 10;
// The launcher opens the browser just before its listener starts: a refused loopback
// connection is tried again for this long, as a user would reload the page.
const retry_refused_ms = 5_000;
// The launcher's listener answers once the whole sign-in chain behind it has run, which takes
// seconds on a busy machine.
const answer_limit_ms = 60_000;

const note = (/** @type {string} */ line) => appendFileSync(journal, `${line}\n`);
const ca = process.env.QUORVEL_TEST_CA_FILE ? readFileSync(process.env.QUORVEL_TEST_CA_FILE) : undefined;
const sleep = (/** @type {number} */ ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * @param {URL} url
 * @returns {Promise<{ status: number | undefined, location: string | undefined }>}
 */
function load_once(url) {
  return new Promise((resolve, reject) => {
    const client = url.protocol === "https:" ? https : http;
    const request = client.get(url, { ca, timeout: answer_limit_ms }, (response) => {
      response.resume();
      response.on("end", () => resolve({ status: response.statusCode, location: response.headers.location }));
    });
    request.on("timeout", () => request.destroy(new Error("no answer")));
    request.on("error", reject);
  });
}

/** @param {URL} url */
async function load(url) {
  const deadline = Date.now() + retry_refused_ms;
  for (;;) {
    try {
      return await load_once(url);
    } catch (error) {
      if (/** @type {NodeJS.ErrnoException} */ (error).code !== "ECONNREFUSED" || Date.now() > deadline) throw error;
      await sleep(100);
    }
  }
}

note("open");
try {
  let url = new URL(start);
  for (let hop = 0; ; ++hop) {
    const { status, location } = await load(url);
    note(`${status} ${url.origin}${url.pathname}`);
    if (!status || status < 300 || status >= 400 || !location) break;
    if (hop === redirect_limit) throw new Error("too many redirects");
    url = new URL(location, url);
  }
} catch (error) {
  note(`failed ${/** @type {Error} */ (error).message}`);
  process.exitCode = 1;
}
