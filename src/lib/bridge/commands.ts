// Every command the page calls, with its arguments and the value it resolves with. Arguments are
// one object of camelCase keys; a command without arguments is called with its name alone. The
// records come from ./records alone, which import nothing: the map sits under every feature.
import type {
  ApplyUpdatesResult,
  Audience,
  ConfigImportResult,
  LauncherHistory,
  MinecraftVersions,
  ModpackView,
  ModUpdateReport,
  ModUploadResult,
  PublicationHistory,
  PublicKeyStatus,
  ResourcePackSetting,
  ServerEntry,
  ServerList,
  UpdateChannel,
  VersionBump,
} from "./records/admin";
import type { AccountSummary } from "./records/auth";
import type { GameStatus, MinecraftProfile } from "./records/game";
import type { ImportSource } from "./records/import";
import type { LogLine } from "./records/logs";
import type { ModUpdateStatus, PersonalMod, PersonalModsChange, PersonalModsUpdate } from "./records/personal_mods";
import type {
  Article,
  ArticleContent,
  ArticleDraft,
  ArticleListing,
  FeedItem,
  LoginImage,
  QuorvelProfile,
  SeasonSettingsChange,
  SeasonWinner,
} from "./records/portal";
import type { Settings } from "./records/settings";
import type { UpdateFailure, UpdateInfo } from "./records/updater";

export interface Commands {
  get_game_status: { args: Record<string, never>; result: GameStatus };
  install_game: { args: { profile: MinecraftProfile }; result: null };
  launch_game: { args: { profile: MinecraftProfile }; result: null };
  get_game_logs: { args: Record<string, never>; result: LogLine[] };
  clear_game_logs: { args: Record<string, never>; result: null };
  open_game_folder: { args: { logs: boolean }; result: null };

  get_settings: { args: Record<string, never>; result: Settings };
  // Resolves with the settings as stored, after the native side's corrections.
  save_settings: { args: { settings: Settings }; result: Settings };
  set_staff_rank: { args: { staff: boolean }; result: null };
  import_prompt_needed: { args: Record<string, never>; result: boolean };
  mark_import_offered: { args: Record<string, never>; result: null };
  open_external: { args: { url: string }; result: null };

  detect_import_sources: { args: Record<string, never>; result: ImportSource[] };
  import_from_source: { args: { id: string }; result: string[] | null };
  import_options_file: { args: Record<string, never>; result: string[] | null };

  login: { args: Record<string, never>; result: AccountSummary };
  restore_session: { args: Record<string, never>; result: AccountSummary | null };
  switch_account: { args: { uuid: string }; result: AccountSummary };
  logout: { args: Record<string, never>; result: null };
  list_accounts: { args: Record<string, never>; result: AccountSummary[] };
  remove_account: { args: { uuid: string }; result: null };
  cancel_login: { args: Record<string, never>; result: null };

  get_feed: { args: Record<string, never>; result: FeedItem[] };
  get_articles: { args: Record<string, never>; result: ArticleListing[] };
  get_latest_winners: { args: Record<string, never>; result: SeasonWinner[] };
  get_quorvel_profile: { args: { uuid: string }; result: QuorvelProfile };
  get_login_images: { args: Record<string, never>; result: LoginImage[] };
  get_welcome_image: { args: Record<string, never>; result: LoginImage | null };
  // A view is counted unless countView is false.
  get_article: { args: { slug: string; countView?: boolean }; result: Article };

  get_article_drafts: { args: Record<string, never>; result: ArticleDraft[] };
  // Resolves with the article's slug after the change.
  set_article_published: { args: { slug: string; published: boolean }; result: string };
  set_season_published: { args: { season: number; published: boolean }; result: null };
  delete_article: { args: { slug: string }; result: null };
  // The article as the community API answers it, with absolute picture addresses.
  create_article: { args: { article: ArticleContent }; result: Article };
  save_article: { args: { slug: string; article: ArticleContent }; result: Article };
  // The picture's address on the community API; null when the dialog was cancelled.
  pick_article_image: { args: Record<string, never>; result: string | null };
  // The community API's "players" member as it is.
  search_players: { args: { query: string }; result: unknown };
  set_season_settings: { args: { season: number; settings: SeasonSettingsChange }; result: null };

  admin_get_modpack: { args: Record<string, never>; result: ModpackView };
  admin_get_history: { args: Record<string, never>; result: PublicationHistory };
  admin_check_updates: { args: Record<string, never>; result: ModUpdateReport };
  // Without ids, every available update.
  admin_apply_updates: { args: { ids?: string[] | null }; result: ApplyUpdatesResult };
  admin_set_mod_update_channel: { args: { id: string; channel: UpdateChannel }; result: ModpackView };
  admin_set_mod_audience: { args: { id: string; audience: Audience }; result: ModpackView };
  admin_remove_mod: { args: { id: string }; result: ModpackView };
  admin_get_minecraft_versions: { args: { snapshots: boolean }; result: MinecraftVersions };
  admin_update_settings: { args: { minecraftVersion?: string | null }; result: ModpackView };
  // Null when the dialog was cancelled.
  admin_pick_mods: { args: { audience?: Audience | null }; result: ModUploadResult | null };
  admin_add_mods: { args: { paths: string[]; audience?: Audience | null }; result: ModUploadResult };
  admin_publish: { args: { beta: boolean; bump: VersionBump }; result: ModpackView };
  admin_signing_status: { args: Record<string, never>; result: PublicKeyStatus };
  admin_signing_generate: { args: Record<string, never>; result: PublicKeyStatus };
  // The draft view after the change.
  admin_save_config: { args: { path: string; content: string }; result: ModpackView | null };
  admin_remove_config: { args: { path: string }; result: ModpackView };
  admin_import_own_config: { args: Record<string, never>; result: ConfigImportResult };
  admin_get_servers: { args: Record<string, never>; result: ServerList };
  admin_update_servers: { args: { servers: ServerEntry[] }; result: ServerList };
  admin_get_resourcepack: { args: Record<string, never>; result: ResourcePackSetting };
  admin_update_resourcepack: { args: { mode: ResourcePackSetting["mode"]; url?: string | null }; result: ResourcePackSetting };
  admin_get_launcher_history: { args: Record<string, never>; result: LauncherHistory };
  admin_devices_signing_key: { args: Record<string, never>; result: PublicKeyStatus };
  // The picture's bytes (1 byte to 1 MiB); the reply is not read.
  admin_upload_login_image: { args: { bytes: number[] }; result: unknown };
  admin_delete_login_image: { args: { id: string }; result: unknown };
  admin_upload_welcome_image: { args: { bytes: number[] }; result: unknown };
  admin_delete_welcome_image: { args: Record<string, never>; result: unknown };

  list_personal_mods: { args: Record<string, never>; result: PersonalMod[] };
  add_personal_mods: { args: { paths: string[] }; result: PersonalModsChange };
  pick_personal_mods: { args: Record<string, never>; result: PersonalModsChange | null };
  set_personal_mod_enabled: { args: { file: string; enabled: boolean }; result: PersonalMod[] };
  remove_personal_mod: { args: { file: string }; result: PersonalMod[] };
  open_personal_mods_folder: { args: Record<string, never>; result: null };
  check_personal_mod_updates: { args: Record<string, never>; result: ModUpdateStatus[] };
  update_personal_mods: { args: { files: string[] }; result: PersonalModsUpdate };
  disable_personal_mods_after_crash: { args: { files: string[] }; result: null };

  check_launcher_update: { args: Record<string, never>; result: UpdateInfo | null };
  last_update_failure: { args: Record<string, never>; result: UpdateFailure | null };
  dismiss_update_failure: { args: Record<string, never>; result: null };
  open_launcher_installer: { args: Record<string, never>; result: null };
  install_launcher_update: { args: Record<string, never>; result: null };
}
