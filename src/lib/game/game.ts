// The game's commands: its status, its installation and launch for a player, and its folder.
import { invoke } from "../bridge/bridge";
import type { MinecraftProfile } from "../bridge/records/game";

export const get_game_status = () => invoke("get_game_status");
export const install_game = (profile: MinecraftProfile) => invoke("install_game", { profile });
export const launch_game = (profile: MinecraftProfile) => invoke("launch_game", { profile });
// The game folder, or its logs folder, in the file manager.
export const open_game_folder = (logs: boolean) => invoke("open_game_folder", { logs });
