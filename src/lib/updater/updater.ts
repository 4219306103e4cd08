// The launcher's self-update commands.
import { invoke } from "../bridge/bridge";

// Null when no newer launcher is offered.
export const check_launcher_update = () => invoke("check_launcher_update");
// The update that did not take at the previous start, if any.
export const last_update_failure = () => invoke("last_update_failure");
export const dismiss_update_failure = () => invoke("dismiss_update_failure");
export const open_launcher_installer = () => invoke("open_launcher_installer");
export const install_launcher_update = () => invoke("install_launcher_update");
