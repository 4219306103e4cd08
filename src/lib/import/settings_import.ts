// Taking over another launcher's game options: the installations found, the import itself, and
// the one-time offer made after the first sign-in.
import { invoke } from "../bridge/bridge";

export const detect_import_sources = () => invoke("detect_import_sources");
// Each resolves with the names of what was taken over, or null when nothing was.
export const import_from_source = (id: string) => invoke("import_from_source", { id });
export const import_options_file = () => invoke("import_options_file");
export const import_prompt_needed = () => invoke("import_prompt_needed");
export const mark_import_offered = () => invoke("mark_import_offered");
