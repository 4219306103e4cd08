import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { held } from "../testing/held_reply";
import { SERVERS } from "../testing/servers_fixture";
import type { ServerEntry } from "../bridge/records/admin";
import { ActionRunner } from "./action_runner.svelte";
import ServersCard from "./ServersCard.svelte";

let native: FakeNative;

function show(handlers: CommandHandlers = {}) {
  native = fake_native({
    admin_get_servers: () => ({ servers: SERVERS }),
    admin_update_servers: ({ servers }) => ({ servers }),
    ...handlers,
  });
  render(ServersCard, { runner: new ActionRunner() });
  return { user: userEvent.setup() };
}

const names = () => screen.getAllByRole("textbox", { name: "Nom du serveur" }).map((input) => (input as HTMLInputElement).value);
// Settles once the stored servers are shown and the card is free again.
const loaded = () =>
  waitFor(() => {
    expect(names()).toHaveLength(SERVERS.length);
    expect(screen.getByRole("button", { name: "Ajouter un serveur" })).toBeEnabled();
  });

afterEach(() => set_transport(null));

describe("editing the servers", () => {
  it("deletes a stored server on the second press only, and focus moving away disarms it", async () => {
    const { user } = show();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Supprimer Survie" }));
    const confirm = screen.getByRole("button", { name: "Confirmer la suppression de Survie" });
    await fireEvent.blur(confirm);
    expect(screen.getByRole("button", { name: "Supprimer Survie" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Supprimer Survie" }));
    await user.click(screen.getByRole("button", { name: "Confirmer la suppression de Survie" }));
    await waitFor(() => expect(names()).toEqual(["Lobby", "Event"]));
    expect(native.calls("admin_update_servers").map((call) => call.servers.map((s) => s.name))).toEqual([["Lobby", "Event"]]);
  });

  it("turning on the play button of the third server moves it to the top and saves once", async () => {
    const { user } = show();
    await loaded();
    const play_switches = screen.getAllByRole("switch", { name: "Bouton Jouer" });
    expect(play_switches[0]).toBeDisabled();
    await user.click(play_switches[2]);
    await waitFor(() => expect(names()).toEqual(["Event", "Lobby", "Survie"]));
    expect(native.calls("admin_update_servers")).toHaveLength(1);
  });

  it("a new server is saved only once its address is filled", async () => {
    const { user } = show();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Ajouter un serveur" }));
    const name = screen.getAllByRole("textbox", { name: "Nom du serveur" })[3];
    await user.type(name, " Créatif {Enter}");
    expect(screen.getByText("Renseignez le nom et l'adresse de chaque serveur pour enregistrer.")).toBeInTheDocument();
    expect(native.calls("admin_update_servers")).toEqual([]);
    await user.type(screen.getAllByRole("textbox", { name: "Adresse du serveur" })[3], "c:1{Enter}");
    await waitFor(() => expect(native.calls("admin_update_servers")).toHaveLength(1));
    expect(native.calls("admin_update_servers")[0].servers[3]).toEqual({
      name: "Créatif",
      address: "c:1",
      restricted: false,
      requiresLauncher: false,
    });
  });
});

describe("dragging a server by its grip", () => {
  // jsdom lays nothing out: the rows are given 50-pixel bands, top to bottom.
  function lay_out_rows() {
    screen.getAllByTestId("server-row").forEach((row, index) => {
      row.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: index * 50, width: 400, height: 50 });
    });
  }
  const grips = () => screen.getAllByTitle("Glisser pour réordonner");

  it.each([
    ["the last row above the first", 2, 10, "pointerUp", ["Event", "Lobby", "Survie"]],
    ["the first row below every row", 0, 500, "pointerUp", ["Survie", "Event", "Lobby"]],
    ["the first row onto the second, ended by a cancel", 0, 75, "pointerCancel", ["Survie", "Lobby", "Event"]],
  ] as const)("%s moves it while dragging and saves once at the end", async (_, from, pointer_y, end, order) => {
    show();
    await loaded();
    lay_out_rows();
    await fireEvent.pointerDown(grips()[from], { button: 0 });
    await fireEvent.pointerMove(window, { clientY: pointer_y });
    expect(names()).toEqual(order);
    expect(native.calls("admin_update_servers")).toEqual([]);
    await fireEvent[end](window);
    await waitFor(() => expect(native.calls("admin_update_servers")).toHaveLength(1));
    expect(native.calls("admin_update_servers")[0].servers.map((server) => server.name)).toEqual(order);
    // The drag is over: the pointer moving again changes nothing.
    await fireEvent.pointerMove(window, { clientY: 500 });
    expect(names()).toEqual(order);
  });

  it("another pointer button, or a press while an action runs, starts no drag", async () => {
    const saving = held<{ servers: ServerEntry[] }>();
    const { user } = show({ admin_update_servers: () => saving.reply });
    await loaded();
    lay_out_rows();
    await fireEvent.pointerDown(grips()[2], { button: 2 });
    await fireEvent.pointerMove(window, { clientY: 10 });
    await fireEvent.pointerUp(window);
    expect(names()).toEqual(["Lobby", "Survie", "Event"]);

    await user.click(screen.getByRole("button", { name: "Descendre Lobby" }));
    await fireEvent.pointerDown(grips()[2], { button: 0 });
    await fireEvent.pointerMove(window, { clientY: 10 });
    expect(names()).toEqual(["Survie", "Lobby", "Event"]);
    await fireEvent.pointerUp(window);
    saving.release({ servers: [SERVERS[1], SERVERS[0], SERVERS[2]] });
    await waitFor(() => expect(screen.getByRole("button", { name: "Ajouter un serveur" })).toBeEnabled());
    expect(native.calls("admin_update_servers")).toHaveLength(1);
  });
});
