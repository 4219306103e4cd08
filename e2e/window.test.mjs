// The main window as the desktop shows it: the application's icon, and the theme's dark
// background behind the page.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { launcher_test, main_window_id, present, repo_root } from "./harness.mjs";
import { decode_png } from "./png.mjs";
import { window_picture } from "./xwd.mjs";

const run = promisify(execFile);

// The window's _NET_WM_ICON as the X server holds it: each picture's width, height and
// width × height pixels as ARGB numbers.
/** @param {string} display */
async function window_icons(display) {
  const id = await main_window_id(display);
  const { stdout } = await run("xprop", ["-display", display, "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const values = stdout
    .slice(stdout.indexOf("=") + 1)
    .split(",")
    .map(Number);
  const icons = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = values.slice(at, at + 2);
    icons.push({ width, height, argb: values.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

launcher_test("the window carries the application's icon at every size", async (launcher) => {
  const icons = await window_icons(launcher.env.DISPLAY);
  assert.deepEqual(
    icons.map(({ width, height }) => `${width}x${height}`),
    ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"],
  );
  // The default window icon is the packaged 32 × 32 picture, pixel for pixel.
  const expected = decode_png(readFileSync(path.join(repo_root, "desktop/icons/32x32.png")));
  const { argb } = present(
    icons.find(({ width }) => width === 32),
    "the 32 × 32 icon",
  );
  for (let y = 0; y < 32; ++y) {
    for (let x = 0; x < 32; ++x) {
      const [red, green, blue, alpha] = expected.pixel(x, y);
      const wanted = ((alpha << 24) | (red << 16) | (green << 8) | blue) >>> 0;
      assert.equal(argb[y * 32 + x], wanted, `pixel ${x},${y}`);
    }
  }
});

launcher_test("where the page draws nothing the window shows the theme's background", async (launcher) => {
  const { browser } = launcher;
  // The page made see-through: what shows is the view's own background.
  await browser.execute(() => {
    for (const element of [document.documentElement, document.body]) {
      element.style.setProperty("background", "transparent", "important");
    }
    document.body.style.setProperty("visibility", "hidden", "important");
  });
  // Read from the X server, as the desktop shows the window, until the page's change is drawn.
  const id = await main_window_id(launcher.env.DISPLAY);
  const background = [0x13, 0x13, 0x22, 255];
  /** @type {{ at: string, pixel: number[] }[]} */
  let seen = [];
  await browser
    .waitUntil(
      async () => {
        const picture = await window_picture(launcher.env.DISPLAY, id);
        const { width, height } = picture;
        seen = [
          [10, 10],
          [Math.floor(width / 2), Math.floor(height / 2)],
          [width - 10, height - 10],
        ].map(([x, y]) => ({ at: `${x},${y}`, pixel: picture.pixel(x, y) }));
        return seen.every(({ pixel }) => pixel.join() === background.join());
      },
      { interval: 100 },
    )
    .catch(() => {});
  for (const { at, pixel } of seen) assert.deepEqual(pixel, background, `pixel ${at}`);
});
