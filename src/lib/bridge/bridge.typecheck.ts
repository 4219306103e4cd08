// Checked by `npm run check`, never run nor bundled. Each line under @ts-expect-error must stay a
// type error: the check fails the day the bridge lets a misspelt name or a wrong value through.
import type { Settings } from "./records/settings";
import { invoke, listen, type BridgeEvent } from "./bridge";

export function accepted_calls(): Promise<unknown>[] {
  const settings: Promise<Settings> = invoke("get_settings");
  return [
    settings,
    invoke("get_article", { slug: "saison-4" }),
    invoke("get_article", { slug: "saison-4", countView: false }),
    listen("game-log", ({ payload }) => payload.text.length),
  ];
}

export function rejected_calls(): Promise<unknown>[] {
  return [
    // @ts-expect-error a misspelt command name
    invoke("get_setting"),
    // @ts-expect-error an argument of the wrong type
    invoke("open_game_folder", { logs: "oui" }),
    // @ts-expect-error a missing argument
    invoke("switch_account"),
    // @ts-expect-error a missing key of the arguments
    invoke("get_article", { countView: true }),
    // @ts-expect-error an argument given to a command that takes none
    invoke("get_settings", { gameDir: "/jeux" }),
    // @ts-expect-error a misspelt event name
    listen("game-sate", () => {}),
    // @ts-expect-error a handler that expects another payload
    listen("game-log", (event: BridgeEvent<number>) => event.payload.toFixed()),
  ];
}

export function rejected_result(): void {
  // @ts-expect-error a result read as another type
  const count: Promise<number> = invoke("get_settings");
  void count;
}
