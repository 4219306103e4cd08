// @ts-check
// Fails an import that closes a cycle of the project's own modules. Type-only imports count as
// much as the others: a cycle of types is where a cycle of values starts, and it keeps the modules
// from being read in layers. Relative imports are followed through TypeScript, JavaScript and
// Svelte files (a component's imports are those of its script blocks); packages are not.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const MODULE_FILE = /\.(ts|js|mjs|svelte)$/;
const EXTENSIONS = [".ts", ".js", ".mjs", ".svelte"];
const SCRIPT_BLOCK = /<script\b[^>]*>([\s\S]*?)<\/script>/g;

/** @param {string} file */
function is_file(file) {
  try {
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The module a relative import names, as the bundler finds it: the exact file, then the name with
// an extension (so "./store.svelte" is "store.svelte.ts"), then the folder's index. Null for a
// package, a stylesheet, a picture or a name that leads nowhere.
/** @param {string} from @param {string} specifier @returns {string | null} */
export function resolve_import(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), specifier.replace(/[?#].*$/, ""));
  const candidates = [
    base,
    ...EXTENSIONS.map((extension) => base + extension),
    ...EXTENSIONS.map((extension) => path.join(base, `index${extension}`)),
  ];
  return candidates.find((candidate) => MODULE_FILE.test(candidate) && is_file(candidate)) ?? null;
}

/** @type {Map<string, { modified: number; imports: string[] }>} */
const imports_cache = new Map();

// The modules a file imports, read from the disk (and read again once the file has changed).
/** @param {string} file @returns {string[]} */
function imports_of(file) {
  const modified = fs.statSync(file).mtimeMs;
  const cached = imports_cache.get(file);
  if (cached?.modified === modified) return cached.imports;
  const text = fs.readFileSync(file, "utf8");
  const code = file.endsWith(".svelte") ? [...text.matchAll(SCRIPT_BLOCK)].map((block) => block[1]).join("\n") : text;
  const imports = ts
    .preProcessFile(code, true, true)
    .importedFiles.map((imported) => resolve_import(file, imported.fileName))
    .filter((imported) => imported !== null);
  imports_cache.set(file, { modified, imports });
  return imports;
}

// The shortest chain of imports from `start` to `goal`, both included; null when there is none.
/** @param {string} start @param {string} goal @returns {string[] | null} */
function import_chain(start, goal) {
  /** @type {Map<string, string | null>} */
  const reached_from = new Map([[start, null]]);
  const queue = [start];
  for (let next = queue.shift(); next !== undefined; next = queue.shift()) {
    if (next === goal) {
      const chain = [];
      for (let file = /** @type {string | null} */ (next); file !== null; file = reached_from.get(file) ?? null) {
        chain.unshift(file);
      }
      return chain;
    }
    for (const imported of imports_of(next)) {
      if (reached_from.has(imported)) continue;
      reached_from.set(imported, next);
      queue.push(imported);
    }
  }
  return null;
}

/** @type {import("eslint").Rule.RuleModule} */
export const import_cycle = {
  meta: {
    type: "problem",
    docs: { description: "Forbid an import that leads back to the importing module, type-only imports included" },
    schema: [],
    messages: { cycle: "Import cycle: {{chain}}." },
  },
  create(context) {
    const file = context.physicalFilename;
    if (!path.isAbsolute(file)) return {};
    /** @param {import("estree").Node & { source?: import("estree").Node | null }} node */
    const check = (node) => {
      const source = node.source;
      if (source?.type !== "Literal" || typeof source.value !== "string") return;
      const imported = resolve_import(file, source.value);
      if (imported === null || imported === file) return;
      const chain = import_chain(imported, file);
      if (chain === null) return;
      const shown = [file, ...chain].map((step) => path.relative(context.cwd, step)).join(" → ");
      context.report({ node: source, messageId: "cycle", data: { chain: shown } });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};
