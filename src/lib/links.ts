import { invoke } from "./bridge/bridge";

declare const __PANEL_URL__: string;

export const PANEL_URL = __PANEL_URL__;

// Addresses that come with the community's content are shown as links, and opened, only when
// they lead to a web page; anything else ("javascript:", "file:", a bare path) stays plain text.
export function is_web_address(url: string): boolean {
  return url.startsWith("https://") || url.startsWith("http://");
}

// Opens a web address in the system browser. A failure changes nothing on screen.
export function open_external(url: string): void {
  if (!is_web_address(url)) return;
  invoke("open_external", { url }).catch(() => {});
}
