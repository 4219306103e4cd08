/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import tailwindcss from "@tailwindcss/vite";
import { svelteTesting } from "@testing-library/svelte/vite";

// Same name and default as the native build setting, so one value can serve both sides.
const skin_render_url = process.env.QUORVEL_SKIN_RENDER_URL || "https://mc-heads.net";
// The community's web panel, opened in the browser from the sidebar.
const panel_url = process.env.QUORVEL_PANEL_URL || "https://quorvel.com/panel";

export default defineConfig({
  plugins: [tailwindcss(), svelte(), svelteTesting()],
  define: {
    __SKIN_RENDER_URL__: JSON.stringify(skin_render_url),
    __PANEL_URL__: JSON.stringify(panel_url),
  },
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The native build compiles every file of dist/ into its asset table: keep pictures and
    // fonts as files of their own rather than data addresses inside the stylesheet or script.
    assetsInlineLimit: 0,
  },
  test: {
    // A test file that renders components or reads the document is named *.dom.test.ts and runs
    // in jsdom; the others run in plain Node, without building a document for each file.
    projects: [
      {
        extends: true,
        test: {
          name: "dom",
          environment: "jsdom",
          setupFiles: ["./src/test_setup.ts"],
          include: ["src/**/*.dom.test.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "node",
          environment: "node",
          include: ["src/**/*.test.ts"],
          exclude: ["src/**/*.dom.test.ts"],
        },
      },
    ],
    // Every core: the default leaves one idle, half of a two-core machine.
    maxWorkers: availableParallelism(),
    // A loaded two-core machine renders the long lists several times slower than a quiet one.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
