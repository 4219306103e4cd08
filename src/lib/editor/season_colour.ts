// The season colour as typed: "#" and six lower-case hexadecimal digits once normalised.
export function normalize_colour(typed: string): string {
  return `#${typed.trim().replace(/^#/, "").toLowerCase()}`;
}

export function is_valid_colour(colour: string): boolean {
  return /^#[0-9a-f]{6}$/.test(colour);
}
