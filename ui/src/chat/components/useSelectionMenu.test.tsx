// @vitest-environment jsdom
import { act, useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from './testRender';
import { useSelectionMenu, type ContextSnippetInput } from './useSelectionMenu';

function Quotable({ onAdd }: { onAdd: (snippet: ContextSnippetInput) => void }) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const menu = useSelectionMenu(listRef, false, onAdd);
  return (
    <div ref={listRef} className="list">
      <div data-chat-message-id="m1" data-chat-message-role="assistant">
        <p>Lipid nanoparticles remain the leading carrier.</p>
      </div>
      {menu.node('Add to chat')}
    </div>
  );
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
  window.getSelection()?.removeAllRanges();
});

describe('"Add to chat" menu', () => {
  it('follows the selection on scrolling anywhere and on resizing, once per frame', () => {
    vi.useFakeTimers();
    let lineTop = 300;
    // The test document has no layout: the selection's line is where the test puts it.
    Object.defineProperty(Range.prototype, 'getClientRects', {
      configurable: true,
      value: () => [{ top: lineTop, left: 100, width: 200, height: 18 }],
    });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const onAdd = vi.fn();
    const view = render(<Quotable onAdd={onAdd} />);
    const menu = () => view.container.querySelector<HTMLElement>('.selection-menu');

    window.getSelection()!.selectAllChildren(view.container.querySelector('p')!);
    act(() => {
      document.dispatchEvent(new MouseEvent('mouseup'));
      vi.runAllTimers();
    });
    expect([menu()?.style.top, menu()?.style.left]).toEqual(['292px', '200px']);

    lineTop = 120;
    const scroller = view.container.querySelector('.list')!;
    act(() => {
      scroller.dispatchEvent(new Event('scroll'));
      document.dispatchEvent(new Event('scroll'));
      window.dispatchEvent(new Event('resize'));
    });
    expect(frames).toHaveLength(1);
    act(() => frames.shift()!(0));
    expect(menu()?.style.top).toBe('112px');

    lineTop = 400;
    act(() => window.dispatchEvent(new Event('resize')));
    act(() => frames.shift()!(0));
    expect(menu()?.style.top).toBe('392px');

    act(() => menu()!.querySelector('button')!.click());
    expect(onAdd).toHaveBeenCalledWith({ text: 'Lipid nanoparticles remain the leading carrier.', sourceMessageId: 'm1', sourceRole: 'assistant' });
    expect(menu()).toBeNull();
    act(() => scroller.dispatchEvent(new Event('scroll')));
    expect(frames).toHaveLength(0);
    view.unmount();
  });
});
