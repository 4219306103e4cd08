import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import Dialog from "./Dialog.svelte";
import DialogWithSelect from "./fixtures/DialogWithSelect.svelte";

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
