// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { click, render } from "../chat/components/testRender";
import { createFakeCore, installFakeCore, removeFakeCore, until } from "./fakeCore";
import { followMaximizedState, type ResizingWindow } from "./maximizedState";
import { ChatTitleBarProvider, SidebarCollapseProvider } from "./providers";
import { TitleBar } from "./TitleBar";

describe("the title bar's maximise button", () => {
  let maximized: boolean;
  let core: ReturnType<typeof createFakeCore>;
  beforeEach(() => {
    maximized = false;
    // Like the desktop window: the toggle answers first, the window changes later.
    core = installFakeCore({
      "plugin:window|is_maximized": () => maximized,
      "plugin:window|toggle_maximize": () => null,
    });
  });
  afterEach(() => removeFakeCore(core));

  it("follows the window's state when it changes after the toggle has answered", async () => {
    const view = render(
      <SidebarCollapseProvider>
        <ChatTitleBarProvider>
          <TitleBar />
        </ChatTitleBarProvider>
      </SidebarCollapseProvider>,
    );
    const button = () => view.container.querySelector<HTMLButtonElement>('.title-bar-buttons [aria-label="Maximize"], .title-bar-buttons [aria-label="Restore"]')!;
    await until(() => core.callsOf("plugin:window|is_maximized").length === 1, "the first read");
    expect(button().getAttribute("aria-label")).toBe("Maximize");

    click(button());
    await until(() => core.callsOf("plugin:window|is_maximized").length === 2, "the read after the toggle");
    expect(button().getAttribute("aria-label")).toBe("Maximize");

    maximized = true;
    act(() => {
      for (let i = 0; i < 3; i++) window.dispatchEvent(new Event("resize"));
    });
    await until(() => button().getAttribute("aria-label") === "Restore", "Restore after the window grew");
    expect(core.callsOf("plugin:window|is_maximized")).toHaveLength(3);
    expect(core.callsOf("plugin:window|toggle_maximize")).toHaveLength(1);
    view.unmount();
  });
});

describe("maximised state", () => {
  function fakeWindow() {
    const listeners = new Set<() => void>();
    const frames = new Map<number, () => void>();
    let next = 1;
    const win: ResizingWindow = {
      addEventListener: (_, run) => void listeners.add(run),
      removeEventListener: (_, run) => void listeners.delete(run),
      requestAnimationFrame: (run) => (frames.set(next, run), next++),
      cancelAnimationFrame: (handle) => void frames.delete(handle),
    };
    return {
      win,
      resize: () => listeners.forEach((run) => run()),
      nextFrame: () => [...frames.keys()].forEach((handle) => (frames.get(handle)!(), frames.delete(handle))),
      listening: () => listeners.size,
    };
  }

  it("reads once per frame of resizes, shows only the latest answer and stops cleanly", async () => {
    const page = fakeWindow();
    const answers: ((value: boolean) => void)[] = [];
    const shown: boolean[] = [];
    const state = followMaximizedState(page.win, () => new Promise((resolve) => answers.push(resolve)), (value) => shown.push(value));
    state.refresh();
    answers[1](true);
    answers[0](false);
    await Promise.resolve();
    expect(shown).toEqual([true]);

    page.resize();
    page.resize();
    page.nextFrame();
    expect(answers).toHaveLength(3);
    page.resize();
    state.stop();
    page.nextFrame();
    expect([answers.length, page.listening()]).toEqual([3, 0]);
  });
});
