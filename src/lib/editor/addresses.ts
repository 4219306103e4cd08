// The addresses an article may carry. Links and buttons lead to web pages only; pictures are web
// pictures or the community's own uploads. Anything else ("javascript:", "data:", a bare path)
// never reaches a saved article.

const WEB_ADDRESS = /^https?:\/\/\S+$/i;
// A picture uploaded to the community, before the launcher makes its address absolute.
const COMMUNITY_PICTURE = /^\/content\/images\/[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function is_safe_link(address: string): boolean {
  return WEB_ADDRESS.test(address);
}

export function is_safe_picture(address: string): boolean {
  return WEB_ADDRESS.test(address) || (COMMUNITY_PICTURE.test(address) && !address.includes(".."));
}

// What a staff member types for a link or a button: trimmed, "https://" added when the text has
// no scheme. Null when empty or not a web address.
export function normalize_web_address(typed: string): string | null {
  const trimmed = typed.trim();
  if (trimmed === "") return null;
  const address = SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  return is_safe_link(address) ? address : null;
}
