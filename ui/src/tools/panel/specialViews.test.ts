import { describe, expect, it } from 'vitest';
import { contextReceiptView, patentFetchView, resultReuseView, yesNo } from './specialViews';

describe('the result reuse view', () => {
  it('shows the source, shape, pointer support and size of a re-read result', () => {
    const view = resultReuseView(
      { artifact_ref: 'tr_1', source: 'primary', source_shape: 'array', json_pointer_supported: 'true', returned_items: 5, json_pointer_applied: '/items', preferred_followup: 'read more', payload: [1] },
      'en',
    );
    expect(view.artifactRef).toBe('tr_1');
    expect(view.tiles.map((tile) => `${tile.label}=${tile.value}`)).toEqual(['Reuse Source=primary', 'Source Shape=array', 'JSON Pointer=Yes', 'Result Size=5 / -']);
    expect([view.appliedPointer, view.nextStep, view.readError]).toEqual(['/items', 'read more', null]);
  });

  it.each([
    ['JSON_POINTER_NOT_FOUND', 'The requested JSON pointer does not exist in this source.'],
    ['JSON_POINTER_UNSUPPORTED_FOR_SOURCE_SHAPE', 'This source is text-like, so JSON pointer lookup is not supported.'],
    ['PRIMARY_PAYLOAD_NOT_STRUCTURED', 'This primary payload is not structured JSON, so JSON pointer lookup is not available.'],
    ['disk gone', 'disk gone'],
  ])('explains the read error %s', (error, text) => expect(resultReuseView({ error }, 'en').readError).toBe(text));

  it.each<[Record<string, unknown>, string]>([
    [{ total_chars: 120 }, '120 chars'],
    [{ total_items: 9 }, '- / 9'],
    [{}, '-'],
  ])('sizes %j as %s', (result, size) => expect(resultReuseView(result, 'en').tiles[3].value).toBe(size));

  it.each<[unknown, string]>([[true, 'Yes'], ['false', 'No'], [undefined, '-'], ['maybe', '-']])('reads %j as %s', (value, text) =>
    expect(yesNo(value, 'en')).toBe(text));
});

describe('the context receipt view', () => {
  it('shows the receipt with its prompt view and "None" for missing lists', () => {
    const view = contextReceiptView(
      { mode: 'tool_result_v2', tool_name: 'search', artifact_ref: 'tr_2', status: 'ok', raw_source: 'primary', prompt_view: 'short', derived: 'hidden' },
      'en',
    );
    expect(view.toolName).toBe('search');
    expect(view.tiles.map((tile) => tile.value)).toEqual(['ok', '-', '-', 'primary / -']);
    expect(view.rows.map((row) => row.value)).toEqual(['-', 'None', 'None']);
    expect(view.sections.map((section) => section.title)).toEqual(['Prompt View']);
  });

  it('falls back to the derived summary and raw parts without a prompt view', () => {
    const view = contextReceiptView({ derived: { a: 1 }, raw_excerpt: 'x', path_handles: ['@session/a'] }, 'en');
    expect(view.toolName).toBe('Unknown tool');
    expect(view.sections.map((section) => section.title)).toEqual(['Derived Summary', 'Raw Excerpt']);
    expect(view.rows[1].value).toEqual(['@session/a']);
  });
});

describe('the patent fetch view', () => {
  it('lists the first three successes and failures', () => {
    const results = [
      { patent_number: 'US1', title: 'One', status: 'ok', images_count: 2, url: 'https://p/1' },
      { title: 'Paper', paper_id: 'p9', success: true },
      { patent_number: 'US3', status: 'failed', message: 'not found' },
      { patent_number: 'US4', success: false },
      { patent_number: 'US5' },
      { patent_number: 'US6' },
    ];
    const view = patentFetchView({ success_count: 4, failed_count: 1, results }, 'en');
    expect(view.tiles.map((tile) => tile.value)).toEqual(['5', '4', '1']);
    expect(view.successful.map((item) => `${item.heading}|${item.line}|${item.url}`)).toEqual([
      'US1|Source: patent | Images: 2|https://p/1',
      'No publication number|Source: paper | Images: 0|null',
      'US5|Source: patent | Images: 0|null',
    ]);
    expect(view.failed).toEqual([{ key: 'US3', message: 'not found' }]);
  });

  it('takes failures from failed_items when no result failed', () => {
    const view = patentFetchView({ items: [], failed_items: [{ input_key: 'CN7', status: 'timeout' }] }, 'en');
    expect(view.failed).toEqual([{ key: 'CN7', message: 'timeout' }]);
    expect(view.successful).toEqual([]);
    expect(view.tiles.map((tile) => tile.value)).toEqual(['-', '-', '-']);
  });
});
