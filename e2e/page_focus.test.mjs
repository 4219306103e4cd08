// A page opened from the keyboard takes the focus, at the smallest, the default and a large
// window: the scroll keys (PageDown, Space, the arrows, Home and End) move the news archive, the
// settings and an article at once, whether the page came from a sidebar entry, from "Lire →" or
// from the article's way back, and Tab goes on from there to the page's first control. Opened
// with the mouse, a page shows no focus ring and the wheel still scrolls it. The window never
// moves as a whole.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import {
  WINDOW_SIZES,
  click,
  keyboard_focus,
  main_scroll,
  screenshot,
  set_window_size,
  sign_in_as,
  staff_player,
  tab_to,
  wait_heading,
  wait_main_settled,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// A piece of news the stand-ins serve, long enough to overflow even the large window.
const ARTICLE = "Saison 6 : les candidatures sont ouvertes";

// What the focus is on: the main area, the first control inside it (what Tab reaches first from
// the top of the page), or something else, by its name.
/** @param {Browser} browser */
const focus_place = (browser) =>
  browser.execute(() => {
    const main = document.querySelector("main");
    const active = document.activeElement;
    if (main === null || active === null) return "nothing";
    if (active === main) return "main area";
    const first = [...main.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].find(
      (element) =>
        /** @type {HTMLElement} */ (element).tabIndex >= 0 &&
        !(/** @type {HTMLButtonElement} */ (element).disabled) &&
        /** @type {HTMLElement} */ (element).checkVisibility(),
    );
    if (active === first) return "first control";
    return active.getAttribute("aria-label") ?? active.textContent.replace(/\s+/g, " ").trim();
  });

// Whether what holds the focus draws a ring or a shadow around itself.
/** @param {Browser} browser */
const focus_drawn = (browser) =>
  browser.execute(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return false;
    const style = getComputedStyle(active);
    return style.outlineStyle !== "none" || style.boxShadow !== "none";
  });

// The main area's scroll once two frames have been drawn.
/** @param {Browser} browser */
async function scroll_after_frames(browser) {
  await browser.executeAsync((/** @type {() => void} */ done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  return main_scroll(browser);
}

/**
 * Presses `key` and waits until the main area's scroll satisfies `reached` and has come to rest
 * (the keys scroll smoothly; a key pressed meanwhile may be lost).
 * @param {Browser} browser
 * @param {string} key
 * @param {(scroll: { top: number, end: number }) => boolean} reached
 * @param {string} where
 */
async function press_and_wait(browser, key, reached, where) {
  await browser.keys([key]);
  let last = await main_scroll(browser);
  try {
    await wait_for(async () => {
      const before = last.top;
      last = await scroll_after_frames(browser);
      return reached(last) && last.top === before;
    }, `${key} to scroll ${where}`);
  } catch (error) {
    const focus = (await keyboard_focus(browser)).name?.slice(0, 40);
    throw new Error(`${String(error)}: the page at ${JSON.stringify(last)}, the focus on ${JSON.stringify(focus)}`, { cause: error });
  }
}

/**
 * The page shown has the focus on its main area, which the scroll keys move, down to its end; the
 * document stays where it is; Tab then goes to the page's first control.
 * @param {Browser} browser
 * @param {string} where
 */
async function check_scroll_keys(browser, where) {
  const { end } = await wait_main_settled(browser);
  await screenshot(browser, `page-focus-keyboard-${where.replace(/\W+/g, "-")}`);
  assert.ok(end > 0, `${where}: the page is taller than the window`);
  for (const key of ["PageDown", "Space", "ArrowDown"]) {
    await press_and_wait(browser, key, ({ top }) => top > 0, where);
    await press_and_wait(browser, "Home", ({ top }) => top === 0, where);
  }
  await press_and_wait(browser, "End", ({ top, end }) => top >= end - 1, where);
  assert.equal((await main_scroll(browser)).page, 0, `${where}: the document moved`);
  assert.equal(await focus_place(browser), "main area", `${where}: the page has the focus`);
  assert.equal(await focus_drawn(browser), false, `${where}: the whole page is ringed`);
  await browser.keys(["Tab"]);
  assert.equal(await focus_place(browser), "first control", `${where}: Tab from the page`);
  assert.equal((await main_scroll(browser)).page, 0, `${where}: the document moved`);
}

/**
 * Presses Enter on what has the focus, which opens the page titled `title`.
 * @param {Browser} browser
 * @param {string} title
 */
async function enter_page(browser, title) {
  await browser.keys(["Enter"]);
  await wait_heading(browser, title);
}

/**
 * Tabs from the top of the page to the "Lire →" of the card titled `title`.
 * @param {Browser} browser
 * @param {string} title
 */
async function tab_to_read(browser, title) {
  await wait_for(async () => {
    const on_it = await browser.execute(
      (title) =>
        document.activeElement?.textContent.replace(/\s+/g, " ").trim() === "Lire →" &&
        document.activeElement.closest("article")?.textContent.includes(title) === true,
      title,
    );
    if (!on_it) await browser.keys(["Tab"]);
    return on_it;
  }, `"Lire →" of "${title}" by Tab`);
}

launcher_test(
  "a page opened from the keyboard moves with the scroll keys at once",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    for (const [width, height] of WINDOW_SIZES) {
      const size = `${width} × ${height}`;
      await set_window_size(browser, width, height);

      // From the sidebar, Tab then Enter; the sidebar lies before a page, Shift+Tab away from it.
      const in_sidebar = await browser.execute(() => document.querySelector("aside")?.contains(document.activeElement) === true);
      await tab_to(browser, "Actualités", { backwards: !in_sidebar });
      await enter_page(browser, "Actualités");
      await wait_for(() => browser.execute((title) => document.querySelector("main")?.textContent.includes(title), ARTICLE), "the news");
      await check_scroll_keys(browser, `news at ${size}`);

      // "Lire →" from the keyboard, then the article's way back.
      await press_and_wait(browser, "Home", ({ top }) => top === 0, `news at ${size}`);
      await tab_to_read(browser, ARTICLE);
      await enter_page(browser, ARTICLE);
      await wait_for(() => browser.execute(() => document.querySelector("main .qv-prose p") !== null), "the article's text");
      await check_scroll_keys(browser, `article at ${size}`);
      assert.equal(await keyboard_focus(browser).then(({ name }) => name), "← Retour");
      await enter_page(browser, "Actualités");
      assert.equal(await focus_place(browser), "main area", `news after the way back at ${size}`);
      await press_and_wait(browser, "PageDown", ({ top }) => top > 0, `news after the way back at ${size}`);

      await tab_to(browser, "Paramètres", { backwards: true });
      await enter_page(browser, "Paramètres");
      await check_scroll_keys(browser, `settings at ${size}`);
    }
  },
  { standins: true },
);

launcher_test(
  "a page opened with the mouse shows no focus ring and scrolls with the wheel",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      // Each page's entry, which is also its title, and the name of its screenshot.
      for (const [title, shot] of [
        ["Actualités", "news"],
        ["Paramètres", "settings"],
      ]) {
        const where = `${title} at ${width} × ${height}`;
        await click(browser, title);
        await wait_heading(browser, title);
        assert.equal(await focus_drawn(browser), false, `${where}: a focus ring after a click`);
        const { end } = await wait_main_settled(browser);
        await screenshot(browser, `page-focus-mouse-${shot}-${width}x${height}`);
        assert.ok(end > 0, `${where}: the page is taller than the window`);
        await browser
          .action("wheel")
          .scroll({ x: Math.round(width / 2) + 100, y: Math.round(height / 2), deltaY: 200, duration: 0 })
          .perform();
        await wait_for(async () => (await main_scroll(browser)).top > 0, `the wheel to scroll ${where}`);
        assert.equal((await main_scroll(browser)).page, 0, `${where}: the document moved`);
      }
    }
  },
  { standins: true },
);
