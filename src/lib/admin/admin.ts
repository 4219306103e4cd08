// The hosts' administration commands, one wrapper each: the shared modpack's draft and its
// publication, the game servers, the resource pack, the signing keys and the login pictures.
import { invoke } from "../bridge/bridge";
import type { Audience, ResourcePackSetting, ServerEntry, UpdateChannel, VersionBump } from "../bridge/records/admin";

export const admin_get_modpack = () => invoke("admin_get_modpack");
export const admin_get_history = () => invoke("admin_get_history");
export const admin_get_minecraft_versions = (snapshots: boolean) => invoke("admin_get_minecraft_versions", { snapshots });
export const admin_update_settings = (minecraftVersion: string) => invoke("admin_update_settings", { minecraftVersion });

export const admin_check_updates = () => invoke("admin_check_updates");
// Without ids, every available update.
export const admin_apply_updates = (ids?: string[]) => invoke("admin_apply_updates", ids ? { ids } : {});

// Resolves with null when the file chooser was cancelled.
export const admin_pick_mods = (audience: Audience) => invoke("admin_pick_mods", { audience });
export const admin_add_mods = (paths: string[], audience: Audience) => invoke("admin_add_mods", { paths, audience });
export const admin_remove_mod = (id: string) => invoke("admin_remove_mod", { id });
export const admin_set_mod_audience = (id: string, audience: Audience) => invoke("admin_set_mod_audience", { id, audience });
export const admin_set_mod_update_channel = (id: string, channel: UpdateChannel) => invoke("admin_set_mod_update_channel", { id, channel });

export const admin_save_config = (path: string, content: string) => invoke("admin_save_config", { path, content });
export const admin_remove_config = (path: string) => invoke("admin_remove_config", { path });

export const admin_publish = (beta: boolean, bump: VersionBump) => invoke("admin_publish", { beta, bump });

export const admin_get_servers = () => invoke("admin_get_servers");
export const admin_update_servers = (servers: ServerEntry[]) => invoke("admin_update_servers", { servers });

export const admin_get_resourcepack = () => invoke("admin_get_resourcepack");
// A null address leaves the manual mode without one.
export const admin_update_resourcepack = (mode: ResourcePackSetting["mode"], url: string | null) =>
  invoke("admin_update_resourcepack", { mode, url });

export const admin_get_launcher_history = () => invoke("admin_get_launcher_history");
export const admin_signing_status = () => invoke("admin_signing_status");
export const admin_signing_generate = () => invoke("admin_signing_generate");
export const admin_devices_signing_key = () => invoke("admin_devices_signing_key");

// The picture's bytes, already shrunk.
export const admin_upload_login_image = (bytes: number[]) => invoke("admin_upload_login_image", { bytes });
export const admin_delete_login_image = (id: string) => invoke("admin_delete_login_image", { id });
export const admin_upload_welcome_image = (bytes: number[]) => invoke("admin_upload_welcome_image", { bytes });
export const admin_delete_welcome_image = () => invoke("admin_delete_welcome_image");
