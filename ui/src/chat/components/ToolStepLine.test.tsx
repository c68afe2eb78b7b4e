// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { ProgressItem } from '../progress/types';
import { ToolStepLine } from './StreamingResponse';
import { render } from './testRender';

describe('tool step badges', () => {
  it.each<[string, Partial<ProgressItem>, string]>([
    ['a command', { toolName: 'bash' }, 'tool-tone-orange'],
    ['an MCP tool by its role', { toolName: 'mcp_drive__upload', mcpRole: 'execute' }, 'tool-tone-emerald'],
    ['an unknown tool', { toolName: 'frobnicate' }, 'tool-tone-slate'],
  ])('colour %s by its family', (_name, fields, tone) => {
    const entry: ProgressItem = { type: 'tool', status: 'completed', toolCallId: 't1', ...fields };
    const view = render(<ToolStepLine entry={entry} tools={new Map([['t1', entry]])} uiLanguage="en" />);
    expect(view.container.querySelector('.tool-icon')!.classList.contains(tone)).toBe(true);
    view.unmount();
  });
});
