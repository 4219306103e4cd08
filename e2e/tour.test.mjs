// Every page and every dialog of the launcher through the real window, as a player, a host and a
// staff member writing an article, each at the smallest (900 × 560), the default (1,100 × 700)
// and a large (1,600 × 1,000) window, under the update card in its largest form: nothing makes
// the window scroll sideways, the sidebar's last entry can be reached, an open dialog lies on top
// and holds the keyboard on the field it names, and, with a toast shown, every control can be
// brought into view clear of whatever floats (the update card, the toasts over a dialog). The
// window never moves as a whole: neither a click on a checkbox's or a switch's caption, nor Tab
// through the view, nor the wheel past the end of the page scrolls the document or moves the
// sidebar. Each pop-up opened from a view (a list, a calendar, a menu), opened from the keyboard
// with its opener at the top and at the foot of its view, lies whole inside the window with no
// control covered, holds the focus, and gives it back to its opener when it closes; the pointer
// and the wheel handle it too. With QUORVEL_E2E_SHOTS=<folder>, each view leaves
// <name>-<width>x<height>.png.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, present, program, repo_root, wait_for } from "./harness.mjs";
import { write_jar } from "./jar.mjs";
import {
  WINDOW_SIZES,
  button,
  click,
  click_tab,
  click_in_dialog,
  click_within,
  clickable,
  dialog_button,
  drop_on_window,
  host_player,
  install_game,
  keyboard_focus,
  leave_welcome,
  open_page,
  screenshot,
  season_player,
  set_window_size,
  sideways_overflow,
  sign_in,
  sign_in_as,
  staff_player,
  toggle_account_menu,
  type,
  wait_heading,
  wait_home_loaded,
  wait_sidebar_settled,
  wait_toast,
  wait_toasts_gone,
  watch_toasts,
  write_failed_update,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-tour-"));
after(() => rmSync(folder, { recursive: true, force: true }));

// A data folder of its own for each tour, where the update card shows its largest form on every
// page; the stand-ins offer the built program as the newer release.
/** @param {string} name */
function update_card_env(name) {
  const data = path.join(folder, name);
  write_failed_update(data);
  return { QUORVEL_STANDIN_LAUNCHER_PACKAGE: program, XDG_DATA_HOME: data };
}

// A personal mod, and a game that crashes on a line that names it: the crash dialog names it.
const jar = path.join(folder, "minimap.jar");
write_jar(jar, {
  "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "minimap", name: "Minimap", version: "2.1.0" }),
});
const crash = path.join(folder, "crash");
writeFileSync(
  crash,
  "err [main/ERROR]: Mixin apply failed minimap.mixins.json:MapRenderer\nerr Caused by: java.lang.NoSuchMethodError: minimap renderer\nexit 1\n",
);

// The file dialog answers with one of the stand-ins' pictures, for the editor's picture block.
const dialog_answers = path.join(folder, "answers.json");
writeFileSync(dialog_answers, JSON.stringify([[path.join(repo_root, "desktop/tests/standins/content/images/creatif.webp")]]));

// What the window shows of the sidebar and of the dialog on top: the navigation's last entry
// scrolled into the navigation's view (its box inside the window and that view, and a click at its
// middle landing on it when no dialog or menu lies over the page), and whether a click at the
// dialog's middle lands in the dialog. The navigation's scroll is put back.
const window_facts = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1) ?? null;
    const lands_in = (/** @type {Element} */ element) => {
      const box = element.getBoundingClientRect();
      return element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    };
    /** @type {{ dialog_on_top: boolean | null, last_entry: { label: string, inside: boolean, clickable: boolean } | null }} */
    const facts = { dialog_on_top: dialog ? lands_in(dialog) : null, last_entry: null };
    const nav = document.querySelector("aside nav");
    if (nav) {
      const last = [...nav.querySelectorAll("button")].at(-1);
      if (!last) throw new Error("the navigation has no entry");
      const kept = nav.scrollTop;
      last.scrollIntoView({ block: "nearest" });
      const box = last.getBoundingClientRect();
      const view = nav.getBoundingClientRect();
      const inside = box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5 && box.bottom <= innerHeight && box.right <= innerWidth;
      const covered = dialog !== null || document.querySelector("aside button[aria-expanded='true']") !== null;
      facts.last_entry = { label: last.textContent.trim(), inside, clickable: covered || lands_in(last) };
      nav.scrollTop = kept;
    }
    return facts;
  });

// From now on, every scroll event of the page (a focus, the wheel, a script) checks that the
// window has not moved as a whole: the document is not scrolled and the sidebar's top is at the
// window's top. What moved is kept for `window_moves`.
/** @param {Browser} browser */
const watch_window_moves = (browser) =>
  browser.execute(() => {
    /** @type {Window["__e2e_window_moves"]} */
    const moves = (window.__e2e_window_moves = []);
    /** @param {Event} event */
    const check = (event) => {
      const page = document.documentElement.scrollTop;
      const sidebar = document.querySelector("aside")?.getBoundingClientRect().top ?? 0;
      const target = event.target instanceof Element ? event.target.id || event.target.tagName : "document";
      if ((page !== 0 || sidebar !== 0) && moves.length < 20) moves.push({ page, sidebar, target });
    };
    document.addEventListener("scroll", check, { capture: true, passive: true });
  });

// The moves seen since the last call, and the window's state now.
/** @param {Browser} browser */
const window_moves = (browser) =>
  browser.execute(() => {
    const seen = window.__e2e_window_moves.splice(0);
    const page = document.documentElement.scrollTop;
    const sidebar = document.querySelector("aside")?.getBoundingClientRect().top ?? 0;
    return page !== 0 || sidebar !== 0 ? [...seen, { page, sidebar, target: "now" }] : seen;
  });

// A toast, as the launcher shows when the game's modpack took over personal mods, unless one is
// already there; waits until it has come in (or waits itself, under a dialog that leaves it no room).
// One that was already leaving is raised again once it has gone.
/** @param {Browser} browser */
async function show_toast(browser) {
  await wait_for(
    () =>
      browser.execute(() => {
        const layer = document.querySelector('[aria-label="Notifications"] > *');
        if (layer === null) window.__quorvel_event?.("personal-mods-removed", JSON.stringify(["Minimap"]));
        return layer !== null && layer.getAnimations().every((animation) => animation.playState === "finished");
      }),
    "the toast to come in",
  );
}

// Closes every toast, shown or waiting, so that the next steps click what they aim at.
/** @param {Browser} browser */
async function clear_toasts(browser) {
  await browser.execute(() => {
    for (const close of document.querySelectorAll('[aria-label="Notifications"] button[aria-label="Fermer"]')) {
      /** @type {HTMLElement} */ (close).click();
    }
  });
  await wait_toasts_gone(browser);
}

// Each control of the view (button, link, field, a checkbox's caption) that the keyboard or the
// pointer can reach, inside what `scope` selects, brought into view by the areas that scroll it
// (the room kept under the update card counted), or, when `in_place` (a pop-up, which follows what
// it belongs to), only by the lists that scroll inside it: the ones that a click at their middle
// does not reach, with what it reaches. Only the page's controls may lie under a toast, which
// leaves after a few seconds; the dialogs' and the update card's never. Every area is scrolled
// back after.
/**
 * @param {Browser} browser
 * @param {string} scope
 * @param {boolean} in_place
 */
const covered_controls = (browser, scope, in_place) =>
  browser.execute(
    (scope, in_place) => {
      const scrolled = [...document.querySelectorAll("*")]
        .filter((element) => element.scrollTop !== 0 || element.scrollLeft !== 0)
        .map((element) => ({ element, top: element.scrollTop, left: element.scrollLeft }));
      const toasts = document.querySelector('[aria-label="Notifications"]');
      const part = document.querySelector(scope);
      if (!toasts || !part) throw new Error(`no toasts' group, or nothing found by ${scope}`);
      /** @param {Element | null} element */
      const name = (element) =>
        element
          ? (element.getAttribute("aria-label") ?? (element.textContent?.replace(/\s+/g, " ").trim().slice(0, 40) || element.tagName))
          : null;
      /** @type {string[]} */
      const covered = [];
      const controls = part.querySelectorAll(
        'button, a[href], input:not([type="hidden"]), select, textarea, [contenteditable="true"], label:has(input[type="checkbox"]), [role="option"]',
      );
      for (const control of controls) {
        if (toasts.contains(control) || control.closest("[inert], [aria-hidden='true']")) continue;
        if (!control.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
        if (!in_place) control.scrollIntoView({ block: "nearest", inline: "nearest" });
        // A pop-up stays where it is; a list in it scrolls.
        for (let holder = control.parentElement; in_place && holder && part.contains(holder); holder = holder.parentElement) {
          if (holder.scrollHeight <= holder.clientHeight || getComputedStyle(holder).overflowY === "visible") continue;
          const [box, view] = [control.getBoundingClientRect(), holder.getBoundingClientRect()];
          if (box.top < view.top) holder.scrollTop -= view.top - box.top;
          else if (box.bottom > view.bottom) holder.scrollTop += box.bottom - view.bottom;
        }
        const box = control.getBoundingClientRect();
        if (box.width < 4 || box.height < 4) continue;
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        if (control.contains(hit)) continue;
        const under_toast = hit !== null && toasts.contains(hit);
        if (under_toast && !control.closest('[role="dialog"], [aria-live="polite"]')) continue;
        covered.push(
          `${name(control)} (under ${hit?.closest("[aria-live=polite]") ? "the update card" : under_toast ? "a toast" : name(hit)})`,
        );
      }
      for (const { element, top, left } of scrolled) element.scrollTo(left, top);
      for (const element of document.querySelectorAll("*")) {
        if (element.scrollTop !== 0 && !scrolled.some((kept) => kept.element === element)) element.scrollTo(0, 0);
      }
      return covered;
    },
    scope,
    in_place,
  );

// The texts of the view that a box hiding its overflow cuts, each with the box and by how much: a
// line of text partly outside the padding box of an element that hides or clips its overflow on
// that side (up to the nearest area that scrolls, past which it can be scrolled to), or an element
// holding text whose content is wider or taller than its box, unless the text ends with an
// ellipsis on purpose (text-overflow: ellipsis, or a line clamp). Text wholly outside such a box
// is hidden on purpose (a closed region, a panel slid away), as is text in a box of one pixel
// (read by screen readers only). Read once the texts fitted to their box have had the frame that
// follows the last resize.
/** @param {Browser} browser */
async function cut_texts(browser) {
  await browser.executeAsync((/** @type {() => void} */ done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  return browser.execute(() => {
    const hides = (/** @type {string} */ value) => value === "hidden" || value === "clip";
    const scrolls = (/** @type {string} */ value) => value === "auto" || value === "scroll";
    const line_clamped = (/** @type {CSSStyleDeclaration} */ style) =>
      style.webkitLineClamp !== "" && style.webkitLineClamp !== "none" && style.webkitLineClamp !== "0";
    // Many texts share their boxes: each box's style and edges are read once.
    /** @type {Map<Element, { style: CSSStyleDeclaration, box: DOMRect }>} */
    const read = new Map();
    const facts = (/** @type {HTMLElement} */ element) => {
      let found = read.get(element);
      if (!found) read.set(element, (found = { style: getComputedStyle(element), box: element.getBoundingClientRect() }));
      return found;
    };
    /** @type {Set<string>} */
    const cut = new Set();
    const range = document.createRange();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      const holder = text.parentElement;
      if (!holder || !text.textContent?.trim()) continue;
      if (!holder.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      range.selectNodeContents(text);
      const lines = [...range.getClientRects()].filter((line) => line.width > 0 && line.height > 0);
      const quoted = `"${text.textContent.replace(/\s+/g, " ").trim().slice(0, 40)}"`;
      let on_purpose = false;
      for (let /** @type {HTMLElement | null} */ box = holder; box && box !== document.documentElement; box = box.parentElement) {
        const { style, box: outer } = facts(box);
        on_purpose ||= style.textOverflow === "ellipsis" || line_clamped(style);
        const [x, y] = [hides(style.overflowX), hides(style.overflowY)];
        if ((x || y) && (box.clientWidth <= 1 || box.clientHeight <= 1)) break;
        if ((x || y) && !on_purpose) {
          // The padding box, to the fraction of a pixel (clientWidth and the like are rounded).
          const left = outer.left + parseFloat(style.borderLeftWidth);
          const top = outer.top + parseFloat(style.borderTopWidth);
          const right = outer.right - parseFloat(style.borderRightWidth);
          const bottom = outer.bottom - parseFloat(style.borderBottomWidth);
          /** @type {string[]} */
          const past = [];
          for (const line of lines) {
            const seen = line.right > left && line.left < right && line.bottom > top && line.top < bottom;
            if (!seen) continue;
            if (x && line.left < left) past.push(`${(left - line.left).toFixed(2)} px past its left`);
            if (x && line.right > right) past.push(`${(line.right - right).toFixed(2)} px past its right`);
            if (y && line.top < top) past.push(`${(top - line.top).toFixed(2)} px past its top`);
            if (y && line.bottom > bottom) past.push(`${(line.bottom - bottom).toFixed(2)} px past its bottom`);
          }
          if (box === holder && x && box.scrollWidth > box.clientWidth) past.push(`${box.scrollWidth} px wide in ${box.clientWidth}`);
          if (box === holder && y && box.scrollHeight > box.clientHeight) past.push(`${box.scrollHeight} px tall in ${box.clientHeight}`);
          const where =
            box === holder
              ? "its own box"
              : `a ${box.tagName.toLowerCase()} "${box.textContent?.replace(/\s+/g, " ").trim().slice(0, 24)}"`;
          if (past.length > 0) cut.add(`${quoted} cut by ${where}: ${[...new Set(past)].join(", ")}`);
        }
        if (scrolls(style.overflowX) || scrolls(style.overflowY)) break;
      }
    }
    return [...cut];
  });
}

// Clicks, twice, the caption of each checkbox and each switch that the pointer reaches in the
// view (in the dialog on top when one is open): the box is ticked and unticked again. Each is
// found again before each click: a click may draw its row anew.
/** @param {Browser} browser */
async function click_captions(browser) {
  const captions = "label:has(input[type='checkbox']), [role='switch'] + [role='presentation']";
  const count = await browser.execute((captions) => document.querySelectorAll(captions).length, captions);
  for (let index = 0; index < count * 2; ++index) {
    const caption = await browser.execute(
      (captions, index) => {
        const found = /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(captions))[index];
        const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1);
        if (!found || found.closest("[inert]") || (dialog && !dialog.contains(found))) return null;
        return found.checkVisibility({ visibilityProperty: true }) ? found : null;
      },
      captions,
      Math.floor(index / 2),
    );
    if (caption) await browser.$(caption).click();
  }
}

// Presses Tab once for each element that Tab reaches in the page, and once more, then gives the
// focus back to what had it.
/** @param {Browser} browser */
async function tab_through(browser) {
  const stops = await browser.execute(() => {
    window.__e2e_focus_before = document.activeElement;
    const reachable = "button, a[href], input, select, textarea, [tabindex], [contenteditable='true']";
    return [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(reachable))].filter(
      (element) => element.tabIndex >= 0 && !element.closest("[inert]"),
    ).length;
  });
  const keys = browser.action("key");
  for (let press = 0; press <= stops; ++press) keys.down("\uE004").up("\uE004");
  await keys.perform();
  await browser.execute(() => {
    if (window.__e2e_focus_before instanceof HTMLElement) window.__e2e_focus_before.focus({ preventScroll: true });
  });
}

// Turns the wheel beside the window's middle (in the main area) far past the end of what scrolls
// there, then far past its top, and lets two frames be drawn after each.
/**
 * @param {Browser} browser
 * @param {number} width
 * @param {number} height
 */
async function wheel_past_ends(browser, width, height) {
  for (const delta of [3000, -3000]) {
    await browser
      .action("wheel")
      .scroll({ x: Math.round(width / 2) + 100, y: Math.round(height / 2), deltaY: delta, duration: 0 })
      .perform();
    await browser.executeAsync((/** @type {() => void} */ done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  }
}

// Shows what is open at each size and checks it. `ready` waits for the state at each size (what
// moves when the window does); `inside` selects a pop-up that lies inside the window; `focus`
// matches the name of the dialog's element that holds the keyboard, its first field or button.
// Every view is also clicked through (checkbox and switch captions), walked with Tab and turned
// with the wheel, unless `still` (a pop-up or a selection that a key or a click would close).
/**
 * @param {WebdriverIO.Browser} browser
 * @param {string} name
 * @param {{ ready?: () => unknown, focus?: string | RegExp, inside?: string, still?: boolean }} [options]
 */
async function look(browser, name, { ready, focus, inside, still = inside !== undefined } = {}) {
  for (const [width, height] of WINDOW_SIZES) {
    await set_window_size(browser, width, height);
    const where = `${name} at ${width} × ${height}`;
    if (ready) await wait_for(ready, `${where}: ready`);
    assert.deepEqual(await sideways_overflow(browser), { page: 0, main: 0 }, `${where}: scrolls sideways`);
    const facts = await window_facts(browser);
    if (facts.last_entry) {
      const { label, inside, clickable } = facts.last_entry;
      assert.ok(inside && clickable, `${where}: the sidebar's "${label}" cannot be reached`);
    }
    if (inside) {
      const box = await browser.execute((selector) => {
        const popup = document.querySelector(selector);
        if (!popup) throw new Error(`nothing matches ${selector}`);
        const { left, top, right, bottom } = popup.getBoundingClientRect();
        return { left, top, right, bottom };
      }, inside);
      assert.ok(
        box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
        `${where}: ${inside} ${JSON.stringify(box)} runs off the window`,
      );
    }
    if (focus !== undefined) {
      assert.equal(facts.dialog_on_top, true, `${where}: the dialog is under something`);
      const keyboard = await keyboard_focus(browser);
      const named = typeof focus === "string" ? keyboard.name === focus : focus.test(keyboard.name ?? "");
      assert.ok(keyboard.in_dialog && named, `${where}: the keyboard is on ${JSON.stringify(keyboard)}`);
    }
    if (!still) {
      await click_captions(browser);
      assert.deepEqual(await window_moves(browser), [], `${where}: a click on a caption moved the window`);
      await tab_through(browser);
      assert.deepEqual(await window_moves(browser), [], `${where}: Tab moved the window`);
      await wheel_past_ends(browser, width, height);
      assert.deepEqual(await window_moves(browser), [], `${where}: the wheel moved the window`);
      if (ready) await wait_for(ready, `${where}: ready again`);
    }
    await show_toast(browser);
    await screenshot(browser, `${name}-${width}x${height}`);
    assert.deepEqual(await cut_texts(browser), [], `${where}: texts cut by their box`);
    assert.deepEqual(await covered_controls(browser, inside ?? "body", inside !== undefined), [], `${where}: controls covered`);
    assert.deepEqual(await window_moves(browser), [], `${where}: bringing the controls into view moved the window`);
  }
  await clear_toasts(browser);
}

// Where the keyboard is, as seen from a pop-up and the element that opened it: inside the
// pop-up, on the opener, or elsewhere (named).
/**
 * @param {Browser} browser
 * @param {string} opener
 * @param {string} popup
 */
const popup_focus_place = (browser, opener, popup) =>
  browser.execute(
    (opener, popup) => {
      const active = document.activeElement;
      if (active && document.querySelector(popup)?.contains(active)) return "inside";
      if (active && active === [...document.querySelectorAll(opener)].at(-1)) return "opener";
      return `elsewhere: ${active?.getAttribute("aria-label") ?? active?.textContent?.trim().slice(0, 40) ?? "nothing"}`;
    },
    opener,
    popup,
  );

// The pointer's way with a pop-up: a click on its opener opens it, the wheel over it scrolls at
// most what is inside it (it stays whole inside the window), and a click outside it, on the
// sidebar's empty corner, closes it.
/**
 * @param {Browser} browser
 * @param {string} where
 * @param {string} opener
 * @param {string} popup
 */
async function pointer_round(browser, where, opener, popup) {
  // A toast may lie over the page's controls: it is closed first.
  await clear_toasts(browser);
  const element = await browser.execute((opener) => /** @type {HTMLElement} */ ([...document.querySelectorAll(opener)].at(-1)), opener);
  await browser.$(element).click();
  await wait_for(() => browser.execute((popup) => document.querySelector(popup) !== null, popup), `${where}: opened by a click`);
  const inside_window = () =>
    browser.execute((popup) => {
      const box = /** @type {Element} */ (document.querySelector(popup)).getBoundingClientRect();
      return { inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight, middle: box };
    }, popup);
  const { middle } = await inside_window();
  const [x, y] = [Math.round(middle.left + middle.width / 2), Math.round(middle.top + middle.height / 2)];
  for (const delta of [600, -600]) await browser.action("wheel").scroll({ x, y, deltaY: delta, duration: 0 }).perform();
  assert.ok((await inside_window()).inside, `${where}: the wheel took the pop-up off the window`);
  await browser.action("pointer").move({ x: 4, y: 4, origin: "viewport" }).down().up().perform();
  await wait_for(
    async () => !(await browser.execute((popup) => document.querySelector(popup) !== null, popup)),
    `${where}: closed by a click outside`,
  );
}

// Opens a pop-up from the keyboard (Enter on its opener, the last element that `opener` selects)
// at each window size, its opener brought to the top, then to the foot, of what scrolls it, and
// checks it there: the focus goes into it; it lies whole inside the window; with a toast raised
// over the update card, nothing covers any of its controls; the window has not moved; Escape, and
// then `close` (a button of its own, when given), close it and give the focus back to its opener;
// the pointer and the wheel handle it too.
/**
 * @param {Browser} browser
 * @param {string} name
 * @param {{ opener: string, popup: string, close?: string }} what
 */
async function walk_popup(browser, name, { opener, popup, close }) {
  const gone = async (/** @type {string} */ where) => {
    await wait_for(async () => !(await browser.execute((popup) => document.querySelector(popup) !== null, popup)), `${where}: closed`);
    assert.equal(await popup_focus_place(browser, opener, popup), "opener", `${where}: the focus is not back on the opener`);
  };
  const open = async (/** @type {string} */ where, /** @type {ScrollLogicalPosition} */ block) => {
    await browser.execute(
      (opener, block) => {
        const element = /** @type {HTMLElement | undefined} */ ([...document.querySelectorAll(opener)].at(-1));
        if (!element) throw new Error(`nothing matches ${opener}`);
        element.scrollIntoView({ block });
        element.focus();
      },
      opener,
      block,
    );
    await browser.keys(["Enter"]);
    await wait_for(() => browser.execute((popup) => document.querySelector(popup) !== null, popup), `${where}: open`);
  };
  for (const [width, height] of WINDOW_SIZES) {
    await set_window_size(browser, width, height);
    for (const block of /** @type {const} */ (["start", "end"])) {
      const where = `${name} at ${width} × ${height}, its opener at the ${block}`;
      await show_toast(browser);
      await open(where, block);
      assert.equal(await popup_focus_place(browser, opener, popup), "inside", `${where}: the focus is not in the pop-up`);
      const box = await browser.execute((popup) => {
        const { left, top, right, bottom } = /** @type {Element} */ (document.querySelector(popup)).getBoundingClientRect();
        return { left, top, right, bottom };
      }, popup);
      assert.ok(
        box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
        `${where}: ${JSON.stringify(box)} runs off the window`,
      );
      await screenshot(browser, `${name}-${block}-${width}x${height}`);
      assert.deepEqual(await covered_controls(browser, popup, true), [], `${where}: controls covered`);
      await browser.keys(["Escape"]);
      await gone(`${where}, Escape`);
      assert.deepEqual(await window_moves(browser), [], `${where}: the window moved`);
    }
    const where = `${name} at ${width} × ${height}`;
    if (close) {
      await open(where, "end");
      await click_within(browser, popup, "", close);
      await gone(`${where}, "${close}"`);
    }
    await pointer_round(browser, where, opener, popup);
    assert.deepEqual(await window_moves(browser), [], `${where}: the pointer moved the window`);
  }
  await clear_toasts(browser);
}

const ACCOUNT_MENU = { opener: 'aside button[aria-haspopup="menu"]', popup: 'aside [role="menu"]' };
// The last calendar of the editor's settings: the deadline of a new article's applications, the
// date of a season's.
const SETTINGS_CALENDAR = {
  opener: '[aria-label="Réglages de l\'article"] button[aria-haspopup="dialog"]',
  popup: '[role="dialog"][aria-label="Calendrier"]',
};

const dialog_open = (/** @type {Browser} */ browser, /** @type {string} */ title) =>
  wait_for(
    () => browser.execute((title) => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes(title)), title),
    `the dialog "${title}"`,
  );

const dialogs_closed = (/** @type {Browser} */ browser) =>
  wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), "the dialogs to close");

const main_has = (/** @type {Browser} */ browser, /** @type {string} */ text) =>
  wait_for(
    () => browser.execute((text) => document.querySelector("main")?.textContent.includes(text) ?? false, text),
    `"${text}" in the page`,
  );

launcher_test(
  "a player's tour: the login page, the welcome dialog and every page, under the update card",
  async (launcher) => {
    const { browser } = launcher;
    const card = () =>
      browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent.includes("Mise à jour disponible") ?? false);
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await wait_for(card, "the update card");
    await look(browser, "login");

    await launcher.set_minecraft_profile(season_player.id, season_player.name);
    await sign_in(launcher, season_player.name, { welcome: false });
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("Aucun launcher détecté.") ?? false),
      "the welcome dialog's search for other launchers to end",
    );
    await wait_toasts_gone(browser);
    await look(browser, "welcome-dialog", { focus: "C'est parti !" });
    await leave_welcome(browser);
    await wait_sidebar_settled(browser);
    await wait_home_loaded(browser);
    await look(browser, "home");

    await open_page(browser, "Actualités", "Actualités");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length >= 7), "the archive's cards");
    await look(browser, "news-archive");
    await click_within(browser, "article", "Portrait : Tharwen, Patron de l'Éclipse", "Lire →");
    await wait_heading(browser, "Portrait : Tharwen, Patron de l'Éclipse");
    await wait_for(() => browser.execute(() => document.querySelector(".qv-article .qv-prose") !== null), "the article's text");
    await look(browser, "article");

    await open_page(browser, "Saisons", "Saisons");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length === 5), "the season cards");
    await look(browser, "seasons");
    await click_within(browser, "article", "Éclipse", "Voir la saison →");
    await wait_heading(browser, "Saison 5 — Éclipse");
    await wait_for(() => browser.execute(() => document.querySelectorAll(".qv-article section h3").length === 6), "the six episodes");
    await look(browser, "season-detail");

    await open_page(browser, "Mon parcours", "Mon parcours");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length === 4), "the player's seasons");
    await look(browser, "journey");

    await open_page(browser, "Logs", "Logs");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="log"]')?.textContent.includes("[connexion]")),
      "the sign-in's lines",
    );
    await look(browser, "logs");

    await open_page(browser, "Paramètres", "Paramètres");
    await main_has(browser, "Performances");
    await look(browser, "settings");

    // The offered program answers with another version: the install stops with its error.
    await click(browser, "Accueil");
    await wait_home_loaded(browser);
    await click(browser, "Installer et redémarrer");
    await wait_for(
      () => browser.execute(() => document.querySelector("[aria-live=polite] .text-qv-danger") !== null),
      "the update's error",
    );
    await look(browser, "update-card-install-failed");
  },
  { standins: true, env: update_card_env("player") },
);

launcher_test(
  "a host's tour: the administration page and its dialogs, a personal mod, the crash dialog and notice",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await watch_toasts(browser);
    // At the smallest size the host's modpack notice comes while the welcome dialog fills the
    // window: it waits, or shows below the dialog, and never takes the click on its button.
    await set_window_size(browser, ...WINDOW_SIZES[0]);
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name, { welcome: false });
    await wait_toast(browser, "Mods globaux : ");
    await dialog_open(browser, "Bienvenue");
    assert.ok(await clickable(browser, await dialog_button(browser, "C'est parti !")), "the welcome dialog's button is covered");
    await look(browser, "welcome-dialog-host", { focus: "C'est parti !" });
    await set_window_size(browser, ...WINDOW_SIZES[0]);
    await leave_welcome(browser);
    await wait_sidebar_settled(browser);
    await wait_home_loaded(browser);
    await look(browser, "home-host");
    // A staff member's account card opens its menu.
    await toggle_account_menu(browser);
    await wait_for(() => browser.execute(() => document.querySelector("aside button[aria-expanded='true']") !== null), "the account menu");
    await look(browser, "account-menu", { inside: 'aside [role="menu"]' });
    // A click anywhere else closes it.
    await browser.$("main h1").click();
    await wait_for(
      () => browser.execute(() => document.querySelector("aside button[aria-expanded='false']") !== null),
      "the menu to close",
    );

    await open_page(browser, "Administration", "Administration");
    await main_has(browser, "Mods (3)");
    await wait_for(() => browser.execute(() => document.querySelectorAll('[data-testid="server-row"]').length === 2), "the servers");
    await wait_toasts_gone(browser);
    await look(browser, "admin");

    await click(browser, "Configurer");
    await dialog_open(browser, "Configurer");
    await look(browser, "configuration-dialog", { focus: "weather_quality" });
    await browser.keys(["Escape"]);
    await dialogs_closed(browser);
    await click(browser, "Réglages");
    await dialog_open(browser, "Réglages de");
    await look(browser, "mod-settings-dialog", { focus: /^Destinataires de / });
    await browser.keys(["Escape"]);
    await dialogs_closed(browser);

    // The staff tool's missing dependency holds the publication back until it is removed.
    await click_tab(browser, "Staff");
    await click(browser, "Retirer Quorvel Staff Tools");
    await wait_for(() => browser.execute(() => !document.querySelector('[data-testid="publication-blocked"]')), "the publication controls");
    await click(browser, "Publier");
    // The confirmation takes the controls' place at the top of the page, shown wherever it was scrolled.
    const confirmation = () =>
      browser.execute(() => {
        document.querySelector('[data-testid="publication-confirmation"]')?.scrollIntoView({ block: "center" });
        return document.querySelector('[data-testid="publication-confirmation"]') !== null;
      });
    await wait_for(confirmation, "the confirmation");
    await look(browser, "admin-publish-confirmation", { ready: confirmation });
    await click(browser, "Annuler");
    await click(browser, "Historique des versions");
    await wait_for(
      () =>
        browser.execute(() => [...document.querySelectorAll("main h2")].some((h) => h.textContent.trim() === "Historique des versions")),
      "the version history",
    );
    await look(browser, "admin-version-history");

    await open_page(browser, "Paramètres", "Paramètres");
    await main_has(browser, "Mods personnels (0)");
    await drop_on_window(launcher, jar);
    await main_has(browser, "minimap.jar");
    const personal_mods = () =>
      browser.execute(() => {
        const heading = [...document.querySelectorAll("main h2")].find((h) => h.textContent.startsWith("Mods personnels"));
        heading?.scrollIntoView({ block: "start" });
        return heading !== undefined;
      });
    await look(browser, "settings-personal-mods", { ready: personal_mods });

    await click(browser, "Accueil");
    await (await install_game(browser)).click();
    await dialog_open(browser, "Minecraft a planté");
    await look(browser, "crash-dialog", { focus: "Plus tard" });
    await click_in_dialog(browser, "Plus tard");
    await dialogs_closed(browser);
    await wait_for(
      () => browser.execute(() => document.querySelector("aside")?.textContent.includes("Minecraft s'est arrêté de façon inattendue")),
      "the crash notice",
    );
    await wait_sidebar_settled(browser);
    await look(browser, "home-crash-notice");
    await open_page(browser, "Logs", "Logs");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="log"]')?.textContent.includes("Mixin apply failed")),
      "the game's lines",
    );
    await look(browser, "logs-game");
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: crash, ...update_card_env("host") } },
);

// The dialogs opened from the editor's text (from its slash menu or its toolbars, whose buttons
// leave the focus in the text) give the focus back to the text when they close.
/** @param {Browser} browser */
async function back_in_text(browser) {
  const place = await popup_focus_place(browser, '[aria-label="Contenu de l\'article"]', '[role="dialog"]');
  assert.equal(place, "opener", "the focus is not back in the article's text");
}

// The slash menu is typed into: while it is open the focus stays in the text that filters it, and
// Escape closes it and leaves the focus there.
/** @param {Browser} browser */
async function close_slash_menu(browser) {
  const [text, menu] = ['[aria-label="Contenu de l\'article"]', '[role="listbox"][aria-label="Blocs"]'];
  assert.equal(await popup_focus_place(browser, text, menu), "opener", "the slash menu took the focus from the text");
  await browser.keys(["Escape"]);
  await wait_for(async () => (await slash_items(browser)) === 0, "the slash menu to close");
  assert.equal(await popup_focus_place(browser, text, menu), "opener", "Escape took the focus from the text");
}

const slash_items = (/** @type {Browser} */ browser) =>
  browser.execute(() => document.querySelectorAll('[role="listbox"][aria-label="Blocs"] [role="option"]').length);

// Opens the slash menu filtered to a single block and runs it.
/**
 * @param {Browser} browser
 * @param {string} filter
 */
async function add_block(browser, filter) {
  await type(browser, `/${filter}`);
  await wait_for(async () => (await slash_items(browser)) === 1, `the slash menu filtered by "${filter}"`);
  await browser.keys(["Enter"]);
}

launcher_test(
  "a staff member's tour: the drafts, an article's confirmation, a draft's editor with the season's settings and the removal's question, the settings",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Saisons", "Saisons");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main h2").length === 2), "the drafts and the published seasons");
    await look(browser, "seasons-staff");
    // The season summary's draft, its editor and the season's own settings.
    await browser
      .$(
        present(
          await browser.execute(() => /** @type {HTMLButtonElement | null} */ (document.querySelector("main section section button"))),
          "the season's draft",
        ),
      )
      .click();
    await wait_heading(browser, "Saison 6 — Les Marées");
    await click(browser, "Modifier");
    await click(browser, "Réglages");
    const season_form = () =>
      browser.execute(() => {
        const panel = document.querySelector('[aria-label="Réglages de l\'article"]');
        const season = [...(panel?.querySelectorAll("h3") ?? [])].find((h) => h.textContent.trim() === "Saison");
        season?.scrollIntoView({ block: "start" });
        return season !== undefined;
      });
    await wait_for(season_form, "the season's settings");
    await look(browser, "editor-season-settings", { ready: season_form });
    await click(browser, "← Retour");
    // The clicks on the captions left the draft edited: the editor asks before leaving it.
    await click(browser, "Quitter sans enregistrer");
    await wait_heading(browser, "Saison 6 — Les Marées");

    await open_page(browser, "Actualités", "Actualités");
    await wait_for(
      () => browser.execute(() => [...document.querySelectorAll("main h2")].some((h) => h.textContent.trim() === "Brouillons")),
      "the drafts",
    );
    await look(browser, "news-archive-staff");
    await click_within(browser, "article", "Saison 6 : le casting dévoilé", "Lire →");
    await wait_heading(browser, "Saison 6 : le casting dévoilé");
    await click(browser, "Publier");
    await main_has(browser, "Publier cet article pour tous les joueurs ?");
    await look(browser, "article-publish-confirmation");
    await click(browser, "Annuler");

    // A saved draft's editor offers to remove it, in its settings panel.
    await click(browser, "Modifier");
    await click(browser, "Réglages");
    await click(browser, "Supprimer le brouillon");
    // Asked at the foot of the settings panel, brought into its view at each size.
    const removal = () =>
      browser.execute(() => {
        const question = [...document.querySelectorAll("main aside p")].find(
          (p) => p.textContent.trim() === "Supprimer définitivement ce brouillon ?",
        );
        question?.parentElement?.scrollIntoView({ block: "end" });
        return question !== undefined;
      });
    await wait_for(removal, "the removal's question");
    await look(browser, "editor-remove-confirmation", { ready: removal });
    await click(browser, "Annuler");
    await click(browser, "← Retour");
    await click(browser, "Quitter sans enregistrer");

    // A staff member's settings: their personal mods' block too.
    await open_page(browser, "Paramètres", "Paramètres");
    await main_has(browser, "Mods personnels (0)");
    await look(browser, "settings-staff");
  },
  { standins: true, env: update_card_env("staff-drafts") },
);

launcher_test(
  "a staff member's tour: a new article's editor with its panels, pop-ups and dialogs",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");
    const title = await browser.$('textarea[aria-label="Titre de l\'article"]').getElement();
    await title.waitForExist();
    await title.setValue("Dévoilé : le grand tournoi d'été de la saison Éclipse");
    await main_has(browser, "Modifications non enregistrées");
    await look(browser, "editor");

    await click(browser, "Réglages");
    await wait_for(
      () => browser.execute(() => document.querySelector('[aria-label="Réglages de l\'article"]') !== null),
      "the settings panel",
    );
    await look(browser, "editor-settings");
    await browser.$('[aria-label="Réglages de l\'article"] [role="switch"]').click();
    await click(browser, "Choisir une date et une heure");
    const calendar_ready = () => browser.execute(() => document.querySelector('[role="dialog"][aria-label="Calendrier"]') !== null);
    await wait_for(calendar_ready, "the calendar");
    // Opened in the large window, then the window made smaller under it: the calendar stays whole
    // inside the window, its trigger below the window's edge or not.
    await look(browser, "editor-date-picker", { ready: calendar_ready, inside: '[role="dialog"][aria-label="Calendrier"]' });
    await click(browser, "Terminé");
    await click(browser, "Aperçu");
    await click(browser, "Téléphone");
    await wait_for(() => browser.execute(() => document.querySelector('[data-preview="phone"]') !== null), "the phone preview");
    await look(browser, "editor-preview");
    await click(browser, "Fermer");

    const body = await browser.$('[aria-label="Contenu de l\'article"]').getElement();
    await body.click();
    await type(browser, "/");
    await wait_for(async () => (await slash_items(browser)) === 9, "the slash menu with every block");
    await look(browser, "editor-slash-menu", { inside: '[role="listbox"][aria-label="Blocs"]' });
    await close_slash_menu(browser);
    await browser.keys(["Backspace"]);

    for (const [filter, name, focus] of [
      ["bout", "Bouton", "Texte du bouton"],
      ["joue", "Joueurs", "Chercher un joueur par pseudo…"],
    ]) {
      await add_block(browser, filter);
      await dialog_open(browser, name);
      await look(browser, `editor-${name.toLowerCase()}-dialog`, { focus });
      await click_in_dialog(browser, "Annuler");
      await dialogs_closed(browser);
      await back_in_text(browser);
    }

    await type(browser, "Une soirée ouverte à tous");
    await browser.keys(["Shift", "Home"]);
    const text_tools = () => browser.execute(() => document.querySelector('[role="toolbar"][aria-label="Mise en forme"]') !== null);
    await wait_for(text_tools, "the text toolbar");
    await look(browser, "editor-text-toolbar", { ready: text_tools, inside: '[role="toolbar"][aria-label="Mise en forme"]' });
    await click(browser, "Lien (sur le texte sélectionné)");
    await dialog_open(browser, "Lien");
    await look(browser, "editor-link-dialog", { focus: "Adresse du lien" });
    await click_in_dialog(browser, "Annuler");
    await dialogs_closed(browser);
    await back_in_text(browser);
    await browser.keys(["End"]);
    await browser.keys(["Enter"]);

    await add_block(browser, "imag");
    const picture = await wait_for(
      () => browser.execute(() => /** @type {HTMLImageElement | null} */ (document.querySelector(".ProseMirror .qv-img-box img"))),
      "the picture block",
    );
    await browser.$(picture).click();
    // The selected picture is brought into view at each size, its toolbar with it.
    const block_tools = () =>
      browser.execute(() => {
        document.querySelector(".ProseMirror .qv-img-box")?.scrollIntoView({ block: "center" });
        return document.querySelector('[role="toolbar"][aria-label="Bloc sélectionné"]') !== null;
      });
    await wait_for(block_tools, "the block toolbar");
    await look(browser, "editor-block-toolbar", { ready: block_tools, inside: '[role="toolbar"][aria-label="Bloc sélectionné"]' });
    await click(browser, "Description de l'image, lue par les lecteurs d'écran");
    await dialog_open(browser, "Image");
    await look(browser, "editor-image-dialog", { focus: "Description de l'image" });
    await click_in_dialog(browser, "Annuler");
    await dialogs_closed(browser);
    await back_in_text(browser);

    await click(browser, "← Retour");
    await button(browser, "Continuer à écrire");
    await look(browser, "editor-leave-confirmation");
    await click(browser, "Quitter sans enregistrer");
    await wait_heading(browser, "Actualités");
  },
  { standins: true, env: { QUORVEL_TEST_DIALOG_ANSWERS: dialog_answers, ...update_card_env("staff-editor") } },
);

launcher_test(
  "a host's pop-ups: the account menu, the administration page's list and a dialog's list",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name, { welcome: false });
    await dialog_open(browser, "Bienvenue");
    await leave_welcome(browser);
    await wait_sidebar_settled(browser);
    await wait_home_loaded(browser);
    await wait_toasts_gone(browser);
    await walk_popup(browser, "account-menu-host", ACCOUNT_MENU);

    await open_page(browser, "Administration", "Administration");
    await main_has(browser, "Mods (3)");
    await walk_popup(browser, "admin-minecraft-version", {
      opener: 'main button[aria-label="Version de Minecraft"]',
      popup: '[role="listbox"][aria-label="Version de Minecraft"]',
    });
    await click(browser, "Réglages");
    await dialog_open(browser, "Réglages de");
    await walk_popup(browser, "mod-settings-audience", {
      opener: '[role="dialog"] button[aria-label^="Destinataires de "]',
      popup: '[role="listbox"][aria-label^="Destinataires de "]',
    });
    // Escape in its list closed only the list: the dialog is still there.
    await dialog_open(browser, "Réglages de");
  },
  { standins: true, env: update_card_env("host-popups") },
);

launcher_test(
  "a staff member's pop-ups: the editor's list and calendars, a season's calendar and the account menu",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_window_moves(browser);
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Saisons", "Saisons");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main h2").length === 2), "the drafts and the published seasons");
    await browser
      .$(
        present(
          await browser.execute(() => /** @type {HTMLButtonElement | null} */ (document.querySelector("main section section button"))),
          "the season's draft",
        ),
      )
      .click();
    await wait_heading(browser, "Saison 6 — Les Marées");
    await click(browser, "Modifier");
    await click(browser, "Réglages");
    await main_has(browser, "Date de la saison");
    await walk_popup(browser, "editor-season-date", { ...SETTINGS_CALENDAR, close: "Terminé" });
    // Neither a key nor a click on the calendar changed the draft: it is left at once.
    await click(browser, "← Retour");
    await wait_heading(browser, "Saison 6 — Les Marées");

    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");
    const title = await browser.$('textarea[aria-label="Titre de l\'article"]').getElement();
    await title.waitForExist();
    await title.setValue("Dévoilé : le grand tournoi d'été de la saison Éclipse");
    await walk_popup(browser, "account-menu-editor", ACCOUNT_MENU);
    await click(browser, "Réglages");
    await browser.$('[aria-label="Réglages de l\'article"] [role="switch"]').click();
    await walk_popup(browser, "editor-applications", {
      opener: 'main button[aria-label="État des candidatures"]',
      popup: '[role="listbox"][aria-label="État des candidatures"]',
    });
    await walk_popup(browser, "editor-deadline", { ...SETTINGS_CALENDAR, close: "Terminé" });
  },
  { standins: true, env: update_card_env("staff-popups") },
);
