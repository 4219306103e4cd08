// The Logs page through the real window: the sign-in's "[connexion]" lines, in the launcher's
// colour, with no secret among them, and the source filter.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import { button, click, open_page, screenshot, sign_in } from "./ui.mjs";

// The log view's rows: time, level and message as shown, and whether the row is drawn in the
// theme's blue. Null while the view is empty, with its text.
function log_view(browser) {
  return browser.execute(() => {
    const view = document.querySelector('[role="log"]');
    const probe = document.createElement("span");
    probe.style.color = "var(--color-qv-blue)";
    document.body.append(probe);
    const blue = getComputedStyle(probe).color;
    probe.remove();
    const rows = [...view.children].filter((row) => row.tagName === "DIV");
    return {
      text: view.textContent.trim(),
      rows: rows.map((row) => ({
        time: row.children[0].textContent,
        level: row.children[1].textContent,
        message: row.children[2].textContent.trim(),
        blue: getComputedStyle(row).color === blue,
      })),
    };
  });
}

const pressed = (browser, label) =>
  browser.execute(
    (label) =>
      [...document.querySelectorAll('[aria-label="Filtrer les logs"] button')].find((b) => b.textContent.trim() === label)
        ?.getAttribute("aria-pressed"),
    label,
  );

const empty_text = "Rien pour l'instant. Les logs se remplissent quand vous installez ou lancez le jeu.";

launcher_test(
  "the Logs page shows the sign-in's lines and filters them by source",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await open_page(browser, "Logs", "Logs");

    // In the order the sign-in wrote them (others may come between).
    const expected = [
      /^\[connexion\] Ouverture du navigateur pour la connexion Microsoft…$/,
      /^\[connexion\] Serveur de redirection local en écoute sur le port \d+$/,
      /^\[connexion\] Jetons Microsoft reçus$/,
      /^\[connexion\] Xbox Live OK$/,
      /^\[connexion\] XSTS OK$/,
      /^\[connexion\] Minecraft Services OK$/,
      /^\[connexion\] Profil récupéré : Notch \(/,
    ];
    const { rows } = await wait_for(async () => {
      const view = await log_view(browser);
      return view.rows.some((row) => expected.at(-1).test(row.message)) && view;
    }, "the sign-in's lines");
    let next = 0;
    for (const row of rows) if (next < expected.length && expected[next].test(row.message)) ++next;
    assert.equal(next, expected.length, `missing ${expected[next]} in:\n${rows.map((row) => row.message).join("\n")}`);
    const connexion = rows.filter((row) => row.message.startsWith("[connexion]"));
    for (const row of connexion) {
      assert.equal(row.blue, true, `not in the launcher's colour: ${row.message}`);
      // Two-digit hours, minutes and seconds as the "fr-CA" locale writes them.
      assert.match(row.time, /^\d{2}\D+\d{2}\D+\d{2}\D*$/);
    }
    const shown = rows.map((row) => row.message).join("\n");
    for (const secret of ["standin-code", "standin-refresh", "standin-microsoft-access", "eyJ-standin"]) {
      assert.equal(shown.includes(secret), false, `a secret reached the log: ${secret}`);
    }
    assert.equal(await pressed(browser, "Tout"), "true");
    await screenshot(browser, "logs-page");

    // Only launcher lines so far: the game's filter shows the empty text.
    await click(browser, "Minecraft");
    await wait_for(async () => (await log_view(browser)).text === empty_text, "the empty text");
    assert.equal(await pressed(browser, "Minecraft"), "true");
    assert.equal(await pressed(browser, "Tout"), "false");
    assert.equal(await (await button(browser, "Copier")).isEnabled(), false);
    assert.equal(await (await button(browser, "Effacer")).isEnabled(), true);

    await click(browser, "Launcher");
    const launcher_rows = await wait_for(async () => {
      const view = await log_view(browser);
      return view.rows.length > 0 && view.rows;
    }, "the launcher's lines");
    assert.ok(launcher_rows.length >= connexion.length);
    assert.ok(launcher_rows.every((row) => row.blue || /^(Erreur|Échec)/.test(row.message)));
    assert.equal(await (await button(browser, "Copier")).isEnabled(), true);
  },
  { standins: true },
);
