// The launcher log's commands: the lines the native ring holds, and emptying it.
import { invoke } from "../bridge/bridge";

export const get_game_logs = () => invoke("get_game_logs");
export const clear_game_logs = () => invoke("clear_game_logs");
