// @ts-check
// The import-cycle rule over small trees of files written to a temporary folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { Linter } from "eslint";
import svelte_parser from "svelte-eslint-parser";
import ts from "typescript-eslint";
import { import_cycle } from "./import-cycle.js";

/**
 * Writes the files, lints the first one and answers the rule's messages.
 * @param {Record<string, string>} files
 */
function cycles_reported(files) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "import-cycle-"));
  try {
    for (const [name, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
      fs.writeFileSync(path.join(folder, name), text);
    }
    const [linted, text] = Object.entries(files)[0];
    const linter = new Linter({ cwd: folder });
    const config = [
      {
        files: ["**/*.ts", "**/*.js"],
        languageOptions: { parser: ts.parser },
      },
      {
        files: ["**/*.svelte"],
        languageOptions: { parser: svelte_parser, parserOptions: { parser: ts.parser } },
      },
      {
        files: ["**/*.ts", "**/*.js", "**/*.svelte"],
        plugins: { local: { rules: { "import-cycle": import_cycle } } },
        rules: { "local/import-cycle": "error" },
      },
    ];
    return linter.verify(text, config, path.join(folder, linted)).map((message) => message.message);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const cases = [
  {
    name: "a cycle of type-only imports",
    files: {
      "bridge.ts": 'import type { Commands } from "./commands";\nexport type Call = keyof Commands;\n',
      "commands.ts": 'import type { Article } from "./article/article";\nexport interface Commands { get: Article }\n',
      "article/article.ts": 'import { type Call } from "../bridge";\nexport interface Article { call: Call }\n',
    },
    expected: ["Import cycle: bridge.ts → commands.ts → article/article.ts → bridge.ts."],
  },
  {
    name: "a cycle through a component's script and a rune module",
    files: {
      "root.ts": 'import Panel from "./Panel.svelte";\nexport const panel = Panel;\n',
      "Panel.svelte": '<script lang="ts">\n  import { store } from "./store.svelte";\n</script>\n<p>{store.count}</p>\n',
      "store.svelte.ts": 'import { panel } from "./root";\nexport const store = { count: 0, panel };\n',
    },
    expected: ["Import cycle: root.ts → Panel.svelte → store.svelte.ts → root.ts."],
  },
  {
    name: "a re-export and a lazy import close cycles too",
    files: {
      "index.ts": 'export { page } from "./pages";\nexport const load = () => import("./lazy");\n',
      "pages/index.ts": 'import "../index";\nexport const page = 1;\n',
      "lazy.ts": 'export * from "./index";\n',
    },
    expected: ["Import cycle: index.ts → pages/index.ts → index.ts.", "Import cycle: index.ts → lazy.ts → index.ts."],
  },
  {
    name: "two paths to one module are no cycle",
    files: {
      "app.ts":
        'import { a } from "./a";\nimport { b } from "./b";\nimport "./app.css";\nimport { mount } from "svelte";\nexport const all = [a, b, mount];\n',
      "a.ts": 'import { shared } from "./shared";\nexport const a = shared;\n',
      "b.ts": 'import type { Shared } from "./shared";\nexport const b: Shared = 2;\n',
      "shared.ts": "export const shared = 1;\nexport type Shared = number;\n",
      "app.css": "p { margin: 0; }\n",
    },
    expected: [],
  },
];

for (const { name, files, expected } of cases) {
  test(name, () => {
    assert.deepEqual(cycles_reported(files), expected);
  });
}
