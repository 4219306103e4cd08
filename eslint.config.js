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
  ts.configs.recommendedTypeChecked,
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
    // The Svelte parser leaves the markup's callbacks, the components' properties and the runes'
    // values without types (any), where svelte-check sees them: the any-flow rules would flag
    // every handler.
    files: ["**/*.svelte"],
    rules: {
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      // A type exported by a component's module script reaches another component as any.
      "@typescript-eslint/no-redundant-type-constituents": "off",
    },
  },
  {
    plugins: { local: { rules: { "import-cycle": import_cycle } } },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      // The bridge rejects with the native side's message or error record, not an Error, and the
      // tests' stand-ins of the commands do as it does.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // The stand-ins of the commands and of the driver's calls are async as the functions they
      // stand for, whether or not they wait for anything.
      "@typescript-eslint/require-await": "off",
      // The modules stand in layers: records, bridge, features, stores, components.
      "local/import-cycle": "error",
      // The lists are replaced whole from the launcher's answers and their rows hold no state of
      // their own; a key that is not unique would throw while rendering.
      "svelte/require-each-key": "off",
      // {" "} keeps a deliberate space between inline pieces that the formatter would otherwise lose.
      "svelte/no-useless-mustaches": "off",
      "@typescript-eslint/naming-convention": [
        "error",
        // Exported functions are snake_case, as the native side's and the commands' names, but for
        // these few that keep the established camelCase names they are known by.
        {
          selector: ["function", "variable"],
          modifiers: ["exported"],
          filter: {
            regex:
              "^(groupConfigsByMod|hostModpackNotice|markdownInline|markdownToBlocks|normaliseError|normalizeModKey|parseConfigFields|personalModsNotice|readConfigValue|secretLikeFields|writeConfigField)$",
            match: true,
          },
          format: ["camelCase"],
        },
        { selector: "function", modifiers: ["exported"], format: ["snake_case"] },
        { selector: "variable", modifiers: ["exported"], types: ["function"], format: ["snake_case"] },
        // A class's public methods are camelCase, as the records' keys and the components'
        // properties they are often handed to; its private ones are snake_case, as functions.
        { selector: ["classMethod", "classProperty"], types: ["function"], format: ["camelCase"] },
        { selector: ["classMethod", "classProperty"], modifiers: ["#private"], types: ["function"], format: ["snake_case"] },
        { selector: "typeLike", format: ["PascalCase"] },
      ],
    },
  },
  {
    // The records the native side sends and receives import nothing, and the command and event
    // maps import only them: every module of the page may import the bridge.
    files: ["src/lib/bridge/records/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: ".", message: "A record module imports nothing." }] }],
    },
  },
  {
    files: ["src/lib/bridge/commands.ts", "src/lib/bridge/events.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [{ regex: "^(?!\\./records/)", message: "The maps import only the records (./records/)." }] },
      ],
    },
  },
  {
    // The native commands are called through each feature's module of typed functions; the rest of
    // the page calls those.
    files: ["src/**/*.ts", "src/**/*.svelte"],
    ignores: [
      "src/lib/bridge/**",
      "src/lib/admin/admin.ts",
      "src/lib/article/article.ts",
      "src/lib/auth/auth.ts",
      "src/lib/game/game.ts",
      "src/lib/import/settings_import.ts",
      "src/lib/links.ts",
      "src/lib/logs/logs.ts",
      "src/lib/personal_mods/personal_mods.ts",
      "src/lib/portal/content.ts",
      "src/lib/settings/settings.ts",
      "src/lib/updater/updater.ts",
    ],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)bridge/bridge$",
              importNames: ["invoke"],
              message: "Call the feature's module of commands (admin.ts, settings.ts, …), or add the command there.",
            },
          ],
        },
      ],
    },
  },
  {
    // The end-to-end tests run in Node and hand functions to the page, which run there.
    files: ["e2e/**"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      // node:test runs the tests it is given and reports their failures itself.
      "@typescript-eslint/no-floating-promises": [
        "error",
        { allowForKnownSafeCalls: [{ from: "package", package: "node:test", name: ["test", "describe", "it"] }] },
      ],
      // The harness's methods are snake_case, as every function of the tests.
      "@typescript-eslint/naming-convention": [
        "error",
        { selector: ["classMethod", "classProperty"], types: ["function"], format: ["snake_case"] },
      ],
    },
  },
);
