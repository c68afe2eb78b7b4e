// @vitest-environment jsdom
import { act, useLayoutEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from './testRender';
import { usePacedValue, useTurnEndLater } from './usePacedValue';

// The page's clock, moved by the test; a drawing of a new value takes `drawCost` ms of it.
let clock = 0;
let drawCost = 0;
const now = () => clock;
let lastDrawn: string | null = null;

function Shown({ value, paced }: { value: string; paced: boolean }) {
  const shown = usePacedValue(value, paced, now);
  if (shown !== lastDrawn) {
    lastDrawn = shown;
    clock += drawCost;
  }
  return <p>{shown}</p>;
}

const FRAME_MS = 16;
function advance(ms: number) {
  act(() => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  });
}

describe('usePacedValue', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    clock = 0;
    drawCost = 0;
    lastDrawn = null;
  });
  afterEach(() => vi.useRealTimers());

  it('passes every value through at once while not paced, and again once pacing ends', () => {
    const page = render(<Shown value="a" paced={false} />);
    page.rerender(<Shown value="ab" paced={false} />);
    expect(page.container.textContent).toBe('ab');
    page.rerender(<Shown value="abc" paced />);
    expect(page.container.textContent).toBe('ab');
    page.rerender(<Shown value="abcd" paced={false} />);
    expect(page.container.textContent).toBe('abcd');
    page.unmount();
  });

  it('draws cheap values on the next frame, the latest of several once', () => {
    const page = render(<Shown value="a" paced />);
    page.rerender(<Shown value="ab" paced />);
    page.rerender(<Shown value="abc" paced />);
    expect(page.container.textContent).toBe('a');
    advance(FRAME_MS);
    expect(page.container.textContent).toBe('abc');
    page.rerender(<Shown value="abcd" paced />);
    advance(FRAME_MS);
    expect(page.container.textContent).toBe('abcd');
    page.unmount();
  });

  it.each([
    { cost: 30, pause: 90 },
    { cost: 500, pause: 200 },
  ])('after a drawing of $cost ms waits $pause ms before the next', ({ cost, pause }) => {
    const page = render(<Shown value="a" paced />);
    drawCost = cost;
    page.rerender(<Shown value="ab" paced />);
    advance(FRAME_MS);
    expect(page.container.textContent).toBe('ab');
    page.rerender(<Shown value="abc" paced />);
    advance(pause - 5);
    expect(page.container.textContent).toBe('ab');
    advance(5 + FRAME_MS);
    expect(page.container.textContent).toBe('abc');
    page.unmount();
  });
});

interface Turn {
  sessionId: string | null;
  isLoading: boolean;
  text: string;
}
let drawnTurns: string[] = [];

function Drawn({ turn }: { turn: Turn }) {
  useLayoutEffect(() => void drawnTurns.push(turn.text));
  return <p>{turn.text}</p>;
}

function List({ turn }: { turn: Turn }) {
  return <Drawn turn={useTurnEndLater(turn)} />;
}

describe('useTurnEndLater', () => {
  const running: Turn = { sessionId: 's1', isLoading: true, text: 'streaming' };
  it.each<[string, Turn, Turn, string]>([
    ['the turn ends: the running turn is drawn once more', running, { sessionId: 's1', isLoading: false, text: 'ended' }, 'streaming'],
    ['another session opens', running, { sessionId: 's2', isLoading: false, text: 'other session' }, 'other session'],
    ['the running turn grows', running, { ...running, text: 'streaming more' }, 'streaming more'],
    ['a turn starts', { sessionId: 's1', isLoading: false, text: 'idle' }, running, 'streaming'],
  ])('%s', (_name, before, after, firstDrawnAfter) => {
    drawnTurns = [];
    const page = render(<List turn={before} />);
    page.rerender(<List turn={after} />);
    expect(drawnTurns[1]).toBe(firstDrawnAfter);
    expect(page.container.textContent).toBe(after.text);
    page.unmount();
  });
});
