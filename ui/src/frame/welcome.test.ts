import { describe, expect, it, vi } from "vitest";
import { handleSuggestionClick } from "../composer/suggestion";
import { chatTitleText } from "./ChatTitleLine";
import { showWelcomeScreen, suggestionRows } from "./welcome";

describe("the welcome screen", () => {
  it.each([
    [0, false, false, true],
    [1, false, false, false],
    [0, true, false, false],
    [0, false, true, false],
  ])("with %i messages, running=%s, loading=%s shows: %s", (messageCount, isLoading, isSessionLoading, shown) => {
    expect(showWelcomeScreen({ messageCount, isLoading, isSessionLoading })).toBe(shown);
  });

  it("splits the six suggestions of the language into two rows of three", () => {
    const [first, second] = suggestionRows("en");
    expect(first).toHaveLength(3);
    expect(second).toHaveLength(3);
    expect(first[0]).toBe("What prior art exists for solid-state battery electrolytes?");
    expect(second[2]).toBe("Use TRIZ to analyze this problem and propose possible solutions");
    expect(suggestionRows("zh")[0][0]).not.toBe(first[0]);
  });
});

describe("a suggestion chip", () => {
  it("fills the field first and submits the form on the next tick", () => {
    const order: string[] = [];
    let tick: () => void = () => {};
    const form = { requestSubmit: () => order.push("submit") } as unknown as HTMLFormElement;
    handleSuggestionClick("Hi", { setInput: (text) => order.push(`input ${text}`), form: () => form, nextTick: (run) => (tick = run) });
    expect(order).toEqual(["input Hi"]);
    tick();
    expect(order).toEqual(["input Hi", "submit"]);
  });

  it.each([
    ["no composer", () => null],
    ["a refusing form", () => ({ requestSubmit: () => { throw new Error("refused"); } }) as unknown as HTMLFormElement],
  ])("logs the failure with %s", (_, form) => {
    const log = vi.fn();
    handleSuggestionClick("Hi", { setInput: () => {}, form, nextTick: (run) => run(), log });
    expect(log).toHaveBeenCalledWith("Failed to submit suggestion:", expect.any(Error));
  });
});

describe("the chat title line", () => {
  it.each([
    ["", "en", "New Task"],
    ["  New Chat ", "en", "New Task"],
    ["New session", "ja", "新しいタスク"],
    ["Battery study", "zh", "Battery study"],
  ] as const)("%j in %s reads %j", (title, lang, shown) => {
    expect(chatTitleText(title, lang)).toBe(shown);
  });
});
