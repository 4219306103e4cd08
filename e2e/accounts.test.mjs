// Several accounts through the account card, against the stand-in services: a second account
// added through the browser, a switch back without it, an account forgotten from the menu, and
// the sign-out.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import {
  account_card_text,
  button,
  click,
  dashed,
  host_player,
  seen_card_states,
  sign_in,
  toggle_account_menu,
  wait_heading,
  wait_sidebar_settled,
  watch_account_card,
} from "./ui.mjs";

/** @import { Browser, Envelope, Launcher } from "./types.js" */

// A player without rank.
const player = { id: "5b2e8c71d4a64b398f102c7e9d3a6f58", name: "Brume" };

const has_button = (/** @type {Browser} */ browser, /** @type {string} */ name) =>
  browser.execute(
    (name) => [...document.querySelectorAll("button")].some((b) => b.getAttribute("aria-label") === name || b.textContent.trim() === name),
    name,
  );

// The card reads the player's name as soon as the account changes; the rest of the player's data
// follows, and the sidebar settles.
/**
 * @param {Browser} browser
 * @param {string} text
 */
async function wait_card(browser, text) {
  await wait_for(async () => (await account_card_text(browser)) === text, `the account card to read "${text}"`);
  await wait_sidebar_settled(browser);
}

/** @param {Launcher} launcher */
async function account_names(launcher) {
  const envelope = /** @type {Envelope<{ username: string }[]>} */ (await launcher.invoke("list_accounts"));
  assert.equal(envelope.ok, true);
  return envelope.value.map((account) => account.username).sort();
}

launcher_test(
  "a second account is added, switched from and forgotten, and signing out leaves the login page",
  async (launcher) => {
    const { browser } = launcher;
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name);
    await wait_card(browser, `${host_player.name} Host`);

    // Only staff members and hosts add accounts: the host's menu offers it.
    await launcher.set_minecraft_profile(player.id, player.name);
    await toggle_account_menu(browser);
    await watch_account_card(browser);
    await click(browser, "Ajouter un compte");
    await wait_card(browser, player.name);
    assert.equal(launcher.browser_opens(), 2);
    const adding = (await seen_card_states(browser)).filter((state) => state.text.includes("Connexion…"));
    assert.deepEqual(adding, [{ text: "Connexion… Annuler", cancel: true, dimmed: false }]);
    assert.deepEqual(await account_names(launcher), [host_player.name, player.name]);

    // A player without rank switches to the other remembered account but adds none.
    await toggle_account_menu(browser);
    await button(browser, host_player.name);
    assert.equal(await has_button(browser, "Ajouter un compte"), false);
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await watch_account_card(browser);
    await click(browser, host_player.name);
    await wait_card(browser, `${host_player.name} Host`);
    const switching = (await seen_card_states(browser)).filter((state) => state.text.includes("Connexion…"));
    assert.deepEqual(switching, [{ text: `${host_player.name} Connexion…`, cancel: false, dimmed: true }]);
    assert.equal(launcher.browser_opens(), 2, "the switch opened the browser");

    // Forgetting an account drops its row and leaves the menu open.
    await toggle_account_menu(browser);
    await click(browser, "Oublier ce compte");
    await wait_for(async () => !(await has_button(browser, player.name)), "the forgotten account's row to go");
    assert.equal(await has_button(browser, "Ajouter un compte"), true, "the menu closed");
    assert.deepEqual(await account_names(launcher), [host_player.name]);
    await browser.keys(["Escape"]);
    await wait_for(async () => !(await has_button(browser, "Ajouter un compte")), "the menu to close");
    await wait_card(browser, `${host_player.name} Host`);
    // The bust picture is asked for the signed-in player (the skin-render service itself is out
    // of reach here: the picture then hides and the name stays).
    const bust = await browser.execute(
      () => /** @type {HTMLImageElement | null} */ (document.querySelector('aside [class*="bg-qv-bg/40"] img'))?.src,
    );
    assert.ok(bust?.includes(dashed(host_player.id)), bust);

    await click(browser, "Se déconnecter");
    await wait_heading(browser, "Connexion");
    await button(browser, "Se connecter avec Microsoft");
    const restored = await launcher.invoke("restore_session");
    assert.deepEqual(restored, { ok: true, value: null });
  },
  { standins: true },
);
