// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScrollInputs } from '../scroll/scrollController';
import { render } from './testRender';
import { useChatScrollFollow } from './useChatScrollFollow';

const observers: Array<{ fire(): void; targets: Element[] }> = [];
class FakeResizeObserver {
  targets: Element[] = [];
  constructor(private callback: () => void) {
    observers.push(this);
  }
  observe(el: Element) {
    this.targets.push(el);
  }
  disconnect() {
    this.targets = [];
  }
  fire() {
    if (this.targets.length) this.callback();
  }
}

const inputs = (sessionId: string, hasContent: boolean): ScrollInputs => ({
  hasConversationContent: hasContent,
  sessionId,
  lastMessageId: hasContent ? 'a1' : null,
  lastMessageRole: hasContent ? 'assistant' : null,
  isSessionLoading: false,
  isLoading: true, // a turn streams
  messagesLength: hasContent ? 2 : 0,
  progressHistoryLength: 0,
});

// The chat area in small: the list (scroll area, viewport, content) or the welcome screen.
// Counts the area's commits to the page.
let renders = 0;
function Area({ input, showList }: { input: ScrollInputs; showList: boolean }) {
  useEffect(() => void (renders += 1));
  const scroll = useChatScrollFollow(input);
  return (
    <div>
      {showList ? (
        <div ref={scroll.scrollAreaRef}>
          <div className="viewport" ref={scroll.scrollViewportRef}>
            <div className="content" ref={scroll.messagesContentRef} />
          </div>
          <div data-slot="scroll-area-scrollbar">
            <div className="thumb" data-slot="scroll-area-thumb" />
          </div>
        </div>
      ) : (
        <p>welcome</p>
      )}
      {scroll.showScrollButton && <button className="pill" onClick={scroll.handleScrollButtonClick} />}
    </div>
  );
}

// Gives the mounted viewport a page of the given height that scrolls like a browser's.
function fakePage(container: HTMLElement, scrollHeight: number) {
  const el = container.querySelector('.viewport') as HTMLElement;
  const page = { scrollTop: 0, scrollHeight, clientHeight: 500, clientWidth: 480 };
  const max = () => Math.max(0, page.scrollHeight - page.clientHeight);
  Object.defineProperty(el, 'scrollHeight', { get: () => page.scrollHeight });
  Object.defineProperty(el, 'clientHeight', { get: () => page.clientHeight });
  Object.defineProperty(el, 'clientWidth', { get: () => page.clientWidth });
  Object.defineProperty(el, 'scrollTop', {
    get: () => page.scrollTop,
    set: (v: number) => void (page.scrollTop = Math.min(max(), Math.max(0, v))),
  });
  return { el, page, max };
}

const frames = () => act(() => vi.advanceTimersByTime(200));
const resize = () => act(() => observers.forEach((o) => o.fire()));
const fire = (target: Element, event: Event) => act(() => void target.dispatchEvent(event));
const pill = (container: HTMLElement) => container.querySelector('.pill');

describe('scroll following in the page', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    observers.length = 0;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('follows each list that replaces the welcome screen: a wheel up detaches, a piece arriving below offers new content', () => {
    const view = render(<Area input={inputs('s1', false)} showList={false} />);
    for (const session of ['s1', 's2']) {
      view.rerender(<Area input={inputs(session, false)} showList={false} />);
      view.rerender(<Area input={inputs(session, true)} showList />);
      const { el, page, max } = fakePage(view.container, 2000);
      resize();
      frames();
      expect(el.scrollTop).toBe(max());

      fire(el, new WheelEvent('wheel', { deltaY: -300 }));
      el.scrollTop = max() - 300;
      fire(el, new Event('scroll'));
      page.scrollHeight += 400;
      resize();
      frames();
      expect(el.scrollTop).toBe(1200);
      // Growth alone is the page drawing what it had: no button yet.
      expect(pill(view.container)).toBeNull();
      view.rerender(<Area input={{ ...inputs(session, true), progressHistoryLength: 1 }} showList />);
      frames();
      expect(el.scrollTop).toBe(1200);
      expect(pill(view.container)).not.toBeNull();
    }
    view.unmount();
  });

  it.each([
    ['the scroll bar thumb', true, (c: HTMLElement) => c.querySelector('.thumb')!, 0],
    ["the viewport's own scroll bar", true, (c: HTMLElement) => c.querySelector('.viewport')!, 490],
    ['the content', false, (c: HTMLElement) => c.querySelector('.content')!, 10],
  ])('a press on %s before scrolling up counts as the user scrolling: %s', (_name, detaches, target, clientX) => {
    const view = render(<Area input={inputs('s1', true)} showList />);
    const { el, max } = fakePage(view.container, 2000);
    resize();
    frames();
    fire(target(view.container), new PointerEvent('pointerdown', { bubbles: true, clientX }));
    el.scrollTop = max() - 300;
    fire(el, new Event('scroll'));
    frames();
    expect(el.scrollTop).toBe(detaches ? max() - 300 : max());
    view.unmount();
  });

  it('draws again only when the button comes or goes, not on every scroll event or pinning frame', () => {
    const view = render(<Area input={inputs('s1', true)} showList />);
    const { el, page, max } = fakePage(view.container, 2000);
    resize();
    frames();
    const settled = renders;
    for (let i = 0; i < 5; i += 1) {
      el.scrollTop = max();
      fire(el, new Event('scroll'));
      page.scrollHeight += 10;
      resize();
      frames();
    }
    expect(renders).toBe(settled);

    fire(el, new WheelEvent('wheel', { deltaY: -300 }));
    el.scrollTop = max() - 300;
    fire(el, new Event('scroll'));
    page.scrollHeight += 400;
    resize();
    view.rerender(<Area input={{ ...inputs('s1', true), progressHistoryLength: 1 }} showList />);
    frames();
    expect(pill(view.container)).not.toBeNull();
    // The arrival's own commit and the button's.
    expect(renders).toBe(settled + 2);
    view.unmount();
  });
});
