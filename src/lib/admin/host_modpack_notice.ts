// The host's summary of the shared modpack draft, once per page load.
import { plural } from "../format";
import { toast } from "../toasts.svelte";
import { admin_check_updates } from "./admin";
import type { ModpackView } from "../bridge/records/admin";

let shown = false;

export async function hostModpackNotice(view: ModpackView): Promise<void> {
  if (shown) return;
  shown = true;
  try {
    const mods = view.draft.mods;
    if (mods.length === 0) return;
    const incompatible = mods.filter((mod) => mod.compatible === false).length;
    const missing = new Set(view.dependencyIssues.map((issue) => issue.mod)).size;
    const updates = view.draft.minecraftVersion
      ? await admin_check_updates().then(
          (report) => report.mods.filter((mod) => mod.status === "update").length,
          () => 0,
        )
      : 0;
    const items = [
      incompatible > 0 && plural(incompatible, "mod incompatible", "mods incompatibles"),
      missing > 0 && plural(missing, "mod avec une dépendance manquante", "mods avec une dépendance manquante"),
      updates > 0 && plural(updates, "mise à jour disponible", "mises à jour disponibles"),
    ].filter((item) => item !== false);
    if (items.length === 0) return;
    toast(`Mods globaux : ${items.join(" · ")}.`, incompatible + missing > 0 ? "danger" : "neutral", 9000);
  } catch {
    // A summary that cannot be made is not shown.
  }
}
