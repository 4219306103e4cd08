import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import SelectBox from "./SelectBox.svelte";

const OPTIONS = [
  { value: "fr", label: "Français" },
  { value: "en", label: "English", hint: "Langue du jeu" },
  { value: "fi", label: "Finnish" },
  { value: "de", label: "Deutsch" },
  { value: "fo", label: "Føroyskt" },
];

function setup(value = "en") {
  const onchange = vi.fn();
  render(SelectBox, { options: OPTIONS, value, label: "Langue", onchange });
  const button = screen.getByRole("button", { name: "Langue" });
  return { user: userEvent.setup(), button, onchange };
}

const active_label = () =>
  screen
    .getAllByRole("option")
    .find((row) => row.className.includes("bg-qv-text/7"))
    ?.textContent?.trim();

describe("SelectBox", () => {
  it("shows the selected label", () => {
    setup("en");
    expect(screen.getByRole("button", { name: "Langue" })).toHaveTextContent("English");
  });

  it("shows a dash for an unknown value and makes the first option active", async () => {
    const { user, button } = setup("xx");
    expect(button).toHaveTextContent("—");
    button.focus();
    await user.keyboard("{ArrowDown}");
    expect(active_label()).toBe("Français");
  });

  it("ties the button to its list", async () => {
    const { user, button } = setup();
    expect(button).toHaveAttribute("aria-expanded", "false");
    expect(button.getAttribute("aria-controls")).toMatch(/^sel-[0-9a-z]{6}$/);
    await user.click(button);
    expect(button).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("listbox").id).toBe(button.getAttribute("aria-controls"));
  });

  it.each(["{ArrowDown}", "{ArrowUp}", "{Enter}", " "])("opens on %s without choosing", async (key) => {
    const { user, button, onchange } = setup("en");
    button.focus();
    await user.keyboard(key);
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    expect(active_label()).toContain("English");
    expect(onchange).not.toHaveBeenCalled();
  });

  it.each([
    ["Arrow Down moves down", "{ArrowDown}", "Finnish"],
    ["Arrow Up moves up", "{ArrowUp}", "Français"],
    ["Arrow Up stops at the top", "{ArrowUp}{ArrowUp}{ArrowUp}", "Français"],
    ["Arrow Down stops at the end", "{ArrowDown>6/}", "Føroyskt"],
    ["Home goes to the first", "{End}{Home}", "Français"],
    ["End goes to the last", "{End}", "Føroyskt"],
    ["a letter finds the next label with it", "f", "Finnish"],
    ["the letter again cycles on", "ff", "Føroyskt"],
    ["and wraps to the top", "fff", "Français"],
    ["case is ignored", "D", "Deutsch"],
    ["a letter no label begins with changes nothing", "z", "English"],
  ])("%s", async (_, keys, expected) => {
    const { user, button } = setup("en");
    button.focus();
    await user.keyboard("{Enter}");
    await user.keyboard(keys);
    expect(active_label()).toContain(expected);
  });

  it.each(["{Enter}", " "])("%s chooses the active row and closes", async (key) => {
    const { user, button, onchange } = setup("en");
    button.focus();
    await user.keyboard("{Enter}{ArrowDown}");
    await user.keyboard(key);
    expect(onchange).toHaveBeenCalledExactlyOnceWith("fi");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(button).toHaveTextContent("Finnish");
  });

  it.each(["{Escape}", "{Tab}"])("%s closes without choosing", async (key) => {
    const { user, button, onchange } = setup("en");
    button.focus();
    await user.keyboard("{Enter}{ArrowDown}");
    await user.keyboard(key);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onchange).not.toHaveBeenCalled();
    expect(button).toHaveTextContent("English");
  });

  it("chooses a row by a click", async () => {
    const { user, button, onchange } = setup("en");
    await user.click(button);
    await user.click(screen.getByRole("option", { name: /Deutsch/ }));
    expect(onchange).toHaveBeenCalledExactlyOnceWith("de");
    expect(button).toHaveTextContent("Deutsch");
  });

  it("closes on a click outside the list, and on a resize", async () => {
    const { user, button } = setup();
    await user.click(button);
    await user.click(document.querySelector(".fixed.inset-0")!);
    expect(screen.queryByRole("listbox")).toBeNull();
    await user.click(button);
    window.dispatchEvent(new Event("resize"));
    await vi.waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
  });

  it("blocks the wheel over the layer under the list", async () => {
    const { user, button } = setup();
    await user.click(button);
    const wheel = new WheelEvent("wheel", { bubbles: true, cancelable: true });
    document.querySelector(".fixed.inset-0")!.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
  });

  it("does not react when disabled", async () => {
    const onchange = vi.fn();
    render(SelectBox, { options: OPTIONS, value: "en", label: "Langue", disabled: true, onchange });
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Langue" }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("opens upward near the bottom of the window, never taller than 256 pixels", async () => {
    const { user, button } = setup();
    const height = window.innerHeight;
    button.getBoundingClientRect = () => new DOMRect(10, height - 60, 200, 36);
    await user.click(button);
    const list = screen.getByRole("listbox");
    expect(list.style.bottom).toBe(`${60 + 4}px`);
    expect(list.style.top).toBe("");
    expect(parseFloat(list.style.maxHeight)).toBeLessThanOrEqual(256);
  });

  // The open list holds the focus, naming its active row; it gives the focus back to the button
  // when it closes, and Tab goes on from the button.
  it.each([
    ["Escape", "{Escape}", "button"],
    ["Enter, choosing", "{ArrowDown}{Enter}", "button"],
    ["Tab", "{Tab}", "after"],
  ])("holds the focus while open and gives it back: %s", async (_, keys, where) => {
    const user = userEvent.setup();
    render(SelectBox, { options: OPTIONS, value: "en", label: "Langue" });
    const after = document.body.appendChild(document.createElement("button"));
    const button = screen.getByRole("button", { name: "Langue" });
    button.focus();
    await user.keyboard("{Enter}");
    const list = screen.getByRole("listbox");
    expect(document.activeElement).toBe(list);
    expect(list.getAttribute("aria-activedescendant")).toBe(screen.getByRole("option", { name: "English Langue du jeu" }).id);
    await user.keyboard(keys);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(where === "button" ? button : after);
    after.remove();
  });
});
