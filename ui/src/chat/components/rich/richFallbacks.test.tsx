// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { OstrelThemeProvider } from '../../../frame/providers';
import { render } from '../testRender';
import { EchartsBlock } from './EchartsBlock';
import { SequenceAlignmentBlock } from './SequenceAlignmentBlock';

describe("a rich block that cannot be drawn says why in the page's language", () => {
  it.each([
    ['zh', 'ECharts 配置必须是 JSON 对象。', '无法从这段内容中解析出任何序列。'],
    ['ja', 'ECharts のオプションは JSON オブジェクトである必要があります。', 'このブロックから配列を一つも読み取れませんでした。'],
  ] as const)('%s', (lang, chart, sequences) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const reason = (view: { container: HTMLElement }) => view.container.querySelector('.rich-fallback-message')?.textContent;
    const echarts = render(<OstrelThemeProvider><EchartsBlock source="[1, 2]" uiLanguage={lang} /></OstrelThemeProvider>);
    expect(reason(echarts)).toBe(chart);
    echarts.unmount();
    const alignment = render(<SequenceAlignmentBlock source={'CLUSTAL W\n\n   ***'} format="clustal" uiLanguage={lang} />);
    expect(reason(alignment)).toBe(sequences);
    alignment.unmount();
  });
});
