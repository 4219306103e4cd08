import "@fontsource/titillium-web/400.css";
import "@fontsource/titillium-web/600.css";
import "@fontsource/titillium-web/700.css";
import "@fontsource/bebas-neue/400.css";
import "./app.css";
import { mount } from "svelte";
import App from "./App.svelte";
import { install_bridge } from "./lib/bridge/bridge";

install_bridge();

const app = mount(App, { target: document.getElementById("app")! });

export default app;
