import { describe, expect, it } from "vitest";
import type { Block } from "../bridge/records/portal";
import { group_blocks, image_layout } from "./blocks";

const p = (text: string): Block => ({ t: "paragraph", children: [{ t: "text", text }] });
const players = (uuid: string): Block => ({ t: "players", players: [{ uuid }] });
const episode = (number: number): Block => ({ t: "episode", number }) as Block;

// Each group written as its kind and what it holds: prose by paragraph text or block kind,
// players by uuid, episodes by number.
function shape(blocks: Block[]): string[] {
  return group_blocks(blocks).map((group) => {
    if (group.kind === "players") return `players:${group.players.map((player) => player.uuid).join(",")}`;
    if (group.kind === "episodes") return `episodes:${group.episodes.map((ep) => ep.number).join(",")}`;
    return `prose:${group.blocks.map((block) => block.children?.[0]?.text ?? block.t).join(",")}`;
  });
}

describe("group_blocks", () => {
  it.each<[string, Block[], string[]]>([
    ["nothing", [], []],
    ["consecutive prose blocks form one column", [p("a"), { t: "rule" }, p("b")], ["prose:a,rule,b"]],
    ["an unknown kind stays inside its prose group", [p("a"), { t: "mystery" }, p("b")], ["prose:a,mystery,b"]],
    ["an episode splits prose in two", [p("a"), episode(1), p("b")], ["prose:a", "episodes:1", "prose:b"]],
    ["consecutive episodes form one recap", [episode(1), episode(2), episode(3)], ["episodes:1,2,3"]],
    ["each players block stands alone", [players("x"), players("y")], ["players:x", "players:y"]],
    ["players between episodes splits the recap", [episode(1), players("x"), episode(2)], ["episodes:1", "players:x", "episodes:2"]],
    [
      "a season summary",
      [p("intro"), players("w"), { t: "rule" }, episode(1), episode(2), p("outro")],
      ["prose:intro", "players:w", "prose:rule", "episodes:1,2", "prose:outro"],
    ],
  ])("%s", (_, blocks, expected) => {
    expect(shape(blocks)).toEqual(expected);
  });

  it("gives a players block without its list an empty winner list", () => {
    expect(group_blocks([{ t: "players" }])).toEqual([{ kind: "players", players: [] }]);
  });
});

describe("image_layout", () => {
  it.each([
    [undefined, "full"],
    ["", "full"],
    ["full", "full"],
    ["center", "center"],
    ["left", "left"],
    ["right", "right"],
    ["portrait", "portrait"],
    ["diagonal", "full"],
  ])("%s is laid out %s", (layout, expected) => {
    expect(image_layout(layout)).toBe(expected);
  });
});
