// The sign-in state and the actions behind signing in and out and changing accounts.
import type { Unlisten } from "../bridge/bridge";
import type { AccountSummary, AuthProgress } from "../bridge/records/auth";
import type { MinecraftProfile } from "../bridge/records/game";
import { report_first_paint } from "../bridge/shell";
import * as auth from "../auth/auth";
import type { AuthError } from "../auth/auth";

export type AuthState =
  | { status: "checking" | "logged_out" | "authenticating" }
  | { status: "logged_in"; profile: MinecraftProfile }
  | { status: "error"; error: AuthError };

export interface SessionHooks {
  // An account is signed in: after a restore, a sign-in or a change of account.
  onSignedIn: (uuid: string) => void;
  // The player signed out; the next remembered account is asked for right after.
  onSignedOut: () => void;
}

export class SessionStore {
  auth: AuthState = $state({ status: "checking" });
  progress: AuthProgress | null = $state(null);
  switchingAccount = $state(false);

  #hooks: SessionHooks;
  #end_progress: Unlisten | null = null;
  #stopped = false;

  constructor(hooks: SessionHooks) {
    this.#hooks = hooks;
  }

  // Follows the steps of a running sign-in; resolves once the subscription is in place.
  async listen(): Promise<void> {
    const end = await auth.on_auth_progress((progress) => (this.progress = progress)).catch(() => null);
    if (this.#stopped) end?.();
    else this.#end_progress = end;
  }

  stop(): void {
    this.#stopped = true;
    this.#end_progress?.();
    this.#end_progress = null;
  }

  runRestore = async (): Promise<void> => {
    this.#set_auth({ status: "checking" });
    this.progress = null;
    this.retry = this.runRestore;
    try {
      const profile = await auth.restore_session();
      if (profile) this.#signed_in(profile);
      else this.#set_auth({ status: "logged_out" });
    } catch (error) {
      this.#set_auth({ status: "error", error: auth.normaliseError(error) });
    }
  };

  runLogin = async (): Promise<void> => {
    this.#set_auth({ status: "authenticating" });
    this.progress = null;
    this.retry = this.runLogin;
    try {
      this.#signed_in(await auth.login());
    } catch (error) {
      const failure = auth.normaliseError(error);
      this.#set_auth(failure.kind === "cancelled" ? { status: "logged_out" } : { status: "error", error: failure });
    }
  };

  // The sign-in action that ran last: what the login page's retry runs again.
  retry: () => Promise<void> = $state(this.runRestore);

  runLogout = async (): Promise<void> => {
    await auth.logout().catch(() => {});
    this.#hooks.onSignedOut();
    await this.runRestore();
  };

  // One account action at a time; the signed-in layout stays on screen while it runs.
  async #run_account_action(action: () => Promise<AccountSummary>): Promise<void> {
    if (this.switchingAccount) return;
    this.switchingAccount = true;
    try {
      this.#signed_in(await action());
    } catch (error) {
      const failure = auth.normaliseError(error);
      if (failure.kind !== "cancelled") console.error("[compte]", failure.message);
    } finally {
      this.switchingAccount = false;
    }
  }

  onAddAccount = (): Promise<void> => this.#run_account_action(auth.login);
  onSwitchAccount = (uuid: string): Promise<void> => this.#run_account_action(() => auth.switch_account(uuid));
  onRemoveAccount = async (uuid: string): Promise<void> => {
    await auth.remove_account(uuid).catch(() => {});
  };
  // Stops the sign-in under way, whether the sign-in page or a change of account started it.
  onCancel = (): void => void auth.cancel_login().catch(() => {});

  #signed_in(account: AccountSummary): void {
    const profile = { uuid: account.uuid, username: account.username };
    this.#set_auth({ status: "logged_in", profile });
    this.#hooks.onSignedIn(profile.uuid);
  }

  #set_auth(next: AuthState): void {
    this.auth = next;
    if (next.status !== "checking") report_first_paint();
  }
}
