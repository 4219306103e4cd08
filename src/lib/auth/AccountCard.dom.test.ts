import { fireEvent, render, screen, waitFor, within } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native } from "../testing/fake_native";
import AccountCard from "./AccountCard.svelte";

const ALEX = { uuid: "uuid-alex", username: "Alex" };
const BOB = { uuid: "uuid-bob", username: "Bob" };
const CAROL = { uuid: "uuid-carol", username: "Carol" };

function show(props: { rank?: string | null; switchingAccount?: boolean; accounts?: unknown } = {}) {
  const { accounts = [ALEX], ...rest } = props;
  fake_native({
    list_accounts: () => {
      if (accounts instanceof Error) throw { kind: "io", message: accounts.message };
      return accounts;
    },
  });
  const callbacks = {
    onLogout: vi.fn(),
    onAddAccount: vi.fn(),
    onSwitchAccount: vi.fn(),
    onRemoveAccount: vi.fn(() => Promise.resolve()),
    onCancelAccountSwitch: vi.fn(),
  };
  const view = render(AccountCard, { profile: ALEX, rank: null, switchingAccount: false, ...callbacks, ...rest });
  return { ...callbacks, ...view };
}

const name_button = () => screen.getByRole("button", { name: /Alex/ });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const menu_labels = () => screen.queryAllByRole("menuitem").map((item) => item.textContent?.trim() || item.getAttribute("aria-label"));

afterEach(() => set_transport(null));

describe("AccountCard", () => {
  it.each([
    ["a player alone, without rank", null, [ALEX], false, []],
    [
      "a player without rank with two other accounts",
      null,
      [ALEX, BOB, CAROL],
      true,
      ["Bob", "Oublier ce compte", "Carol", "Oublier ce compte"],
    ],
    ["a host alone", "host", [ALEX], true, ["Ajouter un compte"]],
    ["a staff member whose list failed", "modo", new Error("illisible"), true, ["Ajouter un compte"]],
    ["a player without rank whose list failed", null, new Error("illisible"), false, []],
  ])("%s", async (_, rank, accounts, can_open, menu) => {
    show({ rank, accounts });
    await settle();
    expect(name_button()).toHaveProperty("disabled", !can_open);
    if (!can_open) return;
    await fireEvent.click(name_button());
    expect(menu_labels()).toEqual(menu);
  });

  it.each([
    ["host", "Host", "text-qv-gold"],
    ["modo", "Staff", "text-qv-indigo"],
  ])("marks the rank %s with %s", (rank, badge, colour) => {
    show({ rank });
    expect(screen.getByText(badge)).toHaveClass(colour);
  });

  it("forgets an account from the menu and stays open, even when nothing is left to open", async () => {
    const card = show({ accounts: [ALEX, BOB] });
    await settle();
    await fireEvent.click(name_button());
    await fireEvent.click(screen.getByRole("menuitem", { name: "Oublier ce compte" }));
    expect(card.onRemoveAccount).toHaveBeenCalledWith(BOB.uuid);
    expect(card.onSwitchAccount).not.toHaveBeenCalled();
    await settle();
    expect(screen.queryByText("Bob")).toBeNull();
    expect(name_button()).toBeDisabled();
    expect(screen.getByRole("menu", { name: "Comptes" })).toBeInTheDocument();
    await fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("is a menu button: the keyboard opens it, moves in it and leaves it, back on the button", async () => {
    show({ rank: "host", accounts: [ALEX, BOB] });
    await settle();
    const user = userEvent.setup();
    await user.tab();
    expect(name_button()).toHaveFocus();
    expect(name_button()).toHaveAttribute("aria-haspopup", "menu");
    await user.keyboard("{Enter}");
    const menu = await screen.findByRole("menu", { name: "Comptes" });
    expect(name_button()).toHaveAttribute("aria-expanded", "true");
    expect(name_button()).toHaveAttribute("aria-controls", menu.id);
    const item = (name: string) => within(menu).getByRole("menuitem", { name });
    await waitFor(() => expect(item("Bob")).toHaveFocus());
    // The items come right after the button in Tab order, before "Se déconnecter".
    await user.tab();
    expect(item("Oublier ce compte")).toHaveFocus();
    await user.tab();
    expect(item("Ajouter un compte")).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Se déconnecter" })).toHaveFocus();
    // Leaving with the focus closes it.
    expect(screen.queryByRole("menu")).toBeNull();

    await user.click(name_button());
    await user.click(name_button());
    expect(screen.queryByRole("menu")).toBeNull();
    name_button().focus();
    await user.keyboard("{ArrowUp}");
    const reopened = await screen.findByRole("menu");
    await waitFor(() => expect(within(reopened).getByRole("menuitem", { name: "Ajouter un compte" })).toHaveFocus());
    for (const [key, focused] of [
      ["{ArrowDown}", "Bob"],
      ["{ArrowDown}", "Oublier ce compte"],
      ["{ArrowUp}", "Bob"],
      ["{ArrowUp}", "Ajouter un compte"],
      ["{Home}", "Bob"],
      ["{End}", "Ajouter un compte"],
    ]) {
      await user.keyboard(key);
      expect(within(reopened).getByRole("menuitem", { name: focused })).toHaveFocus();
    }
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(name_button()).toHaveFocus();
  });

  it("Escape closes it wherever the focus is, and gives the focus to the button", async () => {
    show({ rank: "host" });
    await settle();
    const user = userEvent.setup();
    await user.click(name_button());
    (document.activeElement as HTMLElement).blur();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(name_button()).toHaveFocus();
  });

  it("a click outside closes it and reaches what it was on", async () => {
    show({ rank: "host" });
    await settle();
    const outside = document.createElement("button");
    const clicked = vi.fn();
    outside.addEventListener("click", clicked);
    document.body.append(outside);
    const user = userEvent.setup();
    await user.click(name_button());
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await user.click(outside);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(clicked).toHaveBeenCalledTimes(1);
    outside.remove();
  });

  it("shows the account being switched to, dimmed, without a way to cancel", async () => {
    const card = show({ accounts: [ALEX, BOB] });
    await settle();
    await fireEvent.click(name_button());
    await fireEvent.click(screen.getByRole("menuitem", { name: "Bob" }));
    expect(card.onSwitchAccount).toHaveBeenCalledWith(BOB.uuid);
    await card.rerender({ switchingAccount: true });
    expect(screen.getByText("Bob").parentElement).toHaveClass("opacity-50");
    expect(screen.getByText("Connexion…")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Annuler" })).toBeNull();
    await card.rerender({ switchingAccount: false, profile: BOB });
    expect(screen.getByRole("button", { name: /Bob/ })).toBeEnabled();
  });

  it("offers to cancel an added sign-in", async () => {
    const card = show({ rank: "host" });
    await fireEvent.click(name_button());
    await fireEvent.click(screen.getByRole("menuitem", { name: "Ajouter un compte" }));
    expect(card.onAddAccount).toHaveBeenCalledTimes(1);
    await card.rerender({ switchingAccount: true });
    await fireEvent.click(screen.getByRole("button", { name: "Annuler" }));
    expect(card.onCancelAccountSwitch).toHaveBeenCalledTimes(1);
    await card.rerender({ switchingAccount: false });
    expect(name_button()).toBeInTheDocument();
  });

  it("signs out at once", async () => {
    const card = show();
    await fireEvent.click(screen.getByRole("button", { name: "Se déconnecter" }));
    expect(card.onLogout).toHaveBeenCalledTimes(1);
  });

  it("asks for the accounts again only when the signed-in account changes", async () => {
    const card = show({ accounts: [ALEX, BOB] });
    await settle();
    const fake = fake_native({ list_accounts: () => [ALEX, BOB] });
    await card.rerender({ rank: "host", switchingAccount: true });
    await card.rerender({ switchingAccount: false });
    await settle();
    expect(fake.calls("list_accounts")).toHaveLength(0);
    await card.rerender({ profile: BOB });
    await settle();
    expect(fake.calls("list_accounts")).toHaveLength(1);
  });

  it("hides a player picture that cannot be loaded", async () => {
    const { container } = show();
    const bust = container.querySelector("img")!;
    expect(bust.src).toContain("/bust/128/uuid-alex.png");
    await fireEvent.error(bust);
    expect(bust).not.toBeVisible();
    expect(screen.getByText("Alex")).toBeVisible();
  });
});
