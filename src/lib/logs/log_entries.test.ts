import { describe, expect, it } from "vitest";
import { build_log_entries, entries_copy_text, entry_copy_text, entry_time_text, game_line_level, type LogEntry } from "./log_entries";
import type { LogLine } from "../bridge/records/logs";

const game = (text: string, at = 1): LogLine => ({ source: "jeu", text, at });
const launcher = (text: string, at = 1): LogLine => ({ source: "launcher", text, at });

function event_lines(opts: { level?: string; logger?: string; message?: string; trace?: string; at?: number } = {}) {
  const { level = "INFO", logger = "net.minecraft.client.Minecraft", message = "Setting user: Alex", at = 10 } = opts;
  const lines = [
    `<log4j:Event logger="${logger}" timestamp="1700000000000" level="${level}" thread="Render thread">`,
    `  <log4j:Message><![CDATA[${message}]]></log4j:Message>`,
  ];
  if (opts.trace !== undefined) lines.push(`  <log4j:Throwable><![CDATA[${opts.trace}]]></log4j:Throwable>`);
  lines.push("</log4j:Event>");
  return lines.flatMap((text, index) => text.split("\n").map((part) => game(part, at + index)));
}

describe("game_line_level", () => {
  it.each([
    ["[12:00:01] [Render thread/ERROR]: boom", "ERROR"],
    ["FATAL crash", "ERROR"],
    ["a WARN and an ERROR", "ERROR"],
    ["[Worker/WARN]: slow", "WARN"],
    ["ERRORS happen", ""],
    ["MY_ERROR code", ""],
    ["ERROR2", ""],
    ["éWARN", ""],
    ["error in lower case", ""],
    ["Warn", ""],
    ["all fine", ""],
  ])("%s → %s", (text, level) => {
    expect(game_line_level(text)).toBe(level);
  });
});

describe("build_log_entries", () => {
  it("gives a launcher line no level, whatever it says", () => {
    const [entry] = build_log_entries([launcher("Erreur : ERROR FATAL", 5)]);
    expect(entry).toEqual({ at: 5, source: "launcher", level: "", origin: "", message: "Erreur : ERROR FATAL", trace: "" });
  });

  it("gives a plain game line its level from its words", () => {
    const [entry] = build_log_entries([game("Exception: FATAL", 7)]);
    expect(entry).toEqual({ at: 7, source: "jeu", level: "ERROR", origin: "", message: "Exception: FATAL", trace: "" });
  });

  it("merges an XML event into one entry with its level, logger's last segment and message", () => {
    const entries = build_log_entries(event_lines({ level: "WARN", logger: "net.fabricmc.loader.Loader", at: 100 }));
    expect(entries).toEqual([{ at: 100, source: "jeu", level: "WARN", origin: "Loader", message: "Setting user: Alex", trace: "" }]);
  });

  it("keeps a multi-line message and a stack trace, trimmed at both ends", () => {
    const trace = "\njava.lang.IllegalStateException: nope\n\tat a.b.C.run(C.java:1)\n\tat a.b.D.go(D.java:2)\n";
    const [entry] = build_log_entries(event_lines({ level: "ERROR", message: "  first\nsecond  ", trace }));
    expect(entry.message).toBe("first\nsecond");
    expect(entry.trace).toBe("java.lang.IllegalStateException: nope\n\tat a.b.C.run(C.java:1)\n\tat a.b.D.go(D.java:2)");
  });

  it("makes one entry of a five-line event", () => {
    const lines = event_lines({ trace: "x\ny" });
    expect(lines).toHaveLength(5);
    expect(build_log_entries(lines)).toHaveLength(1);
  });

  it.each([
    ["a logger without a dot", `<log4j:Event logger="Root" level="INFO">`, { origin: "Root", level: "INFO" }],
    ["no logger nor level", `<log4j:Event thread="main">`, { origin: "", level: "" }],
  ])("reads attributes of %s", (_, opener, expected) => {
    const [entry] = build_log_entries([game(opener), game("</log4j:Event>")]);
    expect(entry).toMatchObject({ ...expected, message: "", trace: "" });
  });

  it("ends a CDATA content at its first closer and needs the element to close right after", () => {
    const lines = [
      game(`<log4j:Event logger="a.B" level="INFO">`),
      game(`<log4j:Message><![CDATA[one]]>junk</log4j:Message>`),
      game(`<log4j:Message><![CDATA[two]]></log4j:Message>`),
      game("</log4j:Event>"),
    ];
    expect(build_log_entries(lines)[0].message).toBe("two");
  });

  it("shows a launcher line inside an event before the event's entry", () => {
    const [opener, ...rest] = event_lines({ at: 1 });
    const entries = build_log_entries([opener, launcher("Lancement…", 2), ...rest]);
    expect(entries.map((entry) => [entry.source, entry.message])).toEqual([
      ["launcher", "Lancement…"],
      ["jeu", "Setting user: Alex"],
    ]);
  });

  it("shows an event cut off at the end as its separate lines", () => {
    const lines = event_lines().slice(0, -1);
    const entries = build_log_entries([...lines]);
    expect(entries.map((entry) => entry.message)).toEqual(lines.map((line) => line.text));
  });

  it("tests the markers on the trimmed text and drops a stray closer", () => {
    const entries = build_log_entries([
      game("   </log4j:Event>  "),
      game(`  <log4j:Event logger="x.Y" level="INFO">`),
      game("  <log4j:Message><![CDATA[hi]]></log4j:Message>"),
      game("  </log4j:Event>\t"),
      game("after"),
    ]);
    expect(entries.map((entry) => entry.message)).toEqual(["hi", "after"]);
  });
});

describe("copy text", () => {
  const at = new Date(2026, 2, 5, 14, 5, 9).getTime();
  const base: LogEntry = { at, source: "jeu", level: "", origin: "", message: "bonjour", trace: "" };

  it("writes the time on a 24-hour clock for fr-CA", () => {
    expect(entry_time_text(at)).toMatch(/^14\D+05\D+09/);
    expect(entry_time_text(new Date(2026, 2, 5, 0, 1, 2).getTime())).toMatch(/^00\D+01\D+02/);
  });

  const time = entry_time_text(at);
  it.each([
    ["a bare message", {}, `[${time}] bonjour`],
    ["a level", { level: "WARN" }, `[${time}] WARN bonjour`],
    ["an origin", { origin: "Minecraft" }, `[${time}] Minecraft: bonjour`],
    ["level, origin and trace", { level: "ERROR", origin: "Loader", trace: "a\n\tb" }, `[${time}] ERROR Loader: bonjour\na\n\tb`],
  ])("%s", (_, fields, expected) => {
    expect(entry_copy_text({ ...base, ...fields })).toBe(expected);
  });

  it("joins the entries of a list with line feeds", () => {
    expect(entries_copy_text([base, { ...base, message: "suite" }])).toBe(`[${time}] bonjour\n[${time}] suite`);
  });
});
