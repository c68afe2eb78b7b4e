// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buttonByText, click, render } from "../chat/components/testRender";
import { canSubmitFeedback, cutFeedback, feedbackProperties, FEEDBACK_MAX_CHARS } from "./feedback";
import { FeedbackButton } from "./FeedbackDialog";

function type(field: HTMLTextAreaElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("feedback rules", () => {
  it("cuts long text to its first 2000 characters, never halving one", () => {
    expect(cutFeedback("a".repeat(2500))).toBe("a".repeat(FEEDBACK_MAX_CHARS));
    const emoji = "😀".repeat(2001);
    expect(Array.from(cutFeedback(emoji))).toHaveLength(FEEDBACK_MAX_CHARS);
    expect(cutFeedback(emoji).endsWith("😀")).toBe(true);
    expect(cutFeedback("short")).toBe("short");
  });

  it.each([
    ["text", false, true],
    ["  \n ", false, false],
    ["", false, false],
    ["text", true, false],
  ])("submit with %j while sending=%s is enabled: %s", (text, sending, enabled) => {
    expect(canSubmitFeedback(text, sending)).toBe(enabled);
  });

  it("sends the trimmed text, the language and the session only when there is one", () => {
    expect(feedbackProperties("  slow answers \n", "ja", "s-1")).toEqual({ feedback_text: "slow answers", ui_language: "ja", session_id: "s-1" });
    expect(feedbackProperties("x", "en", null)).toEqual({ feedback_text: "x", ui_language: "en" });
    expect(feedbackProperties(` ${"b".repeat(2100)} `, "en", null).feedback_text).toHaveLength(FEEDBACK_MAX_CHARS);
  });
});

describe("the feedback dialog", () => {
  afterEach(() => vi.useRealTimers());

  const dialog = () => document.body.querySelector<HTMLElement>('[role="dialog"]');
  const field = () => dialog()!.querySelector("textarea")!;

  it("cannot be closed while sending, then closes and thanks for 3 seconds", async () => {
    vi.useFakeTimers();
    let finish: () => void = () => {};
    const track = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const view = render(<FeedbackButton uiLanguage="en" sessionId="session-7" track={track} />);
    click(view.container.querySelector('[aria-label="Feedback"]'));
    expect(document.activeElement).toBe(field());
    const submit = buttonByText(dialog()!, "Submit");
    expect(submit.disabled).toBe(true);

    type(field(), ` ${"x".repeat(2500)}`);
    expect(field().value).toHaveLength(FEEDBACK_MAX_CHARS);
    expect(submit.disabled).toBe(false);
    click(submit);
    expect(track).toHaveBeenCalledWith("app.feedback", { feedback_text: "x".repeat(FEEDBACK_MAX_CHARS - 1), ui_language: "en", session_id: "session-7" });

    // Sending: Cancel, the close button and Escape leave the dialog open.
    click(buttonByText(dialog()!, "Cancel"));
    click(dialog()!.querySelector('[aria-label="Close"]'));
    act(() => void dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(dialog()).not.toBeNull();
    expect(buttonByText(dialog()!, "Submit").disabled).toBe(true);

    await act(async () => finish());
    expect(dialog()).toBeNull();
    expect(document.body.querySelector('[role="status"]')?.textContent).toBe("Feedback received, thank you!");
    act(() => void vi.advanceTimersByTime(2900));
    expect(document.body.querySelector('[role="status"]')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(200));
    expect(document.body.querySelector('[role="status"]')).toBeNull();

    // Opened again, the field starts empty.
    click(view.container.querySelector('[aria-label="Feedback"]'));
    expect(field().value).toBe("");
    click(buttonByText(dialog()!, "Cancel"));
    expect(dialog()).toBeNull();
    view.unmount();
  });

  it("keeps typed text through a press outside, and Escape asks before throwing it away", () => {
    const view = render(<FeedbackButton uiLanguage="en" sessionId={null} track={vi.fn(async () => {})} />);
    click(view.container.querySelector('[aria-label="Feedback"]'));
    const escape = () => act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    const pressOutside = () => act(() => void document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));

    pressOutside();
    expect(dialog()).toBeNull();
    click(view.container.querySelector('[aria-label="Feedback"]'));
    type(field(), "the chart was wrong");
    pressOutside();
    expect(field().value).toBe("the chart was wrong");
    escape();
    const ask = document.body.querySelector('[role="alertdialog"]')!;
    expect(ask.textContent).toContain("Discard your changes?");
    click(buttonByText(ask as HTMLElement, "Keep editing"));
    expect(field().value).toBe("the chart was wrong");
    escape();
    click(buttonByText(document.body.querySelector<HTMLElement>('[role="alertdialog"]')!, "Discard"));
    expect(dialog()).toBeNull();
    click(view.container.querySelector('[aria-label="Feedback"]'));
    expect(field().value).toBe("");
    view.unmount();
  });
});
