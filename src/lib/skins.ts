// Player pictures of the public skin-render service.

declare const __SKIN_RENDER_URL__: string;

const base = __SKIN_RENDER_URL__.replace(/\/+$/, "");

export function bust_url(uuid: string, size = 256): string {
  return `${base}/bust/${size}/${encodeURIComponent(uuid)}.png`;
}

export function face_url(uuid: string, size = 64): string {
  return `${base}/face/${size}/${encodeURIComponent(uuid)}.png`;
}
