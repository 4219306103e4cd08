// The view shows the packaged page and nothing else: whatever way the page tries to go to
// another address, nothing is requested from it and the page stays.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { launcher_test, page_uri, sleep } from "./harness.mjs";

// A loopback server that counts what reaches it: a refused navigation never does.
async function counting_server() {
  /** @type {string[]} */
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url ?? "");
    response.end("<p>elsewhere</p>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  return Object.assign(server, { requests, url: `http://127.0.0.1:${port}` });
}

/** @type {Record<string, (url: string) => void>} */
const attempts = {
  "location assignment": (url) => {
    window.location.href = url;
  },
  "link click": (url) => {
    const link = document.createElement("a");
    link.href = url;
    document.body.append(link);
    link.click();
  },
  "form submission": (url) => {
    const form = document.createElement("form");
    form.action = url;
    form.method = "post";
    document.body.append(form);
    form.submit();
  },
  frame: (url) => {
    const frame = document.createElement("iframe");
    frame.src = url;
    document.body.append(frame);
  },
  "new window": (url) => {
    window.open(url, "_blank");
  },
};

launcher_test("navigation to another address is refused", async (launcher) => {
  const { browser } = launcher;
  const server = await counting_server();
  try {
    const handles = await browser.getWindowHandles();
    await browser.execute(() => {
      window.__e2e_same_document = true;
    });
    for (const [way, attempt] of Object.entries(attempts)) {
      await browser.execute(attempt, `${server.url}/${encodeURIComponent(way)}`);
      // A navigation that were let through would have reached the server by now.
      await sleep(300);
      assert.deepEqual(server.requests, [], way);
      assert.equal(await browser.getUrl(), page_uri, way);
      assert.equal(await browser.execute(() => window.__e2e_same_document === true), true, way);
      assert.deepEqual(await browser.getWindowHandles(), handles, way);
    }
  } finally {
    server.close();
  }
});
