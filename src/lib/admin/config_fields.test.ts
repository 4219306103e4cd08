import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { config_format, groupConfigsByMod, parseConfigFields, readConfigValue, secretLikeFields, writeConfigField } from "./config_fields";

const brief = (path: string, text: string) =>
  parseConfigFields(path, text).map(({ line, section, key, kind, value, help, quote }) => ({
    line,
    section,
    key,
    kind,
    value,
    help,
    quote,
  }));

describe("config_format", () => {
  it.each([
    ["a/b.json", "json"],
    ["x.JSON5", "json"],
    ["m.toml", "toml"],
    ["m.yml", "yaml"],
    ["dir/m.YAML", "yaml"],
    ["m.properties", "keyvalue"],
    ["options", "keyvalue"],
  ])("%s is %s", (path, format) => expect(config_format(path)).toBe(format));
});

describe("read_config_value", () => {
  it.each([
    ['"a\\"b\\\\c\\n"', "string", 'a"b\\c\\n', '"'],
    ["'x'", "string", "x", "'"],
    ['"', "string", '"', ""],
    ["true", "boolean", "true", ""],
    ["false", "boolean", "false", ""],
    ["-1_000.5e+3", "number", "-1_000.5e+3", ""],
    ["1.", "string", "1.", ""],
    ["hello world", "string", "hello world", ""],
    ["", "string", "", ""],
  ])("%s", (text, kind, value, quote) => expect(readConfigValue(text)).toEqual({ kind, value, quote }));
});

describe("parse_config_fields", () => {
  it("JSON: nested keys, closing lines, no help from comments, quoted and bare keys", () => {
    const text = [
      "{",
      "  // ignored",
      '  "render": {',
      '    "distance": 12,',
      '    "items": [',
      "      1",
      "    ],",
      "    fancy: true, // trailing",
      "  },",
      "  'skip': 1,",
      '  "name": "a \\"b\\""',
      "}",
    ].join("\n");
    expect(brief("c.json5", text)).toEqual([
      { line: 3, section: "render", key: "distance", kind: "number", value: "12", help: [], quote: "" },
      // the "]" line popped "render" like a "}" would
      { line: 7, section: "", key: "fancy", kind: "boolean", value: "true", help: [], quote: "" },
      { line: 10, section: "", key: "name", kind: "string", value: 'a "b"', help: [], quote: '"' },
    ]);
  });

  it("TOML: tables, quoted and dotted keys, help cleared by a table or another line", () => {
    const text = [
      "# top help",
      "# second",
      'title = "x" # note',
      "# lost by the table",
      "[client.ui]",
      "# scale help",
      '"quoted key" = 1.5',
      "a.b-c = false",
      "# lost by a blank line",
      "",
      "list = [1, 2]",
      "plain = 'lit'",
    ].join("\r\n");
    expect(brief("m.toml", text)).toEqual([
      { line: 2, section: "", key: "title", kind: "string", value: "x", help: ["top help", "second"], quote: '"' },
      { line: 6, section: "client.ui", key: "quoted key", kind: "number", value: "1.5", help: ["scale help"], quote: "" },
      { line: 7, section: "client.ui", key: "a.b-c", kind: "boolean", value: "false", help: [], quote: "" },
      { line: 11, section: "client.ui", key: "plain", kind: "string", value: "lit", help: [], quote: "'" },
    ]);
  });

  it("YAML: parents by indentation, help kept across a parent, bare words are no field", () => {
    const text = [
      "# about audio",
      "audio:",
      "  volume: 0.8",
      "  video:",
      "    vsync: true",
      "  name: 'it''s'",
      "mode: fast",
      'top: "t" # c',
    ].join("\n");
    expect(brief("c.yml", text)).toEqual([
      { line: 2, section: "audio", key: "volume", kind: "number", value: "0.8", help: ["about audio"], quote: "" },
      { line: 4, section: "audio.video", key: "vsync", kind: "boolean", value: "true", help: [], quote: "" },
      { line: 5, section: "audio", key: "name", kind: "string", value: "it's", help: [], quote: "'" },
      { line: 7, section: "", key: "top", kind: "string", value: "t", help: [], quote: '"' },
    ]);
  });

  it("key=value: sections, both separators, empty values, every comment marker", () => {
    const text = ["! bang", "; semi", "a = 1", "[Sec]", "// slash", "b: hello there  ", "c=", "[bad", "=x"].join("\n");
    expect(brief("options.txt", text)).toEqual([
      { line: 2, section: "", key: "a", kind: "number", value: "1", help: ["bang", "semi"], quote: "" },
      { line: 5, section: "Sec", key: "b", kind: "string", value: "hello there", help: ["slash"], quote: "" },
      { line: 6, section: "Sec", key: "c", kind: "string", value: "", help: [], quote: "" },
    ]);
  });
});

describe("write_config_field", () => {
  const rewrite = (path: string, text: string, key: string, value: string) => {
    const field = parseConfigFields(path, text).find((f) => f.key === key);
    if (!field) throw new Error(`no field ${key}`);
    return writeConfigField(text, field, value);
  };

  it.each([
    ["c.json", '{\r\n  "on": true, // keep\r\n  "n": 1\r\n}', "on", "false", '{\r\n  "on": false, // keep\r\n  "n": 1\r\n}'],
    ["c.json", '{\n  "s": "a",\n}', "s", 'say "hi" \\o/', '{\n  "s": "say \\"hi\\" \\\\o/",\n}'],
    ["c.json", '{\n  "s": "l1\\nl2\\u0041"\n}', "s", "l1\\nl2\\u0041!", '{\n  "s": "l1\\nl2\\u0041!"\n}'],
    ["c.json", '{\n  "s": "a\\\\nb"\n}', "s", "x\\nb", '{\n  "s": "x\\\\nb"\n}'],
    ["m.toml", "# h\nk = 'v' # c\nz = 2", "k", "w", "# h\nk = 'w' # c\nz = 2"],
    ["m.properties", "a=1\nb = x  ", "b", "y", "a=1\nb = y  "],
  ])("%s: %s -> %s", (path, text, key, value, expected) => {
    expect(rewrite(path, text, key, value)).toBe(expected);
    const edited = parseConfigFields(path, expected).find((f) => f.key === key);
    expect(edited?.value).toBe(value);
  });

  it("changes only the edited line", () => {
    const text = '# a\n[t]\nx = 1\ny = "q"\n# b\nz = true\n';
    const out = rewrite("m.toml", text, "y", "r");
    const before = text.split("\n");
    const after = out.split("\n");
    expect(after.length).toBe(before.length);
    expect(after.filter((line, i) => line !== before[i])).toEqual(['y = "r"']);
  });

  it("writes a number as typed", () => {
    expect(rewrite("c.yml", "n: 3", "n", "4.5")).toBe("n: 4.5");
  });
});

// A value with an apostrophe typed into a single-quoted text must read back as that text in the
// file's own format, checked with real readers of each format.
describe("single quote inside a single-quoted value", () => {
  const typed = 'l\'herbe "verte" \\ ici';
  const python = (program: string, input: string) => execFileSync("python3", ["-c", program], { input, encoding: "utf8" });
  const has_python_module = (name: string) => {
    try {
      python(`import ${name}`, "");
      return true;
    } catch {
      return false;
    }
  };

  it.each([
    ["c.yml", "a:\n  k: 'old'\n", "yaml"],
    ["m.toml", "[a]\nk = 'old'\n", "tomllib"],
    ["c.json5", "{\n  \"a\": {\n    k: 'old'\n  }\n}\n", "json"],
  ])("%s", (path, text, reader) => {
    const field = parseConfigFields(path, text).find((f) => f.key === "k");
    if (!field) throw new Error("no field");
    const out = writeConfigField(text, field, typed);
    expect(parseConfigFields(path, out).find((f) => f.key === "k")?.value).toBe(typed);
    if (reader === "json") {
      // the written line is plain JSON once the bare key is quoted
      expect((JSON.parse(out.replace("k:", '"k":')) as { a: { k: unknown } }).a.k).toBe(typed);
      return;
    }
    if (!has_python_module(reader)) return;
    const program =
      reader === "yaml"
        ? "import sys, yaml; print(yaml.safe_load(sys.stdin.read())['a']['k'], end='')"
        : "import sys, tomllib; print(tomllib.loads(sys.stdin.read())['a']['k'], end='')";
    expect(python(program, out)).toBe(typed);
  });

  it("a key=value file switches to double quotes", () => {
    const field = parseConfigFields("x.cfg", "k='old'")[0];
    expect(writeConfigField("x.cfg", field, "it's")).toBe('k="it\'s"');
  });
});

describe("secret_like_fields", () => {
  const keys = (text: string) => secretLikeFields(parseConfigFields("s.toml", text)).map((f) => f.key);
  it.each([
    ['apiKey = "k"', ["apiKey"]],
    ["DB_PASSWORD = \"p\"\nclient_secret = 's'", ["DB_PASSWORD", "client_secret"]],
    ['my-api-key = "x"\nCredentials = "y"\naccess_token = "z"\npasswd = "w"', ["my-api-key", "Credentials", "access_token", "passwd"]],
    ['token = "  "', []],
    ["token_enabled = true", []],
    ['name = "bob"', []],
  ])("%s", (text, expected) => expect(keys(text)).toEqual(expected));
});

describe("group_configs_by_mod", () => {
  const mods = [
    { id: "sodium", provides: [] },
    { id: "xae", provides: ["xaeros-minimap"] },
    { id: "iris", provides: ["sodiumextra"] },
  ];
  it.each([
    ["sodium-options.json", "sodium"],
    ["Sodium/extra.json", "sodium"],
    ["sodium_extra.properties", "iris"],
    ["xaerosminimap/config.txt", "xae"],
    ["xae.toml", null],
    ["sod.toml", null],
    ["unknown.json", null],
  ])("%s goes to %s", (path, id) => {
    const groups = groupConfigsByMod(mods, [{ path, content: "" }]);
    expect(groups.size).toBe(id === null ? 0 : 1);
    if (id !== null) expect(groups.get(id)?.map((f) => f.path)).toEqual([path]);
  });

  it("keeps the files' order and takes the first of equally long names", () => {
    const tied = [
      { id: "abcd1", provides: [] },
      { id: "abcd2", provides: ["abcd1"] },
    ];
    const files = [{ path: "abcd1-b.toml" }, { path: "abcd1/a.toml" }];
    expect([...groupConfigsByMod(tied, files).entries()]).toEqual([["abcd1", files]]);
  });
});
