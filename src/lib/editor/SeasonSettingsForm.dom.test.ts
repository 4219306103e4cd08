import { render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { fake_native } from "../testing/fake_native";
import SeasonSettingsForm from "./SeasonSettingsForm.svelte";

function setup() {
  const native = fake_native({ set_season_settings: () => null });
  const onSaved = vi.fn();
  render(SeasonSettingsForm, { season: 5, color: null, name: null, date: null, colorEditable: true, nameEditable: false, onSaved });
  const field = screen.getByLabelText<HTMLInputElement>("Code couleur hexadécimal");
  const save = () => screen.getAllByRole("button", { name: "Enregistrer" }).at(-1)!;
  return { native, onSaved, field, save, user: userEvent.setup() };
}

describe("SeasonSettingsForm's colour", () => {
  it.each([
    ["a pasted code with blanks around", " #ABCDEF ", "#ABCDEF", "#abcdef"],
    ["a pasted code without its sign", "\tA1B2C3\n", "A1B2C3", "#a1b2c3"],
  ])("keeps every digit of %s and saves it", async (_name, pasted, shown, saved) => {
    const { native, onSaved, field, save, user } = setup();
    await user.click(field);
    await user.paste(pasted);
    expect(field.value).toBe(shown);
    expect(field).toHaveAttribute("aria-invalid", "false");
    await user.click(save());
    await waitFor(() => expect(onSaved).toHaveBeenCalledOnce());
    expect(native.calls("set_season_settings")).toEqual([{ season: 5, settings: { color: saved } }]);
  });

  it("holds at most seven characters once the blanks are gone", async () => {
    const { field, save, user } = setup();
    await user.click(field);
    await user.paste("#abcdef12");
    expect(field.value).toBe("#abcdef");
    await user.type(field, "9");
    expect(field.value).toBe("#abcdef");
    await user.clear(field);
    await user.type(field, "#abc");
    expect(field).toHaveAttribute("aria-invalid", "true");
    expect(save()).toBeDisabled();
  });
});
