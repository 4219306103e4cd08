import { fireEvent, render, screen } from "@testing-library/svelte";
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
const menu_labels = () =>
  screen
    .queryAllByRole("button")
    .map((button) => button.textContent?.trim() || button.getAttribute("aria-label"))
    .filter((label) => label !== "Se déconnecter" && label !== "Fermer" && !label?.startsWith("Alex"));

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
    await fireEvent.click(screen.getByRole("button", { name: "Oublier ce compte" }));
    expect(card.onRemoveAccount).toHaveBeenCalledWith(BOB.uuid);
    expect(card.onSwitchAccount).not.toHaveBeenCalled();
    await settle();
    expect(screen.queryByText("Bob")).toBeNull();
    expect(name_button()).toBeDisabled();
    const outside = screen.getByRole("button", { name: "Fermer" });
    await fireEvent.click(outside);
    expect(screen.queryByRole("button", { name: "Fermer" })).toBeNull();
  });

  it("shows the account being switched to, dimmed, without a way to cancel", async () => {
    const card = show({ accounts: [ALEX, BOB] });
    await settle();
    await fireEvent.click(name_button());
    await fireEvent.click(screen.getByRole("button", { name: "Bob" }));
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
    await fireEvent.click(screen.getByRole("button", { name: "Ajouter un compte" }));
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
