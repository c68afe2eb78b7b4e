import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../bridge/bridge';
import { createMemoryApi } from './memory/memoryApi';
import { getControlPlaneSnapshot } from './controlPlaneSnapshot';
import { checked, optionalText, requiredText, schemaErrorText, z } from './schemaCheck';

const answering = (reply: unknown) => vi.fn(async () => reply) as unknown as Invoke & ReturnType<typeof vi.fn>;

const goodResponse = {
  summary: { rules_ready: true, memory_enabled: false, setup_state: 'disabled', entry_count: 0 },
  global_rules: { exists: true, path: '/h/OSTREL.md', content: '# Rules\n', default_template: '# Rules\n', summary: '  ', updated_at: null },
};

describe('reply checks', () => {
  it.each<[string, unknown, string]>([
    ['a field deep inside', { ...goodResponse, summary: { ...goodResponse.summary, entry_count: -1 } },
      'Invalid memory response: summary.entry_count: Too small: expected number to be >=0'],
    ['the record itself', 'nope', 'Invalid memory response: <root>: Invalid input: expected object, received string'],
    ['a missing field', { summary: { rules_ready: true } }, 'Invalid memory response: summary.memory_enabled: Invalid input: expected boolean, received undefined'],
  ])('names the path of %s', async (_, reply, message) => {
    const api = createMemoryApi(answering(reply), () => true);
    await expect(api.getMemoryOverview('en')).rejects.toThrow(message);
  });

  it('reads optional texts as trimmed or absent, and null sections as null', async () => {
    const api = createMemoryApi(answering({ ...goodResponse, semantic_memory: null }), () => true);
    const response = await api.getMemoryOverview('en');
    expect(response.global_rules?.summary).toBeUndefined();
    expect(response.global_rules?.updated_at).toBeUndefined();
    expect(response.semantic_memory).toBeNull();
  });

  it('ends in "unknown schema validation failure" without a listed problem', () => {
    expect(schemaErrorText('memory response', [])).toBe('Invalid memory response: unknown schema validation failure');
  });

  it('lists array positions in the path', () => {
    expect(() => checked(z.object({ items: z.array(z.object({ id: z.string() })) }), { items: [{ id: 'a' }, { id: 3 }] }, 'x')).toThrow(
      'Invalid x: items.1.id: Invalid input: expected string, received number',
    );
  });

  it('fails the snapshot under its label', async () => {
    await expect(getControlPlaneSnapshot(answering({}), 's-1')).rejects.toThrow(/^Invalid control-plane snapshot: generated_at: /);
  });
});

describe('argument checks', () => {
  it('trims required texts and refuses empty ones', () => {
    expect(requiredText('  a ', 'skill name')).toBe('a');
    expect(() => requiredText('   ', 'skill name')).toThrow('Invalid skill name: must not be empty');
    expect(optionalText('  ')).toBeUndefined();
    expect(optionalText(' b ')).toBe('b');
  });

  it.each<[string | undefined, Record<string, unknown> | null]>([
    [' JA ', { uiLanguage: 'ja' }],
    ['  ', {}],
    [undefined, {}],
    ['fr', null],
  ])('sends the language %j as %j', async (language, args) => {
    const invoke = answering(goodResponse);
    const api = createMemoryApi(invoke, () => true);
    if (args === null) {
      await expect(api.getMemoryOverview(language)).rejects.toThrow('Invalid memory overview uiLanguage: expected one of zh, en, ja');
      expect(invoke).not.toHaveBeenCalled();
    } else {
      await api.getMemoryOverview(language);
      expect(invoke).toHaveBeenCalledWith('sidebar_get_memory_overview', args);
    }
  });
});

describe('outside the desktop shell', () => {
  it('lists the disabled summary and refuses changes', async () => {
    const invoke = answering(null);
    const api = createMemoryApi(invoke, () => false);
    expect(await api.listMemoryItems('en')).toEqual({
      summary: { rules_ready: false, memory_enabled: false, setup_state: 'disabled', entry_count: 0 },
      global_rules: null,
      semantic_memory: null,
    });
    await expect(api.saveGlobalRules('x', 'en')).rejects.toThrow('Memory management is only available in the desktop app.');
    await expect(api.setSemanticMemoryEnabled(true)).rejects.toThrow('Memory management is only available in the desktop app.');
    expect(invoke).not.toHaveBeenCalled();
  });
});
