// What the publication card derives from the draft's view and the host's choices.
import { plural } from "../format";
import type { ModpackView, ModUpdateReport, VersionBump } from "../bridge/records/admin";

export function publishes_beta(view: ModpackView, choice: "beta" | "release" | null): boolean {
  if (choice !== null) return choice === "beta";
  return view.versioning?.defaultBeta ?? true;
}

export function change_kind(view: ModpackView, choice: VersionBump | null): VersionBump {
  return choice ?? view.versioning?.defaultBump ?? "patch";
}

export function next_version(view: ModpackView, beta: boolean, bump: VersionBump): string {
  return view.versioning?.options?.[bump]?.[beta ? "beta" : "release"] ?? "";
}

// A kind of change in the select, with the release it would give when the draft offers one.
export function change_kind_label(view: ModpackView, label: string, bump: VersionBump): string {
  const next = next_version(view, false, bump);
  return next ? `${label} (${next})` : label;
}

export function nothing_to_publish(view: ModpackView, beta: boolean): boolean {
  return view.unpublished[beta ? "beta" : "release"] === false;
}

export function blocking_message(view: ModpackView): string | null {
  const version = view.draft.minecraftVersion;
  if (!version) return "Choisissez une version de Minecraft.";
  const incompatible = view.draft.mods.filter((mod) => mod.compatible === false);
  if (incompatible.length > 0) {
    return `Incompatible avec Minecraft ${version} : ${incompatible.map((mod) => mod.name).join(", ")}.`;
  }
  if (view.dependencyIssues.length > 0) {
    const missing = [...new Set(view.dependencyIssues.map((issue) => issue.dependency))];
    return `Il manque des dépendances (${missing.join(", ")}) : Minecraft ne démarrerait pas.`;
  }
  return null;
}

export function available_updates(report: ModUpdateReport | null): number {
  return report ? report.mods.filter((mod) => mod.status === "update").length : 0;
}

// What follows the latest stable loader: whether the next publication changes the published one.
export function loader_note(fabric: ModUpdateReport["fabric"]): string {
  if (!fabric.published) return "";
  if (fabric.published === fabric.latest) return " — à jour";
  return ` (publié : ${fabric.published}, la prochaine publication prendra la nouvelle)`;
}

export function updates_checked_text(count: number): string {
  if (count === 0) return "Tous les mods sont à jour.";
  return `${plural(count, "mise à jour disponible", "mises à jour disponibles")}.`;
}

export function updated_mods_text(names: string[]): string {
  return `${plural(names.length, "mod mis à jour", "mods mis à jour")} : ${names.join(", ")}.`;
}

export function failed_files_text(errors: string[]): string {
  return `${plural(errors.length, "échec", "échecs")} : ${errors.join(" · ")}`;
}

export function publication_status(view: ModpackView, beta: boolean): string {
  if (!nothing_to_publish(view, beta)) return "● Modifications non publiées";
  if (beta && view.unpublished.release) return "● Bêta pas encore publiée pour tous";
  return "● Brouillon identique";
}

export function confirmation_text(view: ModpackView, beta: boolean, next: string): string {
  const minecraft = view.draft.minecraftVersion ?? "";
  const count = plural(view.draft.mods.length, "mod");
  return beta
    ? `Publier la bêta ${next} (Minecraft ${minecraft}, ${count}) ? Seuls les hosts pourront l'installer.`
    : `Publier la version ${next} pour tous (Minecraft ${minecraft}, ${count}) ? Chaque joueur mettra à jour son installation à son prochain lancement.`;
}
