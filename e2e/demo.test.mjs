// `make demo` (scripts/demo.sh) as the README walks it, inside a session that plays the user's:
// signed in as the stand-ins' first player, then as their host after signing out, the host
// creates a signing key, gives it to the stand-ins, removes the staff tool whose dependency is
// missing and publishes; signed in again in the next demo, the host finds the key. The demo keeps its keys in its
// own keyring and its files in its own folder: the user's keyring holds no new item, the user's
// home is as it was, and nothing the demo started is left running in the user's session.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { launcher_test, wait_for } from "./harness.mjs";
import { click, click_tab, default_player, host_player, open_page, sign_in, wait_heading } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// Every entry under `folder` with its kind, size, modification time and content's digest.
/** @param {string} folder */
function files_under(folder) {
  /** @type {Record<string, string>} */
  const found = {};
  /** @param {string} relative */
  const walk = (relative) => {
    for (const name of readdirSync(path.join(folder, relative))) {
      const entry = path.join(relative, name);
      const full = path.join(folder, entry);
      const stat = lstatSync(full);
      if (stat.isDirectory()) {
        found[entry] = `folder ${stat.mtimeMs}`;
        walk(entry);
      } else {
        const digest = stat.isFile() ? createHash("sha256").update(readFileSync(full)).digest("hex") : "";
        found[entry] = `${stat.size} ${stat.mtimeMs} ${digest}`;
      }
    }
  };
  walk("");
  return found;
}

// The items of the default collection of the Secret Service on the bus of `env`, read only.
/** @param {NodeJS.ProcessEnv} env */
async function keyring_items(env) {
  const { stdout } = await promisify(execFile)(
    "dbus-send",
    [
      "--session",
      "--print-reply",
      "--dest=org.freedesktop.secrets",
      "/org/freedesktop/secrets/aliases/default",
      "org.freedesktop.DBus.Properties.Get",
      "string:org.freedesktop.Secret.Collection",
      "string:Items",
    ],
    { env },
  );
  return [...stdout.matchAll(/object path "([^"]+)"/g)].map(([, item]) => item);
}

const page_text = (/** @type {Browser} */ browser) => browser.execute(() => document.body.textContent.replace(/\s+/g, " "));

launcher_test(
  "the demo's walk from sign-in to a published modpack leaves the user's keyring, home and session as they were",
  async (launcher) => {
    const home = launcher.env.HOME;
    // What runs in the user's session before the demo: its bus and keyring.
    const session_before = new Set(launcher.session_processes().map(({ pid }) => pid));
    const started_by_demo = () => launcher.session_processes().filter(({ pid }) => !session_before.has(pid));
    assert.deepEqual(await keyring_items(launcher.env), []);
    const home_before = files_under(home);
    assert.ok(Object.keys(home_before).some((entry) => entry.startsWith(path.join(".local", "share", "keyrings"))));
    await launcher.start_demo();
    const { browser } = launcher;

    await sign_in(launcher, default_player.name);
    assert.equal(launcher.browser_opens(), 1);
    // The player without rank has no account menu: the host comes after signing out.
    assert.equal(await browser.execute(() => document.querySelector("aside button[aria-expanded]")), null);
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await click(browser, "Se déconnecter");
    await wait_heading(browser, "Connexion");
    await sign_in(launcher, host_player.name, { welcome: false });

    await open_page(browser, "Administration", "Administration");
    await wait_for(async () => (await page_text(browser)).includes("Mods (3)"), "the draft's mods");
    assert.equal(await browser.execute(() => document.querySelector('[data-testid="signing-key"]')), null);
    await click(browser, "Créer ma clé de signature");
    const key = await wait_for(
      () => browser.execute(() => document.querySelector('[data-testid="signing-key"]')?.textContent.trim() || null),
      "the new signing key",
    );
    await launcher.set_publisher_key(key);
    assert.ok((await page_text(browser)).includes("Il manque des dépendances (cloth-config)"));
    await click_tab(browser, "Staff");
    await click(browser, "Retirer Quorvel Staff Tools");
    await click(browser, "Publier");
    await click(browser, "Confirmer la publication");
    await wait_for(
      () =>
        browser.execute(() => document.querySelector('[data-testid="publication-status"]')?.textContent.trim() === "● Brouillon identique"),
      "the published draft",
    );

    // The window closed, then Ctrl+C ends the demo, and with it everything started for it,
    // whoever started it: the demo's own programs, and any service the user's bus started for it.
    const end_demo = async () => {
      await launcher.browser.closeWindow().catch(() => {});
      await wait_for(() => launcher.launcher_pids().length === 0, "the launcher to end");
      assert.equal(await launcher.stop_demo(), 130);
      await wait_for(() => started_by_demo().length === 0, "what the demo started to end", 10_000).catch(() => {});
      assert.deepEqual(started_by_demo(), [], "what the demo started has ended");
    };
    await end_demo();
    // The next demo's stand-ins know no session, but the demo's keyring still holds the host's key.
    await launcher.start_demo();
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name, { welcome: false });
    await open_page(launcher.browser, "Administration", "Administration");
    const key_again = await wait_for(
      () => launcher.browser.execute(() => document.querySelector('[data-testid="signing-key"]')?.textContent.trim() || null),
      "the kept signing key",
    );
    assert.equal(key_again, key);
    await end_demo();
    assert.deepEqual(await keyring_items(launcher.env), []);
    assert.deepEqual(files_under(home), home_before);
    assert.ok(existsSync(path.join(launcher.demo_folder, "data", "keyrings", "login.keyring")), "the demo's own keyring");
  },
  { demo: true, keyring: true },
);
