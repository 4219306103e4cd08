import "./fonts.css";
import "./app.css";
import { mount } from "svelte";
import App from "./App.svelte";
import { install_bridge } from "./lib/bridge/bridge";

install_bridge();

// The first screen's fonts, preloaded by index.html, are waited for: its first paint is in them
// rather than in a fallback font swapped a moment later.
void Promise.all(
  ["400 1em 'Titillium Web'", "700 1em 'Titillium Web'", "1em 'Bebas Neue'"].map((font) => document.fonts.load(font).catch(() => [])),
).then(() => mount(App, { target: document.getElementById("app")! }));
