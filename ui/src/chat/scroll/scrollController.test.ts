import { describe, expect, it } from 'vitest';
import { INTENT_WINDOW_MS } from './scrollController';
import { atBottom, harness, type Harness } from './testHarness';

describe('scroll following', () => {
  it('keeps the last line visible while text streams in', () => {
    const h = harness();
    for (let i = 0; i < 5; i += 1) {
      h.grow(300);
      h.settle();
      expect(atBottom(h.page)).toBe(true);
    }
    expect(h.controller.mode).toBe('follow');
    expect(h.pending()).toBe(0);
  });

  it('detaches on a wheel movement up, stays put, and offers new content once it grows', () => {
    const h = harness();
    h.grow(1500);
    h.settle();
    h.userScrollTo(h.page.scrollTop - 100);
    expect(h.controller.mode).toBe('detached');
    const held = h.page.scrollTop;
    h.advance(INTENT_WINDOW_MS + 1);
    h.grow(400);
    h.update({ progressHistoryLength: 3 });
    h.settle();
    expect(h.page.scrollTop).toBe(held);
    expect(h.controller.showScrollButton).toBe(true);

    h.controller.handleScrollButtonClick();
    h.frame();
    // The smooth scroll's own scroll event is not taken as the user scrolling.
    h.controller.scrolled();
    h.settle();
    expect(atBottom(h.page)).toBe(true);
    expect(h.controller.mode).toBe('follow');
    expect(h.controller.showScrollButton).toBe(false);
  });

  it('undoes a scroll it did not cause while a turn streams, and keeps one on an idle list', () => {
    // A scroll with no wheel, touch or key behind it: focus moving above the fold, find in page.
    const scrollBy = (h: Harness, top: number) => {
      h.page.scrollTop = top;
      h.controller.scrolled();
      h.settle();
    };
    const streaming = harness();
    streaming.grow(1500);
    streaming.settle();
    scrollBy(streaming, 100);
    expect([streaming.controller.mode, atBottom(streaming.page)]).toEqual(['follow', true]);

    const idle = harness({ isLoading: false });
    idle.grow(1500);
    idle.settle();
    scrollBy(idle, 100);
    expect([idle.controller.mode, idle.page.scrollTop]).toEqual(['detached', 100]);
    // A later turn still brings the view back to the end.
    idle.page.scrollHeight += 200;
    idle.update({ lastMessageId: 'm2', lastMessageRole: 'user', messagesLength: 2, isLoading: true });
    idle.settle();
    expect([idle.controller.mode, atBottom(idle.page)]).toEqual(['follow', true]);
  });

  it('a small upward scroll does not detach', () => {
    const h = harness();
    h.grow(1500);
    h.settle();
    h.userScrollTo(h.page.scrollTop - 3);
    expect(h.controller.mode).toBe('follow');
  });

  it('sending a message returns to follow mode and scrolls down', () => {
    const h = harness();
    h.grow(1500);
    h.settle();
    h.userScrollTo(100);
    expect(h.controller.mode).toBe('detached');
    h.advance(INTENT_WINDOW_MS + 1);
    h.page.scrollHeight += 200;
    h.update({ lastMessageId: 'm2', lastMessageRole: 'user', messagesLength: 2 });
    h.settle();
    expect(h.controller.mode).toBe('follow');
    expect(atBottom(h.page)).toBe(true);
  });

  // The wheel's intent window is still open when the reader asks for the end; then rows of the
  // windowed list take their heights and move the view up as the list grows: the layout's doing.
  it.each([
    ['a message is sent', (h: Harness) => h.update({ lastMessageId: 'm3', lastMessageRole: 'user', messagesLength: 3 })],
    ['the button is pressed', (h: Harness) => h.controller.handleScrollButtonClick()],
  ])('follows once %s right after a wheel, though the layout then moves the view', (_name, askForTheEnd) => {
    const h = harness();
    h.grow(1500);
    h.settle();
    h.userScrollTo(200);
    h.advance(INTENT_WINDOW_MS + 1);
    h.page.scrollHeight += 400;
    h.update({ messagesLength: 2, lastMessageId: 'm2' });
    h.frame();
    expect(h.controller.showScrollButton).toBe(true);
    h.userScrollTo(150);
    askForTheEnd(h);
    h.settle();
    expect(atBottom(h.page)).toBe(true);
    h.page.scrollHeight += 440;
    h.page.scrollTop -= 283;
    h.controller.scrolled();
    // The answer's first piece arrives.
    h.update({ lastMessageId: 'a3', lastMessageRole: 'assistant', progressHistoryLength: 1 });
    h.settle();
    expect([h.controller.mode, atBottom(h.page), h.controller.showScrollButton]).toEqual(['follow', true, false]);
  });

  it('switching sessions starts at the bottom of the new session', () => {
    const h = harness();
    h.grow(1500);
    h.settle();
    h.userScrollTo(0);
    h.advance(INTENT_WINDOW_MS + 1);
    h.page.scrollHeight = 3000;
    h.page.scrollTop = 0;
    h.update({ sessionId: 's2', lastMessageId: 'x9', messagesLength: 12 });
    h.settle();
    expect(atBottom(h.page)).toBe(true);
    expect(h.controller.mode).toBe('follow');
  });

  it('shows the button only for content that arrived while scrolled up', () => {
    const h = harness({ isLoading: false });
    h.grow(1500);
    h.settle();
    h.userScrollTo(200);
    h.advance(INTENT_WINDOW_MS + 1);
    expect(h.controller.mode).toBe('detached');
    // Rows above taking their measured heights, a turn starting, a reload ending: nothing new arrived.
    h.grow(300);
    h.update({ isLoading: true });
    h.update({ isLoading: false, isSessionLoading: true });
    h.update({ isSessionLoading: false });
    expect(h.controller.showScrollButton).toBe(false);
    // A new message below the fold is unread.
    h.page.scrollHeight += 400;
    h.update({ messagesLength: 2, lastMessageId: 'm2' });
    // Measured in the next frame, not right after the page wrote the change.
    expect(h.controller.showScrollButton).toBe(false);
    h.frame();
    expect(h.controller.showScrollButton).toBe(true);
    h.controller.handleScrollButtonClick();
    h.settle();
    expect(h.controller.showScrollButton).toBe(false);

    // Streamed text growing the answer below the fold is new content too; the
    // same answer drawn further while nothing arrives is not.
    h.userScrollTo(200);
    h.advance(INTENT_WINDOW_MS + 1);
    h.update({ isLoading: true });
    h.grow(200);
    h.frame();
    expect(h.controller.showScrollButton).toBe(false);
    h.grow(200);
    h.update({ progressHistoryLength: 7 });
    h.frame();
    expect(h.controller.showScrollButton).toBe(true);
  });

  it('never shows the button when the content fits', () => {
    const h = harness();
    h.controller.userIntent();
    h.grow(50);
    h.update({ progressHistoryLength: 4 });
    h.settle();
    expect(h.page.scrollHeight).toBeLessThanOrEqual(h.page.clientHeight);
    expect(h.controller.showScrollButton).toBe(false);
  });

  it.each([
    ['End in the composer', 'End', true, 1],
    ['End on the page', 'End', false, 0],
    ['a letter on the page', 'a', false, 1],
  ])('%s', (_name, key, editable, framesLeft) => {
    const h = harness();
    h.page.scrollHeight = 2000;
    h.controller.resized();
    h.controller.keyDown(key, editable);
    expect(h.pending()).toBe(framesLeft);
  });

  it('gives up pinning after the frame limit when the layout never settles', () => {
    const h = harness();
    h.grow(1500);
    let frames = 0;
    while (h.pending() && frames < 500) {
      h.page.scrollHeight += 10;
      h.frame();
      frames += 1;
    }
    expect(frames).toBe(120);
  });
});
