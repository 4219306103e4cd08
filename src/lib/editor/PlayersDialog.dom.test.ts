import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fake_native } from "../testing/fake_native";
import PlayersDialog from "./PlayersDialog.svelte";
import { SEARCH_DELAY_MS } from "./player_search.svelte";

const notch = { uuid: "069a79f444e94726a5befca90e38aaf5", username: "Notch" };
const orvane = { uuid: "3f1c2a9e7b4d4e219a6f0c5d8e2b71a4", username: "Orvane" };

afterEach(() => {
  vi.useRealTimers();
});

// The search answers with the players whose name holds the query, or as `answers` says.
function setup(initial = [{ ...notch, label: "Gagnant", badge: "S5" }], answers: Record<string, () => Promise<unknown>> = {}) {
  vi.useFakeTimers();
  const native = fake_native({
    search_players: ({ query }) =>
      answers[query]?.() ?? [notch, orvane].filter((player) => player.username.toLowerCase().includes(query.toLowerCase())),
  });
  const onSubmit = vi.fn();
  const onCancel = vi.fn();
  render(PlayersDialog, { initial, onSubmit, onCancel });
  const user = userEvent.setup({ delay: null });
  return { native, onSubmit, onCancel, user, search: screen.getByPlaceholderText("Chercher un joueur par pseudo…") };
}

describe("PlayersDialog", () => {
  it("searches from two characters, a quarter of a second after the last key", async () => {
    const { native, user, search } = setup();
    await user.type(search, "o");
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 2);
    expect(native.calls("search_players")).toEqual([]);
    expect(screen.queryByText("Aucun joueur trouvé.")).toBeNull();
    await user.type(search, "rv");
    expect(screen.getByText("Aucun joueur trouvé.")).toBeInTheDocument();
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1);
    expect(native.calls("search_players")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(native.calls("search_players")).toEqual([{ query: "orv" }]);
    await screen.findByRole("button", { name: "Orvane" });
  });

  it("drops the answer for a text that changed since", async () => {
    let answer_old: (value: unknown) => void = () => {};
    const { user, search } = setup([], { no: () => new Promise((resolve) => (answer_old = resolve)) });
    await user.type(search, "no");
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await user.type(search, "tc");
    answer_old([orvane]);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await screen.findByRole("button", { name: "Notch" });
    expect(screen.queryByRole("button", { name: "Orvane" })).toBeNull();
  });

  it("shows a failed search", async () => {
    const { user, search } = setup([], { zz: () => Promise.reject(new Error("réseau")) });
    await user.type(search, "zz");
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await screen.findByText("La recherche a échoué. Réessayez.");
  });

  it("adds a chosen player once, edits label and badge, removes and submits plain entries", async () => {
    const { user, search, onSubmit } = setup();
    await user.type(search, "notch");
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await user.click(await screen.findByRole("button", { name: "Notch" }));
    // Already there: only the search text is cleared.
    expect(search).toHaveValue("");
    expect(screen.getAllByRole("button", { name: /^Retirer/ })).toHaveLength(1);

    await user.type(search, "orv");
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await user.click(await screen.findByRole("button", { name: "Orvane" }));
    await user.type(screen.getByLabelText("Texte sous le nom de Orvane"), "Finaliste");
    await user.type(screen.getByLabelText("Pastille de Orvane"), "x");
    await user.clear(screen.getByLabelText("Pastille de Notch"));
    await user.click(screen.getByRole("button", { name: "Valider" }));
    expect(onSubmit).toHaveBeenCalledExactlyOnceWith([
      { ...notch, label: "Gagnant", badge: null },
      { ...orvane, label: "Finaliste", badge: "x" },
    ]);
  });

  it("cannot submit without players, and cancels", async () => {
    const { user, onCancel } = setup([]);
    expect(screen.getByText("Aucun joueur pour l'instant : cherchez-en un ci-dessus.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Valider" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("removes an entry", async () => {
    const { user } = setup();
    await user.click(screen.getByRole("button", { name: "Retirer Notch" }));
    expect(screen.getByRole("button", { name: "Valider" })).toBeDisabled();
  });
});
