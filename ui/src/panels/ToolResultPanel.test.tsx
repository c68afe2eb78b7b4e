// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import type { ToolEntry } from '../tools/toolEntry';
import { ToolResultPanel } from './ToolResultPanel';

const show = (entry: ToolEntry & { timestamp?: number }) => (
  <ToolResultPanel entry={{ type: 'tool', status: 'completed', toolName: 'bash', ...entry }} tools={new Map()} uiLanguage="en" titleId="t" onClose={() => undefined} />
);

const deep = (levels: number): unknown => (levels === 0 ? 'leaf' : { next: deep(levels - 1) });
const loop: Record<string, unknown> = { name: 'loop' };
loop.self = loop;

describe('the tool result panel', () => {
  it.each<[string, unknown]>([
    ['a text', 'plain output'],
    ['an array', Array.from({ length: 40 }, (_, i) => ({ id: `r${i}`, title: `Row ${i}` }))],
    ['a deep object', deep(200)],
    ['null', null],
    ['a number', 42],
    ['a value that cannot be written as JSON', loop],
  ])('draws %s as a result', (_name, result) => {
    const view = render(show({ toolCallId: 'a', result }));
    expect(view.container.querySelector('.tool-panel-title')?.textContent).toBe('Command');
    view.unmount();
  });

  it('shows the start of a huge text result with the way to the rest', () => {
    const view = render(show({ toolCallId: 'a', result: `line\\n${'x'.repeat(5_000_000)}` }));
    const text = view.container.querySelector('.tool-panel-detail .value-text')!.textContent!;
    expect(text.startsWith(`line\n${'x'.repeat(155)}...`)).toBe(true);
    expect(buttonByText(view.container, 'Show full text')).toBeTruthy();
    view.unmount();
  });

  it('folds long lists and records and opens them on demand', () => {
    const rows = Array.from({ length: 10 }, (_, i) => i + 1);
    const view = render(show({ toolCallId: 'a', result: { rows, a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8 } }));
    expect(buttonByText(view.container, 'Show 1 more fields')).toBeTruthy();
    click(buttonByText(view.container, '10 items'));
    expect(view.container.querySelectorAll('.value-pills .pill')).toHaveLength(6);
    click(buttonByText(view.container, 'Show 4 more items'));
    expect(view.container.querySelectorAll('.value-pills .pill')).toHaveLength(10);
    view.unmount();
  });

  it('writes the raw result only when opened, and closes it for another call', () => {
    const view = render(show({ toolCallId: 'a', timestamp: 1, result: { ok: true } }));
    const toggle = () => view.container.querySelector<HTMLButtonElement>('.tool-panel-raw-toggle')!;
    expect(view.container.querySelector('.tool-panel-raw-json')).toBeNull();
    click(toggle());
    expect(view.container.querySelector('.tool-panel-raw-json')?.textContent).toBe('{\n  "ok": true\n}');
    view.rerender(show({ toolCallId: 'a', timestamp: 2, result: { ok: false } }));
    expect(toggle().getAttribute('aria-expanded')).toBe('false');
    expect(view.container.querySelector('.tool-panel-raw-json')).toBeNull();
    view.unmount();
  });

  it('says why a result cannot be written and keeps the rest', () => {
    const view = render(show({ toolCallId: 'a', result: loop }));
    click(view.container.querySelector('.tool-panel-raw-toggle'));
    expect(view.container.querySelector('.tool-panel-raw-json')?.textContent).toMatch(/^Unable to stringify JSON: /);
    expect(view.container.querySelector('.tool-panel-detail')?.textContent).toContain('loop');
    view.unmount();
  });
});
