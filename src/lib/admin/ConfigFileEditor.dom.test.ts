import { fireEvent, render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import ConfigFileEditor from "./ConfigFileEditor.svelte";

function setup(path: string, content: string) {
  const onSave = vi.fn();
  const onRemove = vi.fn();
  render(ConfigFileEditor, { config: { path, content }, busy: false, onSave, onRemove });
  return { onSave, onRemove, user: userEvent.setup() };
}

const save_button = () => screen.getByRole("button", { name: "Enregistrer" });

describe("ConfigFileEditor", () => {
  it("a switch rewrites only its line and saves the whole text", async () => {
    const content = '{\r\n  "fog": true, // brouillard\r\n  "fps": 60\r\n}\r\n';
    const { onSave, user } = setup("sodium.json", content);
    expect(save_button()).toBeDisabled();
    await user.click(screen.getByRole("switch", { name: "fog" }));
    await user.click(save_button());
    expect(onSave).toHaveBeenCalledWith('{\r\n  "fog": false, // brouillard\r\n  "fps": 60\r\n}\r\n');
  });

  it("emptying a number leaves the text, and cancelling puts the file back", async () => {
    const { user } = setup("a.toml", "fps = 60\n");
    const number = screen.getByRole("spinbutton", { name: "fps" });
    await fireEvent.input(number, { target: { value: "" } });
    expect(save_button()).toBeDisabled();
    await fireEvent.input(number, { target: { value: "75" } });
    expect(save_button()).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "Annuler les modifications" }));
    expect(save_button()).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Annuler les modifications" })).toBeNull();
  });

  it.each([
    [12, false],
    [13, true],
  ])("%i fields show the filter: %s", (count, shown) => {
    const text = Array.from({ length: count }, (_, i) => `k${i} = ${i}`).join("\n");
    setup("many.toml", text);
    expect(screen.queryByRole("textbox", { name: "Filtrer les champs" }) !== null).toBe(shown);
  });

  it("the filter reads section, key and help, and headings follow the kept fields", async () => {
    const text = ["[video]", ...Array.from({ length: 12 }, (_, i) => `v${i} = ${i}`), "[audio]", "# Volume général", "main = 1"].join("\n");
    const { user } = setup("many.toml", text);
    await user.type(screen.getByRole("textbox", { name: "Filtrer les champs" }), "  GÉNÉRAL ");
    expect(screen.getAllByRole("spinbutton").map((input) => input.getAttribute("aria-label"))).toEqual(["main"]);
    expect(screen.getByRole("heading", { name: "audio" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "video" })).toBeNull();
  });

  it.each([
    ['apiKey = "abc"\nDB_PASSWORD = "p"', "Ce fichier contient « apiKey », « DB_PASSWORD » : les joueurs verraient sa valeur."],
    ['token = ""\nsecret_on = true', null],
  ])("secret warning for %s", (text, warning) => {
    setup("s.toml", text);
    const shown = document.querySelector('[data-testid="config-secret-warning"]')?.textContent?.replace(/\s+/g, " ") ?? null;
    if (warning === null) expect(shown).toBeNull();
    else expect(shown).toContain(warning);
  });

  it("raw mode edits the text and a file without fields says so", async () => {
    const { onSave, user } = setup("notes", "juste du texte");
    expect(screen.getByText("Aucun champ simple dans ce fichier : utilisez le texte brut.")).toBeInTheDocument();
    await user.click(screen.getByRole("tab", { name: "Texte brut" }));
    const area = screen.getByRole("textbox", { name: "Contenu de notes" });
    await user.type(area, " !");
    await user.click(save_button());
    expect(onSave).toHaveBeenCalledWith("juste du texte !");
  });
});
