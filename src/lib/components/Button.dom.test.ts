import { render, screen } from "@testing-library/svelte";
import { createRawSnippet } from "svelte";
import { expect, it } from "vitest";
import Button from "./Button.svelte";

const text = createRawSnippet(() => ({ render: () => `<span>Jouer</span>` }));

it.each([
  [{}, "btn"],
  [{ variant: "primary", size: "lg" }, "btn btn-primary btn-lg"],
  [{ variant: "danger", size: "sm", class: "w-full" }, "btn btn-danger btn-sm w-full"],
] as const)("gives the classes of %o", (props, classes) => {
  render(Button, { ...props, children: text });
  const button = screen.getByRole("button", { name: "Jouer" });
  expect(button.className).toBe(classes);
  expect(button).toHaveAttribute("type", "button");
});

it("is busy and disabled while loading, with a spinner before its content", () => {
  render(Button, { loading: true, children: text });
  const button = screen.getByRole("button", { name: "Jouer" });
  expect(button).toBeDisabled();
  expect(button).toHaveAttribute("aria-busy", "true");
  expect(button.firstElementChild).toHaveAttribute("role", "status");
});

it("is a link with the same classes when given an address", () => {
  render(Button, { href: "https://quorvel.com", variant: "outline", children: text });
  const link = screen.getByRole("link", { name: "Jouer" });
  expect(link).toHaveAttribute("href", "https://quorvel.com");
  expect(link.className).toBe("btn btn-outline");
});

it("passes further attributes on, such as a submit type", () => {
  render(Button, { type: "submit", title: "Valider", children: text });
  expect(screen.getByRole("button", { name: "Jouer" })).toHaveAttribute("type", "submit");
});
