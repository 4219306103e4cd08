// The launcher's self-update through the real window: run from a copy in the test's folder, it
// finds the stand-in's newer release, downloads it with the progress bar moving, checks that the
// signed program runs as the version offered, puts it in the copy's place and runs it. While
// another launcher updates the same program, the install is refused with a sentence that says so.
// After an update that did not finish, "Télécharger l'installateur" opens the latest release's
// Debian package, which the stand-ins serve, in the browser.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, program, wait_for } from "./harness.mjs";
import { button, write_failed_update } from "./ui.mjs";

/** @import { Launcher } from "./types.js" */

const offered_version = "1.13.0";
const running_version = execFileSync(program, ["--version"], { encoding: "utf8" }).trim();

// The release: this build with its version text set to the offered one (as many characters), so
// that it answers --version as that release does.
/** @param {string} built */
function release_of(built) {
  const bytes = readFileSync(built);
  const from = Buffer.from(`${running_version}\0`);
  const to = Buffer.from(`${offered_version}\0`);
  assert.equal(from.length, to.length, "the two versions have as many characters");
  let replaced = 0;
  for (let at = bytes.indexOf(from); at !== -1; at = bytes.indexOf(from, at + from.length)) {
    to.copy(bytes, at);
    replaced += 1;
  }
  assert.ok(replaced > 0, `no version text ${running_version} in ${built}`);
  const file = path.join(mkdtempSync(path.join(tmpdir(), "qv-release-")), "Quorvel");
  writeFileSync(file, bytes);
  chmodSync(file, 0o755);
  assert.equal(execFileSync(file, ["--version"], { encoding: "utf8" }), `${offered_version}\n`);
  return file;
}
const release = release_of(program);
after(() => rmSync(path.dirname(release), { recursive: true, force: true }));

const update_log = (/** @type {Launcher} */ launcher) =>
  path.join(launcher.env.XDG_DATA_HOME, "com.quorvel.portal", "updater", "update.log");

const log_texts = (/** @type {Launcher} */ launcher) =>
  existsSync(update_log(launcher))
    ? readFileSync(update_log(launcher), "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => line.slice(line.indexOf("UTC  ") + 5))
    : [];

launcher_test(
  "an update found at start is downloaded with progress, replaces the running program and runs",
  async (launcher) => {
    const { browser } = launcher;
    const copy = launcher.program;
    const before = statSync(copy);
    assert.notEqual(before.size, statSync(release).size, "the copy differs from the package");

    await wait_for(
      () =>
        browser.execute(() =>
          [...document.querySelectorAll("[aria-live=polite] h2")].some((h) => h.textContent.trim() === "Mise à jour disponible"),
        ),
      "the update card",
    );
    const card_text = await browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent ?? "");
    assert.match(card_text, /Quorvel 1\.13\.0/);

    // Every width the bar takes, as the page sets it.
    await browser.execute(() => {
      window.qvBarWidths = [];
      const record = () => {
        const bar = /** @type {HTMLElement | null} */ (document.querySelector("[aria-live=polite] [style*='width']"));
        if (bar) window.qvBarWidths.push(Number.parseFloat(bar.style.width));
      };
      new MutationObserver(record).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ["style"],
      });
    });
    const ready_before = launcher.ready_count();
    await (await button(browser, "Installer et redémarrer")).click();
    await wait_for(
      () => browser.execute(() => new Set(window.qvBarWidths.filter((width) => width > 0 && width < 100)).size >= 2),
      "the progress bar to move",
    );

    // The program's file is replaced by the package (a new file renamed over it), which starts.
    await wait_for(() => {
      const now = statSync(copy);
      return now.ino !== before.ino && now.size === statSync(release).size;
    }, "the copy to be replaced");
    assert.ok(readFileSync(copy).equals(readFileSync(release)), "the copy holds the signed package");
    assert.equal(statSync(copy).mode & 0o777, 0o755);
    await wait_for(() => launcher.ready_count() > ready_before, "the new program's page");
    // The replaced program, kept beside the new one until its page was ready, is gone.
    await wait_for(() => readdirSync(path.dirname(copy)).length === 1, "the replaced program to go");
    assert.deepEqual(readdirSync(path.dirname(copy)), ["Quorvel"]);
    const lines = log_texts(launcher);
    assert.deepEqual(lines.slice(0, 6), [
      `Version ${offered_version} disponible (installée : ${running_version}).`,
      `installation demandée (${running_version} → ${offered_version}).`,
      "téléchargement terminé, vérification de la signature…",
      `signature vérifiée (${statSync(release).size} octets).`,
      "lancement de l'installateur.",
      "installée, relance du launcher.",
    ]);
    // The new program's start-up check.
    const took = `réussie : ${running_version} → ${offered_version} (version installée : ${offered_version}, `;
    assert.ok(lines[6].startsWith(took), lines[6]);
    assert.match(lines[6].slice(took.length), /^\d+ s après la demande\)\.$/);
    assert.equal(lines.length, 7);
  },
  {
    standins: true,
    program_copy: true,
    env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: release, QUORVEL_STANDIN_LAUNCHER_VERSION: offered_version },
  },
);

launcher_test(
  "a launcher in a folder the player cannot write says the system updates it, and offers no install",
  async (launcher) => {
    const { browser } = launcher;
    const card = () => browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent ?? "");
    await wait_for(async () => (await card()).includes("Mise à jour disponible"), "the update card");
    const text = await card();
    assert.match(text, /Quorvel 1\.13\.0/);
    assert.match(text, /Cette installation est mise à jour par le gestionnaire de paquets du système\./);
    assert.equal(
      await browser.execute(() => document.querySelectorAll("[aria-live=polite] button").length),
      0,
      "no button on the update card",
    );
    assert.deepEqual(readdirSync(path.dirname(launcher.program)), ["Quorvel"]);
    assert.deepEqual(log_texts(launcher), [`Version ${offered_version} disponible (installée : ${running_version}).`]);
  },
  {
    standins: true,
    program_copy: "read-only",
    env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: release, QUORVEL_STANDIN_LAUNCHER_VERSION: offered_version },
  },
);

// Another launcher of the same program updates it: it holds the update of the program's folder,
// as flock(1) holds it here until `release` is removed.
/** @param {string} folder */
function hold_the_update(folder) {
  const marks = mkdtempSync(path.join(tmpdir(), "qv-e2e-other-update-"));
  const held = path.join(marks, "held");
  const release = path.join(marks, "release");
  writeFileSync(release, "");
  const holder = spawn(
    "flock",
    ["--exclusive", folder, "sh", "-c", 'touch "$1"; while [ -e "$2" ]; do sleep 0.05; done', "sh", held, release],
    { stdio: "ignore" },
  );
  return {
    held: () => existsSync(held),
    end: async () => {
      rmSync(release, { force: true });
      if (holder.exitCode === null) await new Promise((resolve) => holder.once("exit", resolve));
      rmSync(marks, { recursive: true, force: true });
    },
  };
}

launcher_test(
  "while another launcher updates the same program, the install is refused at once and changes nothing",
  async (launcher) => {
    const { browser } = launcher;
    const copy = launcher.program;
    const before = readFileSync(copy);
    const other = hold_the_update(path.dirname(copy));
    try {
      await wait_for(other.held, "the other launcher's update");
      const card = () => browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent ?? "");
      await wait_for(async () => (await card()).includes("Mise à jour disponible"), "the update card");
      const logged = log_texts(launcher);
      await (await button(browser, "Installer et redémarrer")).click();
      await wait_for(
        async () =>
          (await card()).includes(
            "Une mise à jour du launcher est déjà en cours dans une autre fenêtre. Attendez qu'elle se termine, puis relancez le launcher.",
          ),
        "the refusal in the card",
      );
      // The button is offered again; the program, its folder and the update log are as they were.
      await button(browser, "Installer et redémarrer");
      assert.ok(readFileSync(copy).equals(before), "the program is untouched");
      assert.deepEqual(readdirSync(path.dirname(copy)), ["Quorvel"]);
      assert.deepEqual(log_texts(launcher), logged);
    } finally {
      await other.end();
    }
  },
  {
    standins: true,
    program_copy: true,
    env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: release, QUORVEL_STANDIN_LAUNCHER_VERSION: offered_version },
  },
);

const failed_update_data = mkdtempSync(path.join(tmpdir(), "qv-e2e-failed-update-"));
after(() => rmSync(failed_update_data, { recursive: true, force: true }));
write_failed_update(failed_update_data);

launcher_test(
  "after an update that did not finish, the installer's download opens in the browser and is served",
  async (launcher) => {
    const { browser } = launcher;
    await (await button(browser, "Télécharger l'installateur")).click();
    const installer = `${launcher.env.QUORVEL_API_URL}/launcher/files/quorvel-portal_1.13.0_amd64.deb`;
    await wait_for(() => launcher.browser_lines().includes(`200 ${installer}`), "the installer's download in the browser");
    assert.deepEqual(launcher.browser_lines(), ["open", `200 ${installer}`]);
  },
  { standins: true, env: { XDG_DATA_HOME: failed_update_data } },
);
