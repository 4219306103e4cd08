import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import Dialog from "./Dialog.svelte";
import DialogWithSelect from "./fixtures/DialogWithSelect.svelte";
import PageWithDialogs from "./fixtures/PageWithDialogs.svelte";

const body = createRawSnippet(() => ({ render: () => `<p>Le jeu va se fermer.</p>` }));
const field = createRawSnippet(() => ({ render: () => `<input aria-label="Nom" />` }));
const submit_action = createRawSnippet(() => ({ render: () => `<button type="submit">Valider</button>` }));

const root = document.documentElement;

afterEach(() => {
  root.style.overflow = "";
});

describe("Dialog", () => {
  it("is a labelled, described modal dialog while open, and nothing when closed", async () => {
    const onclose = vi.fn();
    const { rerender } = render(Dialog, { open: true, title: "Quitter", onclose, children: body });
    const dialog = screen.getByRole("dialog", { name: "Quitter" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog).toHaveAccessibleDescription("Le jeu va se fermer.");
    await rerender({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("gives each dialog its own identifiers", () => {
    render(Dialog, { open: true, title: "Un", onclose: () => {} });
    render(Dialog, { open: true, title: "Deux", onclose: () => {} });
    const [first, second] = screen.getAllByRole("dialog");
    expect(first.getAttribute("aria-labelledby")).not.toBe(second.getAttribute("aria-labelledby"));
    expect(first.getAttribute("aria-describedby")).not.toBe(second.getAttribute("aria-describedby"));
  });

  it("calls on close for Escape anywhere, not for a click on the dark layer", async () => {
    const onclose = vi.fn();
    render(Dialog, { open: true, title: "Quitter", onclose, children: body });
    const user = userEvent.setup();
    await user.click(screen.getByRole("dialog").parentElement!);
    expect(onclose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onclose).toHaveBeenCalledOnce();
  });

  it("ignores Escape while closed", async () => {
    const onclose = vi.fn();
    render(Dialog, { open: false, title: "Quitter", onclose });
    await userEvent.setup().keyboard("{Escape}");
    expect(onclose).not.toHaveBeenCalled();
  });

  it("submits with Enter in a field when it has an on-submit handler", async () => {
    const onsubmit = vi.fn();
    render(Dialog, { open: true, title: "Renommer", onclose: () => {}, onsubmit, children: field, actions: submit_action });
    const user = userEvent.setup();
    await user.type(screen.getByRole("textbox", { name: "Nom" }), "Monde{Enter}");
    expect(onsubmit).toHaveBeenCalledOnce();
  });

  it.each([
    ["first opened, first closed", [0, 1]],
    ["last opened, first closed", [1, 0]],
  ])("locks the page scroll while any dialog is open: %s", async (_, order) => {
    root.style.overflow = "scroll";
    const dialogs = [
      render(Dialog, { open: true, title: "Un", onclose: () => {} }),
      render(Dialog, { open: true, title: "Deux", onclose: () => {} }),
    ];
    expect(root.style.overflow).toBe("hidden");
    expect(document.body.style.overflow).toBe("hidden");
    expect(root.dataset.qvDialogs).toBe("2");

    await dialogs[order[0]].rerender({ open: false });
    expect(root.style.overflow).toBe("hidden");
    expect(root.dataset.qvDialogs).toBe("1");

    await dialogs[order[1]].rerender({ open: false });
    expect(root.style.overflow).toBe("scroll");
    expect(document.body.style.overflow).toBe("");
    expect(root.dataset.qvDialogs).toBeUndefined();
    expect(root.dataset.qvOverflow).toBeUndefined();
  });

  it("releases the scroll lock when an open dialog is removed", () => {
    const { unmount } = render(Dialog, { open: true, title: "Un", onclose: () => {} });
    unmount();
    expect(root.dataset.qvDialogs).toBeUndefined();
    expect(root.style.overflow).toBe("");
  });

  it("stays open when Escape only closes a select list inside it", async () => {
    const onclose = vi.fn();
    render(DialogWithSelect, { onclose });
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Mémoire" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onclose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onclose).toHaveBeenCalledOnce();
  });
});

describe("Dialog and the keyboard", () => {
  const focused = () => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute("aria-label");
  const inert = () => [...document.querySelectorAll("[inert]")].map((element) => element.textContent?.replace(/\s+/g, " ").trim());

  it("takes the focus to its first field, keeps Tab and Shift+Tab inside, and gives the focus back on close", async () => {
    render(PageWithDialogs);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Configurer" }));
    expect(focused()).toBe("Nom");
    expect(inert()).toEqual(["Administration", "Configurer"]);

    const seen = [];
    for (let step = 0; step < 3; ++step) {
      await user.tab();
      seen.push(focused());
    }
    await user.tab({ shift: true });
    seen.push(focused());
    expect(seen).toEqual(["Supprimer", "Fermer", "Nom", "Fermer"]);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("Configurer");
    expect(inert()).toEqual([]);
  });

  it("keeps Shift+Tab inside when the window names it by its key's code only, as the desktop's does", async () => {
    render(PageWithDialogs);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Configurer" }));
    expect(focused()).toBe("Nom");
    const press = new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(focused()).toBe("Fermer");
    await user.keyboard("{Escape}");
  });

  it("takes the focus from a field of the page to its field marked autofocus, and gives it back on close", async () => {
    const article = document.createElement("textarea");
    article.setAttribute("aria-label", "Article");
    document.body.append(article);
    article.focus();
    const fields = createRawSnippet(() => ({
      render: () => `<div><input aria-label="Nom" /><input aria-label="Adresse" autofocus /></div>`,
    }));
    const { rerender } = render(Dialog, { open: true, title: "Bouton", onclose: () => {}, children: fields });
    expect(focused()).toBe("Adresse");
    await rerender({ open: false });
    expect(focused()).toBe("Article");
    article.remove();
  });

  it.each([
    ["nothing had the focus", false],
    ["what opened it is gone", true],
  ])("gives the focus to the page's first control when %s", async (_, had_opener) => {
    const page = document.createElement("div");
    page.innerHTML = `<p>Accueil</p><button disabled>Inactif</button><button>Premier</button><button>Ouvrir</button>`;
    document.body.append(page);
    const opener = [...page.querySelectorAll("button")].at(-1) as HTMLButtonElement;
    if (had_opener) opener.focus();
    else (document.activeElement as HTMLElement | null)?.blur();
    const { rerender } = render(Dialog, { open: true, title: "Bienvenue", onclose: () => {} });
    expect(focused()).not.toBe("Premier");
    if (had_opener) opener.remove();
    await rerender({ open: false });
    expect(focused()).toBe("Premier");
    page.remove();
  });

  it("stacks: the last dialog takes the focus and Escape, the one under it waits inert", async () => {
    render(PageWithDialogs);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Configurer" }));
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    // No field: its first button; the disabled one is passed over.
    expect(focused()).toBe("Annuler");
    expect(screen.getByRole("dialog", { name: "Configurer" }).closest("[inert]")).not.toBeNull();
    await user.tab();
    expect(focused()).toBe("Confirmer");
    await user.tab();
    expect(focused()).toBe("Annuler");

    await user.keyboard("{Escape}");
    expect(screen.getAllByRole("dialog").map((dialog) => dialog.getAttribute("aria-labelledby"))).toHaveLength(1);
    expect(screen.getByRole("dialog", { name: "Configurer" }).closest("[inert]")).toBeNull();
    expect(focused()).toBe("Supprimer");

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("Configurer");
  });
});
