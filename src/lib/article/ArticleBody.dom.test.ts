import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { fake_native } from "../testing/fake_native";
import type { Block, Inline } from "../bridge/records/portal";
import ArticleBody from "./ArticleBody.svelte";

const text = (value: string): Inline => ({ t: "text", text: value });
const paragraph = (...children: Inline[]): Block => ({ t: "paragraph", children });
const link = (href: string, label: string): Inline => ({ t: "link", href, children: [text(label)] });

describe("links and buttons taken from the article", () => {
  it.each<[string, boolean]>([
    ["https://quorvel.fr/regles", true],
    ["http://quorvel.fr/regles", true],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["/articles/saison-5", false],
    ["HTTPS://quorvel.fr", false],
    ["", false],
  ])("%s is a link: %s", async (href, is_link) => {
    const native = fake_native({ open_external: () => null });
    const { container } = render(ArticleBody, { blocks: [paragraph(text("Voir "), link(href, "le règlement"))] });
    expect(container.querySelector("p")).toHaveTextContent("Voir le règlement");
    const anchor = screen.queryByRole("link", { name: "le règlement" });
    if (!is_link) {
      expect(anchor).toBeNull();
      expect(container.querySelector("a")).toBeNull();
      return;
    }
    expect(anchor).toHaveAttribute("href", href);
    await userEvent.click(anchor!);
    expect(native.calls("open_external")).toEqual([{ url: href }]);
  });

  it.each<[string, boolean]>([
    ["https://quorvel.fr/candidatures", true],
    ["javascript:alert(1)", false],
  ])("a button to %s is a button: %s", async (url, is_button) => {
    const native = fake_native({ open_external: () => null });
    render(ArticleBody, { blocks: [{ t: "button", label: "Candidater", url }] });
    const button = screen.queryByRole("button", { name: "Candidater" });
    if (!is_button) {
      expect(button).toBeNull();
      expect(screen.getByText("Candidater")).toBeInTheDocument();
      return;
    }
    await userEvent.click(button!);
    expect(native.calls("open_external")).toEqual([{ url }]);
  });
});

describe("prose", () => {
  it("renders inline styles without adding spaces of its own", () => {
    const { container } = render(ArticleBody, {
      blocks: [
        paragraph(
          text("Un "),
          { t: "strong", children: [text("gras")] },
          text(", un "),
          { t: "em", children: [text("italique")] },
          text(" et "),
          { t: "code", text: "/tp" },
          { t: "br" },
          text("fin"),
          { t: "sparkle" },
        ),
      ],
    });
    const p = container.querySelector("p")!;
    expect(p.textContent).toBe("Un gras, un italique et /tpfin");
    expect(p.querySelector("strong")).toHaveTextContent("gras");
    expect(p.querySelector("em")).toHaveTextContent("italique");
    expect(p.querySelector("code")).toHaveTextContent("/tp");
    expect(p.querySelector("br")).not.toBeNull();
  });

  it.each<[number, string]>([
    [1, "H3"],
    [2, "H2"],
    [3, "H3"],
    [4, "H3"],
  ])("a heading of level %i is an %s", (level, tag) => {
    render(ArticleBody, { blocks: [{ t: "heading", level, children: [text("Titre")] }] });
    expect(screen.getByRole("heading", { name: "Titre" }).tagName).toBe(tag);
  });

  it("keeps an unknown block out of sight and inside its column", () => {
    const { container } = render(ArticleBody, {
      blocks: [paragraph(text("a")), { t: "sparkle" }, paragraph(text("b"))],
    });
    const columns = container.querySelectorAll(".qv-prose");
    expect(columns).toHaveLength(1);
    expect([...columns[0].children].map((child) => child.textContent)).toEqual(["a", "b"]);
  });

  it("splits the prose around an episode recap", () => {
    const { container } = render(ArticleBody, {
      blocks: [paragraph(text("avant")), { t: "episode", number: 3 } as Block, paragraph(text("après"))],
    });
    expect([...container.querySelectorAll(".qv-prose")].map((column) => column.textContent)).toEqual(["avant", "après"]);
    expect(screen.getByRole("heading", { name: "Épisode 3" })).toBeInTheDocument();
  });

  it("lays out lists, quotes, rules and pictures", () => {
    const { container } = render(ArticleBody, {
      blocks: [
        { t: "list", ordered: true, items: [[text("un")], [text("deux")]] },
        { t: "list", ordered: false, items: [[text("puce")]] },
        { t: "quote", children: [text("citation")] },
        { t: "rule" },
        { t: "image", src: "https://img/a.png", alt: "Une scène", layout: "portrait" },
        { t: "image", src: "https://img/b.png", alt: "Sans mise en page" },
      ],
    });
    expect([...container.querySelectorAll("ol li")].map((li) => li.textContent)).toEqual(["un", "deux"]);
    expect(container.querySelector("ul li")).toHaveTextContent("puce");
    expect(container.querySelector("blockquote")).toHaveTextContent("citation");
    expect(container.querySelector("hr")).not.toBeNull();
    const figures = [...container.querySelectorAll("figure")];
    expect(figures.map((figure) => figure.dataset.layout)).toEqual(["portrait", "full"]);
    expect(screen.getByAltText("Une scène")).toHaveAttribute("loading", "lazy");
  });
});

describe("winner list", () => {
  it("gives the winner alone the large card on a single column", () => {
    const { container } = render(ArticleBody, {
      blocks: [{ t: "players", players: [{ uuid: "u1", username: "Tharwen", label: "Gagnant", badge: "Saison 5" }] }],
    });
    const list = container.querySelector("ul")!;
    expect(list).toHaveClass("grid-cols-1");
    expect(list.querySelector(".text-7xl")).toHaveTextContent("Tharwen");
    expect(list).toHaveTextContent("Saison 5");
  });

  it("shows the others on compact cards, nameless ones as unknown players", () => {
    const { container } = render(ArticleBody, {
      blocks: [
        {
          t: "players",
          players: [
            { uuid: "u1", username: "Lunaria", label: "Finaliste" },
            { uuid: "u2", label: "3e" },
          ],
        },
      ],
    });
    const list = container.querySelector("ul")!;
    expect(list).not.toHaveClass("grid-cols-1");
    expect(list.querySelector(".text-7xl")).toBeNull();
    expect(list).toHaveTextContent("Joueur inconnu");
  });
});
