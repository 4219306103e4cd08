export function prefers_reduced_motion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function can_hover(): boolean {
  return typeof matchMedia !== "function" || matchMedia("(hover: hover)").matches;
}
