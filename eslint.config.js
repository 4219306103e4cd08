import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import svelte from "eslint-plugin-svelte";
import globals from "globals";
import ts from "typescript-eslint";

import { import_cycle } from "./eslint-rules/import-cycle.js";
import svelteConfig from "./svelte.config.js";

export default defineConfig(
  { ignores: ["dist/", "build/", "node_modules/"] },
  js.configs.recommended,
  ts.configs.recommended,
  svelte.configs.recommended,
  {
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: [".svelte"],
      },
    },
  },
  {
    files: ["**/*.svelte", "**/*.svelte.ts"],
    languageOptions: {
      parserOptions: { parser: ts.parser, svelteConfig },
    },
  },
  {
    plugins: { local: { rules: { "import-cycle": import_cycle } } },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      // The modules stand in layers: records, bridge, features, stores, components.
      "local/import-cycle": "error",
      // The lists are replaced whole from the launcher's answers and their rows hold no state of
      // their own; a key that is not unique would throw while rendering.
      "svelte/require-each-key": "off",
      // {" "} keeps a deliberate space between inline pieces that the formatter would otherwise lose.
      "svelte/no-useless-mustaches": "off",
    },
  },
);
