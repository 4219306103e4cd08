import { render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { ActionRunner } from "./action_runner.svelte";
import ResourcePackCard from "./ResourcePackCard.svelte";

let native: FakeNative;
let runner: ActionRunner;

function show(handlers: CommandHandlers = {}) {
  runner = new ActionRunner();
  native = fake_native({ admin_get_resourcepack: () => ({ mode: "auto", url: null }), ...handlers });
  render(ResourcePackCard, { runner });
  return { user: userEvent.setup() };
}

// Settles once the card has read what it shows.
const loaded = () =>
  waitFor(() => {
    expect(native.calls("admin_get_resourcepack")).toHaveLength(1);
    expect(runner.busy).toBe(false);
  });

afterEach(() => set_transport(null));

describe("the resource pack card", () => {
  it("the pack form: back to automatic without saving changes nothing, an emptied address saves null", async () => {
    const { user } = show({ admin_update_resourcepack: ({ mode, url }) => ({ mode, url: url ?? null }) });
    await loaded();
    const pack_switch = screen.getByRole("switch", { name: "Adresse saisie manuellement" });
    const save = () => screen.getAllByRole("button", { name: "Enregistrer" })[0];
    await user.click(pack_switch);
    expect(save()).toBeEnabled();
    await user.click(pack_switch);
    expect(save()).toBeDisabled();
    await user.click(pack_switch);
    await user.type(screen.getByRole("textbox", { name: "Adresse du resource pack" }), "   ");
    await user.click(save());
    await screen.findByText("Enregistré.");
    expect(native.calls("admin_update_resourcepack")).toEqual([{ mode: "manual", url: null }]);
  });

  it("the manual pack address", async () => {
    const { user } = show();
    await loaded();
    await user.click(screen.getByRole("switch", { name: "Adresse saisie manuellement" }));
    expect(document.body).toHaveTextContent("Adresse manuelle");
    expect(document.body).toHaveTextContent("Cette adresse prime sur celle du plugin.");
    expect(screen.getByRole("textbox", { name: "Adresse du resource pack" }).getAttribute("placeholder")).toMatch(
      /^http:\/\/\S+:8080\/\S* \(vide : aucun pack distribué\)$/,
    );
  });
});
