// A staff member's personal mod updated from the stand-in Modrinth through the real window: the
// jar of the sample project's release 1.0.0 is in the personal-mods folder, the panel offers
// release 1.1.0 (the newest for the modpack's Minecraft version), the update fetches it from the
// download host, and the panel then lists the new jar as up to date.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { request as https_request } from "node:https";
import path from "node:path";
import { launcher_test, present, wait_for } from "./harness.mjs";
import { click_within, open_page, screenshot, sign_in_as, staff_player, texts, wait_toast, watch_toasts } from "./ui.mjs";

/** @import { Launcher } from "./types.js" */

const installed = "quorvel-carte-1.0.0.jar";
const newer = "quorvel-carte-1.1.0.jar";

// The bytes the stand-in's download host serves at `place`.
/**
 * @param {Launcher} launcher
 * @param {string} place
 * @returns {Promise<Buffer>}
 */
function download(launcher, place) {
  const url = `${present(launcher.env.QUORVEL_TEST_SERVICE_MODRINTH_CDN, "the stand-ins' download host")}${place}`;
  return new Promise((resolve, reject) => {
    const request = https_request(
      url,
      { ca: readFileSync(present(launcher.env.QUORVEL_TEST_CA_FILE, "the stand-ins' authority")) },
      (response) => {
        /** @type {Buffer[]} */
        const chunks = [];
        response.on("data", (/** @type {Buffer} */ chunk) => chunks.push(chunk));
        response.on("end", () =>
          response.statusCode === 200 ? resolve(Buffer.concat(chunks)) : reject(new Error(`${url}: ${response.statusCode}`)),
        );
      },
    );
    request.on("error", reject);
    request.end();
  });
}

launcher_test(
  "a staff member updates a personal mod to its newer release on Modrinth",
  async (launcher) => {
    const { browser } = launcher;
    const folder = path.join(launcher.env.XDG_DATA_HOME, "com.quorvel.portal", "game", "instance", "mods-staff");
    mkdirSync(folder, { recursive: true });
    const jar = await download(launcher, `/data/QvCarte0/versions/QvCart10/${installed}`);
    writeFileSync(path.join(folder, installed), jar);
    await sign_in_as(launcher, staff_player);

    await open_page(browser, "Paramètres", "Paramètres");
    const offered = await wait_for(
      async () => (await texts(browser, "li")).find((row) => row.includes(installed) && row.includes("Mise à jour 1.1.0")),
      "the update offered on the mod's row",
    );
    assert.match(offered, /^quorvel-carte-1\.0\.0 quorvel-carte-1\.0\.0\.jar/);
    await wait_for(async () => (await texts(browser, "button")).includes("Tout mettre à jour (1)"), "the button that updates all");
    await browser.execute(() =>
      [...document.querySelectorAll("main h2")].find((h) => h.textContent.startsWith("Mods personnels"))?.scrollIntoView(),
    );
    await screenshot(browser, "personal-mod-update-offered");

    await watch_toasts(browser);
    await click_within(browser, "li", installed, "Mise à jour 1.1.0");
    await wait_toast(browser, "1 mod mis à jour : quorvel-carte-1.0.0.");
    const updated = await wait_for(
      async () => (await texts(browser, "li")).find((row) => row.includes(newer) && row.includes("À jour")),
      "the new release listed as up to date",
    );
    assert.ok(!updated.includes("Mise à jour"), updated);
    assert.deepEqual(
      (await texts(browser, "li")).filter((row) => row.includes("quorvel-carte")),
      [updated],
    );
    assert.ok(!(await texts(browser, "button")).some((text) => text.startsWith("Tout mettre à jour")));
    await screenshot(browser, "personal-mod-updated");
    assert.deepEqual(readdirSync(folder), [newer]);
  },
  { standins: true },
);
