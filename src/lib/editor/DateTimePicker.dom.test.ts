import { fireEvent, render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { long_text, read_value, step_part, typed_part } from "./date_time";
import DateTimePicker from "./DateTimePicker.svelte";

type Props = Parameters<typeof render<typeof DateTimePicker>>[1];

function setup(props: Props = {}) {
  const onchange = vi.fn();
  render(DateTimePicker, { inline: true, onchange, ...props });
  return { onchange, user: userEvent.setup() };
}

describe("time stepping", () => {
  it.each<[string, number, 1 | -1, number, number, number]>([
    ["hours up", 7, 1, 23, 1, 8],
    ["hours past 23 wrap to 0", 23, 1, 23, 1, 0],
    ["hours below 0 wrap to 23", 0, -1, 23, 1, 23],
    ["minutes up by five", 5, 1, 59, 5, 10],
    ["minutes past 59 wrap to 0", 55, 1, 59, 5, 0],
    ["minutes below 0 wrap to 55", 0, -1, 59, 5, 55],
    ["minutes off the step below 0", 3, -1, 59, 5, 55],
  ])("%s", (_name, value, direction, max, step, next) => {
    expect(step_part(value, direction, max, step)).toBe(next);
  });

  it.each<[string, number]>([
    ["75", 59],
    ["-4", 0],
    ["07", 7],
    ["dix", 30],
    ["", 30],
  ])("typed minutes %j give %i", (typed, minutes) => {
    expect(typed_part(typed, 30, 59)).toBe(minutes);
  });
});

describe("values", () => {
  it.each<[string, string | null]>([
    ["2026-12-15", "Mardi 15 décembre 2026"],
    ["2026-12-15T20:05", "Mardi 15 décembre 2026 à 20 h 05"],
    ["2026-03-01T09:30", "Dimanche 1er mars 2026 à 9 h 30"],
    ["15/12/2026", null],
    ["2026-12-15T20", null],
    ["", null],
  ])("%j reads as %j", (text, shown) => {
    const value = read_value(text);
    expect(value && long_text(value)).toBe(shown);
  });
});

describe("DateTimePicker", () => {
  it("takes the default time for a first day and keeps the time of a date alone", async () => {
    const { user, onchange } = setup({ value: "" });
    expect(screen.getByRole("button", { name: "Heures : augmenter" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Revenir au mois courant" }));
    const today = new Date();
    const day = screen.getAllByRole("button", { pressed: false }).find((button) => button.textContent === "12")!;
    await user.click(day);
    const month = String(today.getMonth() + 1).padStart(2, "0");
    expect(onchange).toHaveBeenLastCalledWith(`${today.getFullYear()}-${month}-12T20:00`);
  });

  it("counts a date alone as midnight", async () => {
    const { user, onchange } = setup({ value: "2026-12-15" });
    await user.click(screen.getByRole("button", { name: "20 décembre 2026" }));
    expect(onchange).toHaveBeenLastCalledWith("2026-12-20T00:00");
  });

  it("steps from midnight to 23 h and 55 min, and clamps typed minutes", async () => {
    const { user, onchange } = setup({ value: "2026-12-15T00:00" });
    await user.click(screen.getByRole("button", { name: "Heures : diminuer" }));
    expect(onchange).toHaveBeenLastCalledWith("2026-12-15T23:00");
    await user.click(screen.getByRole("button", { name: "Minutes : diminuer" }));
    expect(onchange).toHaveBeenLastCalledWith("2026-12-15T23:55");
    const minutes = screen.getByRole<HTMLInputElement>("textbox", { name: "Minutes" });
    await fireEvent.change(minutes, { target: { value: "75" } });
    expect(onchange).toHaveBeenLastCalledWith("2026-12-15T23:59");
    expect(minutes.value).toBe("59");
  });

  it("shows the chosen day pressed and only the date with dateOnly", async () => {
    const { user, onchange } = setup({ value: "2026-02-10", dateOnly: true });
    expect(screen.getByRole("button", { name: "10 février 2026" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByRole("button", { name: "Heures : augmenter" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Mois suivant" }));
    await user.click(screen.getByRole("button", { name: "3 mars 2026" }));
    expect(onchange).toHaveBeenLastCalledWith("2026-03-03");
  });

  it("opens from its trigger, clears and closes", async () => {
    const user = userEvent.setup();
    const onchange = vi.fn();
    render(DateTimePicker, { value: "2026-12-15T20:05", onchange });
    await user.click(screen.getByRole("button", { name: "Mardi 15 décembre 2026 à 20 h 05" }));
    await user.click(screen.getByRole("button", { name: "Effacer" }));
    expect(onchange).toHaveBeenLastCalledWith("");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Choisir une date et une heure" })).toBeInTheDocument();
  });

  // Opened from the keyboard, the calendar holds the focus on its day; every way of closing it
  // but a move to another control gives the focus back to its trigger.
  it.each([
    ["Escape", "{Escape}"],
    ["Terminé", null],
    ["Tab past its last control", "{Tab>21/}"],
  ])("takes the focus on the chosen day and gives it back: %s", async (_, keys) => {
    const user = userEvent.setup();
    render(DateTimePicker, { value: "2026-02-10", dateOnly: true, placeholder: "Date" });
    const after = document.body.appendChild(document.createElement("button"));
    const trigger = screen.getByRole("button", { name: "Mardi 10 février 2026" });
    trigger.focus();
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "10 février 2026" }));
    if (keys === null) await user.click(screen.getByRole("button", { name: "Terminé" }));
    else await user.keyboard(keys);
    expect(screen.queryByRole("dialog")).toBeNull();
    if (keys?.startsWith("{Tab")) expect(document.activeElement).not.toBe(trigger);
    else expect(document.activeElement).toBe(trigger);
    after.remove();
  });

  it("takes the focus on today without a value", async () => {
    const user = userEvent.setup();
    render(DateTimePicker, {});
    await user.click(screen.getByRole("button", { name: "Choisir une date et une heure" }));
    expect(document.activeElement).toHaveAttribute("aria-current", "date");
  });
});
