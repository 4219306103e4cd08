// The sign-in and account commands, one wrapper each, and the sign-in progress events.
import { DEFAULT_ERROR_TEXT, invoke, listen, type Unlisten } from "../bridge/bridge";
import type { AuthProgress } from "../bridge/records/auth";

export interface AuthError {
  kind: string;
  message: string;
}

export const login = () => invoke("login");
export const restore_session = () => invoke("restore_session");
export const switch_account = (uuid: string) => invoke("switch_account", { uuid });
export const logout = () => invoke("logout");
export const list_accounts = () => invoke("list_accounts");
export const remove_account = (uuid: string) => invoke("remove_account", { uuid });
export const cancel_login = () => invoke("cancel_login");

export function on_auth_progress(handler: (progress: AuthProgress) => void): Promise<Unlisten> {
  return listen("auth-progress", ({ payload }) => handler(payload));
}

// A command's own failure is passed on; anything else (a refusal text of the shell, a stray
// value) becomes the generic sign-in failure.
export function normaliseError(error: unknown): AuthError {
  if (typeof error === "object" && error !== null && "kind" in error && "message" in error) {
    return error as AuthError;
  }
  return { kind: "microsoft_auth_failed", message: DEFAULT_ERROR_TEXT };
}
