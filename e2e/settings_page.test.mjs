// The Settings page through the real window: a change saved into settings.json, and a Java path
// that does not exist refused with the command's message beside the field, the file left as it was.
// A settings file that cannot be read is put aside by the first write, and the Logs page says where.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launcher_test, wait_for } from "./harness.mjs";
import { button, open_page, screenshot, sign_in, wait_toast, watch_toasts } from "./ui.mjs";

/** @import { Browser, Launcher } from "./types.js" */

const data_folder = (/** @type {Launcher} */ launcher) => path.join(launcher.env.XDG_DATA_HOME, "com.quorvel.portal");

/** @param {Launcher} launcher */
function stored_settings(launcher) {
  return /** @type {Record<string, unknown>} */ (JSON.parse(readFileSync(path.join(data_folder(launcher), "settings.json"), "utf8")));
}

// The form control that the label with this text names, or the checkbox label itself.
/**
 * @param {Browser} browser
 * @param {string} text
 */
async function control(browser, text) {
  const reference = await wait_for(
    () =>
      browser.execute((text) => {
        const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text);
        return (label?.htmlFor ? document.getElementById(label.htmlFor) : label) ?? null;
      }, text),
    `the control "${text}"`,
  );
  return browser.$(reference);
}

// The clicks scroll the main area to what they reach; the screenshot shows the top of the page.
const scroll_to_top = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const main = document.querySelector("main#accueil");
    if (!main) throw new Error("the page has no main area");
    main.scrollTop = 0;
  });

const texts_of = (/** @type {Browser} */ browser, /** @type {string} */ selector) =>
  browser.execute((selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim()), selector);

launcher_test(
  "the Settings page saves a change into settings.json and refuses a Java path that does not exist beside its field",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await open_page(browser, "Paramètres", "Paramètres");
    const save = await button(browser, "Enregistrer");
    assert.equal(await save.isEnabled(), false, "nothing to save yet");

    const jvm_args = "-XX:+UseG1GC -Xss2m";
    await (await control(browser, "Arguments JVM")).setValue(jvm_args);
    await (await control(browser, "Plein écran")).click();
    // Full screen: the window size cannot be changed.
    assert.equal(await (await control(browser, "Largeur")).isEnabled(), false);
    assert.equal(await (await control(browser, "Hauteur")).isEnabled(), false);
    await button(browser, "Annuler les modifications");
    await watch_toasts(browser);
    await save.click();
    await wait_toast(browser, "Paramètres enregistrés.");
    const saved = stored_settings(launcher);
    assert.equal(saved.jvmArgs, jvm_args);
    assert.equal(saved.fullscreen, true);
    assert.equal(saved.javaPath, null);
    assert.equal(await save.isEnabled(), false, "still dirty after the save");
    await scroll_to_top(browser);
    await screenshot(browser, "settings-page");

    const missing_java = path.join(launcher.root, "no-such-java", "bin", "java");
    await (await control(browser, "Java")).setValue(missing_java);
    await save.click();
    await wait_for(
      async () => (await texts_of(browser, "p.text-qv-danger")).includes("Java est introuvable à l'emplacement indiqué."),
      "the refusal",
    );
    assert.deepEqual(stored_settings(launcher), saved, "the refused save changed the file");
    assert.equal(await save.isEnabled(), true, "the refused change was dropped");
    await button(browser, "Annuler les modifications");
    assert.equal(await (await control(browser, "Java")).getValue(), missing_java);
    // The refusal stands right under the Java field, which has the focus and is in view, and not
    // under the action row.
    const refusal = await wait_for(
      () =>
        browser.execute(() => {
          const java = /** @type {HTMLInputElement | null} */ (document.activeElement);
          if (java?.tagName !== "INPUT" || !java.labels?.[0]?.textContent.includes("Java")) return null;
          const message = document.getElementById(java.getAttribute("aria-describedby") ?? "");
          const main_area = document.querySelector("main");
          if (!message || !main_area) return null;
          const field = java.getBoundingClientRect();
          const shown = message.getBoundingClientRect();
          const main = main_area.getBoundingClientRect();
          return {
            text: message.textContent.trim(),
            below_field: shown.top >= field.bottom && shown.top - field.bottom < 12 && shown.left === field.left,
            in_view: field.top >= main.top && shown.bottom <= main.bottom,
            red_lines: document.querySelectorAll("main .text-qv-danger").length,
          };
        }),
      "the focused Java field",
    );
    assert.deepEqual(refusal, {
      text: "Java est introuvable à l'emplacement indiqué.",
      below_field: true,
      in_view: true,
      red_lines: 1,
    });
    await screenshot(browser, "settings-page-refused");
  },
  { standins: true },
);

launcher_test(
  "a settings file that the launcher cannot read is put aside, not written over, and the Logs page says where",
  async (launcher) => {
    const { browser } = launcher;
    const folder = data_folder(launcher);
    // A key given twice: the launcher reads the defaults.
    const damaged = '{\n  "ramMaxMb": 8192,\n  "jvmArgs": "-Xss4M",\n  "ramMaxMb": 6144\n}';
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, "settings.json"), damaged);

    // Closing the welcome dialog writes the settings.
    await sign_in(launcher);
    const side_names = readdirSync(folder).filter((name) => name.startsWith("settings.json.unreadable-"));
    assert.equal(side_names.length, 1, `side files: ${side_names.join(",")}`);
    assert.match(side_names[0], /^settings\.json\.unreadable-\d{8}-\d{6}$/);
    const side = path.join(folder, side_names[0]);
    assert.equal(readFileSync(side, "utf8"), damaged);
    const stored = stored_settings(launcher);
    assert.equal(stored.importOffered, true);
    assert.equal(stored.ramMaxMb, 4096);

    await open_page(browser, "Logs", "Logs");
    const line = `Réglages illisibles : mis de côté dans ${side} ; les réglages par défaut s'appliquent.`;
    const shown = await wait_for(
      () =>
        browser.execute(
          (line) =>
            [...document.querySelectorAll('[role="log"] > div')].filter((row) => row.children[2]?.textContent.trim() === line).length,
          line,
        ),
      "the log line that says where the settings went",
    );
    assert.equal(shown, 1, "said once");
    await screenshot(browser, "logs-page-settings-put-aside");
  },
  { standins: true },
);
