// The packaged web UI as the launcher serves it: every file of dist/ byte for byte, the fonts
// and pictures usable by the page, and a console free of errors.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { dist_dir, launcher_test, wait_for } from "./harness.mjs";

function dist_files() {
  return readdirSync(dist_dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(dist_dir, path.join(entry.parentPath ?? entry.path, entry.name)));
}

launcher_test("every packaged asset loads and the console has no errors", async (launcher) => {
  const { browser } = launcher;
  const files = dist_files();
  assert.ok(files.includes("index.html"), "dist/ holds no built page");

  // The page's own loads first: scripts ran (the bridge is installed), stylesheets applied,
  // every font face and picture usable.
  await wait_for(() => browser.execute(() => document.readyState === "complete"), "the page's load");
  const page =
    /** @type {{ bridge: string, stylesheets: number[], faces: { family: string, weight: string, status: string }[], images: { src: string, width: number }[] }} */ (
      JSON.parse(
        await browser.execute(async () => {
          const faces = [...document.fonts];
          const loaded = await Promise.allSettled(faces.map((face) => face.load()));
          await document.fonts.ready;
          return JSON.stringify({
            bridge: typeof window.__quorvel_event,
            stylesheets: [...document.styleSheets].map((sheet) => sheet.cssRules.length),
            faces: faces.map((face, i) => ({
              family: face.family,
              weight: face.weight,
              status: loaded[i].status === "fulfilled" ? face.status : String(loaded[i].reason),
            })),
            images: [...document.images].map((image) => ({ src: image.src, width: image.naturalWidth })),
          });
        }),
      )
    );
  assert.equal(page.bridge, "function");
  assert.ok(page.stylesheets.length > 0, "no stylesheet");
  assert.ok(
    page.stylesheets.every((rules) => rules > 0),
    "an empty stylesheet",
  );
  const families = new Set(page.faces.map((face) => face.family.replaceAll('"', "")));
  assert.deepEqual([...families].sort(), ["Bebas Neue", "Titillium Web"]);
  for (const face of page.faces) assert.equal(face.status, "loaded", `${face.family} ${face.weight}`);
  assert.ok(page.images.length > 0, "no picture on the page");
  for (const image of page.images) assert.ok(image.width > 0, `${image.src} not decoded`);

  // Then every file, fetched from the page, against the built one.
  const served = /** @type {Record<string, { status?: number, type?: string | null, sha256?: string, error?: string }>} */ (
    JSON.parse(
      await browser.execute(async (files) => {
        /** @type {Record<string, { status: number, type: string | null, sha256: string } | { error: string }>} */
        const result = {};
        for (const file of files) {
          try {
            const response = await fetch(`app://localhost/${file}`);
            const bytes = await response.arrayBuffer();
            const digest = await crypto.subtle.digest("SHA-256", bytes);
            result[file] = {
              status: response.status,
              type: response.headers.get("Content-Type"),
              sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
            };
          } catch (error) {
            // fetch fails with a TypeError, whose text names it: "TypeError: …".
            result[file] = { error: String(error) };
          }
        }
        return JSON.stringify(result);
      }, files),
    )
  );
  for (const file of files) {
    const expected = createHash("sha256")
      .update(readFileSync(path.join(dist_dir, file)))
      .digest("hex");
    assert.equal(served[file].sha256, expected, `${file}: ${JSON.stringify(served[file])}`);
    assert.equal(served[file].status, 200, file);
    assert.ok(served[file].type, `${file} has no content type`);
  }

  assert.deepEqual(await launcher.console_errors(), []);
});

launcher_test("the console check sees errors the page makes", async (launcher) => {
  await launcher.browser.execute(() => {
    console.error("e2e: a logged error");
    setTimeout(() => {
      throw new Error("e2e: a thrown error");
    });
    void Promise.reject(new Error("e2e: a rejected promise"));
  });
  const texts = ["e2e: a logged error", "e2e: a thrown error", "e2e: a rejected promise"];
  /** @type {string[]} */
  let errors = [];
  await wait_for(async () => {
    errors = await launcher.console_errors();
    return texts.every((text) => errors.some((line) => line.includes(text)));
  }, "the three errors").catch((error) => {
    if (error instanceof Error) error.message += `; console errors seen: ${JSON.stringify(errors)}`;
    throw error;
  });
});
