// How an article's blocks are laid out: prose runs in a column, winner lists and episode recaps
// stand on their own.
import type { EpisodeBlock } from "../recap/episode";
import type { Block, ImageLayout, PlayerEntry } from "../bridge/records/portal";

export type BlockGroup =
  { kind: "prose"; blocks: Block[] } | { kind: "players"; players: PlayerEntry[] } | { kind: "episodes"; episodes: EpisodeBlock[] };

// Each "players" block is a group of its own; consecutive "episode" blocks form one group, and so
// do consecutive blocks of any other kind (unknown kinds included, which show nothing).
export function group_blocks(blocks: readonly Block[]): BlockGroup[] {
  const groups: BlockGroup[] = [];
  for (const block of blocks) {
    const last = groups.at(-1);
    if (block.t === "players") {
      groups.push({ kind: "players", players: block.players ?? [] });
    } else if (block.t === "episode") {
      const episode = block as unknown as EpisodeBlock;
      if (last?.kind === "episodes") last.episodes.push(episode);
      else groups.push({ kind: "episodes", episodes: [episode] });
    } else if (last?.kind === "prose") {
      last.blocks.push(block);
    } else {
      groups.push({ kind: "prose", blocks: [block] });
    }
  }
  return groups;
}

const LAYOUTS: readonly string[] = ["full", "center", "left", "right", "portrait"];

export function image_layout(layout: string | null | undefined): ImageLayout {
  return layout && LAYOUTS.includes(layout) ? (layout as ImageLayout) : "full";
}

// Pictures that may float beside the text, and so may need trimming.
export const FLOATING_LAYOUTS: readonly string[] = ["left", "right", "portrait"];
