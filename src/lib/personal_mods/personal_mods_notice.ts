// The staff member's summary of the personal mods loaded with the game, once per page load.
import { plural } from "../format";
import { get_settings } from "../settings/settings";
import { toast } from "../toasts.svelte";
import { check_personal_mod_updates, list_personal_mods } from "./personal_mods";

let shown = false;

export async function personalModsNotice(): Promise<void> {
  if (shown) return;
  shown = true;
  try {
    const settings = await get_settings();
    if (settings.personalModsEnabled !== true) return;
    const enabled = (await list_personal_mods()).filter((mod) => mod.enabled);
    if (enabled.length === 0) return;
    const broken = enabled.filter((mod) => mod.issues.length > 0).length;
    const files = new Set(enabled.map((mod) => mod.file));
    const updates = await check_personal_mod_updates().then(
      (statuses) => statuses.filter((entry) => entry.status === "update" && files.has(entry.file)).length,
      () => 0,
    );
    const items = [plural(enabled.length, "mod personnel chargé", "mods personnels chargés")];
    if (broken > 0) items.push(plural(broken, "incompatible"));
    if (updates > 0) items.push(plural(updates, "mise à jour disponible", "mises à jour disponibles"));
    toast(`${items.join(" · ")}.`, broken > 0 ? "danger" : "neutral", 9000);
  } catch {
    // A summary that cannot be made is not shown.
  }
}
