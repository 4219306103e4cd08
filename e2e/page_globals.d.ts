// What the tests' scripts keep on the page's window between two calls of browser.execute, and
// what the launcher's web view gives the page.
interface Window {
  // The bridge's entry for the launcher's events (src/lib/bridge/bridge.ts).
  __quorvel_event?: (event: string, payload_json: string) => void;
  // WebKitGTK's handler of the page's messages to the launcher.
  webkit: { messageHandlers: { quorvel: { postMessage(message: unknown): Promise<string> } } };

  __e2e_events: { name: string; payload: Record<string, unknown>; keys: string[] }[];
  __e2e_log_texts: string[];
  __e2e_server_saves: ("busy" | "idle")[];
  __e2e_later_alerts: string[];
  __e2e_page_errors: string[];
  __e2e_play_states: ({ label: string; value: number } | { text: string | null })[];
  __e2e_login_states: E2eLoginState[];
  __e2e_toasts: string[];
  __e2e_card_states: E2eCardState[];
  __e2e_window_moves: { page: number; sidebar: number; target: string }[];
  __e2e_focus_before: Element | null;
  __e2e_same_document: boolean;
  __qv_e2e_screenshot_frame: number;
  __bench_states: [string, number][];
  __bench_listened: boolean;
  qvBarWidths: number[];
}

// A state of the login page while a sign-in runs (ui.mjs's watch_login_states).
interface E2eLoginState {
  heading: string | null;
  percent: number | null;
  label?: string | null;
  cancel: boolean;
  signed_in: boolean;
}

// A state of the account card's row (ui.mjs's watch_account_card).
interface E2eCardState {
  text: string;
  cancel: boolean;
  dimmed: boolean;
}
