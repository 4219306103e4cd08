// The launcher's self-update through the real window: run from a copy in the test's folder, it
// finds the stand-in's newer release, downloads it with the progress bar moving, puts the signed
// program in the copy's place and runs it.
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { launcher_test, program, wait_for } from "./harness.mjs";
import { button } from "./ui.mjs";

const update_log = (launcher) =>
  path.join(launcher.env.XDG_DATA_HOME, "com.quorvel.portal", "updater", "update.log");

const log_texts = (launcher) =>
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
    assert.notEqual(before.size, statSync(program).size, "the copy differs from the package");

    await wait_for(
      () =>
        browser.execute(() =>
          [...document.querySelectorAll("[aria-live=polite] h2")].some((h) => h.textContent.trim() === "Mise à jour disponible"),
        ),
      "the update card",
    );
    const card_text = await browser.execute(() => document.querySelector("[aria-live=polite]").textContent);
    assert.match(card_text, /Quorvel 1\.13\.0/);

    // Every width the bar takes, as the page sets it.
    await browser.execute(() => {
      window.qvBarWidths = [];
      const record = () => {
        const bar = document.querySelector("[aria-live=polite] [style*='width']");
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
      return now.ino !== before.ino && now.size === statSync(program).size;
    }, "the copy to be replaced");
    assert.ok(readFileSync(copy).equals(readFileSync(program)), "the copy holds the signed package");
    assert.equal(statSync(copy).mode & 0o777, 0o755);
    await wait_for(() => launcher.ready_count() > ready_before, "the new program's page");
    const lines = log_texts(launcher);
    assert.deepEqual(lines.slice(0, 7), [
      "Version 1.13.0 disponible (installée : 1.12.3).",
      "installation demandée (1.12.3 → 1.13.0).",
      "téléchargement terminé, vérification de la signature…",
      `signature vérifiée (${statSync(program).size} octets).`,
      "lancement de l'installateur.",
      "installée, relance du launcher.",
      // The new program's start-up check: the stand-in's package is this same build.
      "ÉCHEC : l'installateur de 1.12.3 → 1.13.0 a été lancé mais la version installée est toujours 1.12.3.",
    ]);
  },
  {
    standins: true,
    program_copy: true,
    env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: program, QUORVEL_STANDIN_LAUNCHER_VERSION: "1.13.0" },
  },
);
