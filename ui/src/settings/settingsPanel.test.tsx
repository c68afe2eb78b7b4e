// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { click, render } from "../chat/components/testRender";
import { createFakeCore, installFakeCore, removeFakeCore, until } from "../frame/fakeCore";
import { OstrelThemeProvider } from "../frame/providers";
import { initialPreferences } from "./preferences";
import { SettingsPanel } from "./SettingsPanel";

describe("the settings panel's nickname", () => {
  let core: ReturnType<typeof createFakeCore>;
  let answers: { resolve: () => void; reject: (error: Error) => void }[];
  beforeEach(() => {
    answers = [];
    core = installFakeCore({
      set_user_name: () => new Promise<void>((resolve, reject) => answers.push({ resolve, reject })),
    });
  });
  afterEach(() => removeFakeCore(core));

  it("sends a name once when Enter and leaving the field both save it, and again only after a failure", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const saved: string[] = [];
    const panel = (nickname: string) => (
      <OstrelThemeProvider>
        <SettingsPanel preferences={{ ...initialPreferences("us"), loaded: true, nickname }} authEnv="us" version="1.0.0" collapsed={false}
          onLanguageChange={() => {}} onNicknameSaved={(name) => saved.push(name)} onEndpointSaved={() => {}}
          endpointDialogOpen={false} setEndpointDialogOpen={() => {}} />
      </OstrelThemeProvider>
    );
    const view = render(panel("Ada"));
    click(view.container.querySelector(".settings-entry"));
    await until(() => !!view.container.querySelector(".settings-nickname"), "the popover");
    const field = view.container.querySelector<HTMLInputElement>(".settings-nickname")!;
    const key = (name: string) => act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));
    const leave = () => act(() => void field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, " Bo ");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });

    key("Enter");
    leave();
    key("Enter");
    await until(() => answers.length > 0, "the save");
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(core.callsOf("set_user_name").map((c) => c.args)).toEqual([{ name: "Bo" }]);

    await act(async () => answers[0].reject(new Error("disk full")));
    await until(() => view.container.textContent!.includes("Failed to save nickname. Please retry."), "the error");
    leave();
    await until(() => answers.length === 2, "the retry");
    await act(async () => answers[1].resolve());
    await until(() => saved.length === 1, "the saved name");
    view.rerender(panel("Bo"));
    leave();
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect([saved, core.callsOf("set_user_name").length]).toEqual([["Bo"], 2]);
    errors.mockRestore();
    view.unmount();
  });
});
