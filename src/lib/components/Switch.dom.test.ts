import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { describe, expect, it, vi } from "vitest";
import Switch from "./Switch.svelte";

const caption = createRawSnippet(() => ({ render: () => `<span>Garder le lanceur ouvert</span>` }));

function setup(props: { checked?: boolean; disabled?: boolean } = {}) {
  const onchange = vi.fn();
  render(Switch, { label: "Garder ouvert", onchange, children: caption, ...props });
  return {
    onchange,
    user: userEvent.setup(),
    control: screen.getByRole("switch", { name: "Garder ouvert" }),
    caption: screen.getByText("Garder le lanceur ouvert").parentElement!,
  };
}

describe("Switch", () => {
  it.each([
    ["a click on the switch", async ({ user, control }: ReturnType<typeof setup>) => user.click(control)],
    ["Space on the switch", async ({ user, control }: ReturnType<typeof setup>) => (control.focus(), user.keyboard(" "))],
    ["Enter on the switch", async ({ user, control }: ReturnType<typeof setup>) => (control.focus(), user.keyboard("{Enter}"))],
    ["a click on the caption", async ({ user, caption }: ReturnType<typeof setup>) => user.click(caption)],
    ["Space on the caption", async ({ user, caption }: ReturnType<typeof setup>) => (caption.focus(), user.keyboard(" "))],
    ["Enter on the caption", async ({ user, caption }: ReturnType<typeof setup>) => (caption.focus(), user.keyboard("{Enter}"))],
  ])("flips once on %s", async (_, act) => {
    const view = setup();
    await act(view);
    expect(view.onchange).toHaveBeenCalledExactlyOnceWith(true);
    expect(view.control).toHaveAttribute("aria-checked", "true");
  });

  it("flips back to off", async () => {
    const view = setup({ checked: true });
    await view.user.click(view.control);
    expect(view.onchange).toHaveBeenCalledExactlyOnceWith(false);
    expect(view.control).toHaveAttribute("aria-checked", "false");
  });

  it("does not react when disabled", async () => {
    const view = setup({ disabled: true });
    await view.user.click(view.control);
    await view.user.click(view.caption);
    expect(view.onchange).not.toHaveBeenCalled();
    expect(view.control).toHaveAttribute("aria-checked", "false");
  });
});
