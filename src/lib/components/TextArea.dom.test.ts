import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import TextArea from "./TextArea.svelte";

describe("TextArea counter", () => {
  it.each([
    [89, "text-qv-muted"],
    [90, "text-qv-warn"],
    [100, "text-qv-warn"],
  ])("at %i of 100 characters reads in %s", (length, colour) => {
    render(TextArea, { value: "x".repeat(length), maxlength: 100, counter: true, label: "Description" });
    const counter = screen.getByText(`${length} / 100`);
    expect(counter).toHaveClass(colour);
    expect(counter).toHaveAttribute("aria-live", "polite");
  });

  it("follows typing", async () => {
    render(TextArea, { value: "", maxlength: 10, counter: true });
    await userEvent.setup().type(screen.getByRole("textbox"), "abc");
    expect(screen.getByText("3 / 10")).toBeInTheDocument();
  });

  it.each([
    ["counter off", { counter: false, maxlength: 100 }],
    ["no maxlength", { counter: true }],
  ])("is absent with %s", (_, props) => {
    render(TextArea, { value: "abc", ...props });
    expect(screen.queryByText(/\/ /)).toBeNull();
  });

  it("ties its label to the area", () => {
    render(TextArea, { value: "", label: "Message" });
    expect(screen.getByRole("textbox", { name: "Message" })).toBeInTheDocument();
  });

  it("cannot be resized by hand when it sizes itself", () => {
    render(TextArea, { value: "", autosize: true });
    expect(screen.getByRole("textbox")).toHaveClass("resize-none");
  });
});
