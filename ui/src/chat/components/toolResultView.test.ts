import { describe, expect, it } from 'vitest';
import { argumentPairs, toolResultLines } from './toolResultView';

// The card's own labels follow the page's language; what the tool returned is shown as it came.
describe("a tool card's short view of its result", () => {
  const patents = { patents: [{ patent_id: 'US1', title: 'Widget' }, { id: 'US2', title: 'Gadget' }] };
  const listing = { items: Array.from({ length: 12 }, (_, i) => ({ name: `f${i}.txt` })) };
  it.each([
    ['en', { error: 'disk full' }, ['Error: disk full']],
    ['zh', { error: 'disk full' }, ['错误：disk full']],
    ['ja', patents, ['特許が 2 件見つかりました', 'US1 - Widget', 'US2 - Gadget']],
    ['zh', { file_path: '/ws/a.md', file_size: 12, content: 'Hello' }, ['文件：/ws/a.md', '大小：12 字节', 'Hello']],
    ['zh', { workspace_path: '/ws', total_patents: 3, message: 'Ready' }, ['会话文件夹：/ws', '专利：3', 'Ready']],
    ['ja', { downloaded: 4, failed: 1 }, ['ダウンロード済み：4', '失敗：1']],
    ['zh', listing, ['12 项', ...listing.items.slice(0, 10).map((i) => `📄 ${i.name}`), '……还有 2 项']],
    ['en', { matches: ['a:1'] }, ['1 matches', 'a:1']],
  ] as const)('%s %j', (lang, result, lines) => {
    expect(toolResultLines(result, lang).map((line) => line.text)).toEqual(lines);
  });

  it('counts an array argument in the page language', () => {
    expect(argumentPairs('files', { paths: ['a', 'b'], mode: 'read' }, 'zh')).toBe('paths: [2 项], mode: read');
  });
});
