import { useEffect, useMemo, useRef, useState } from 'react';
import { useOstrelTheme } from '../../../frame/providers';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/richBlocks';
import type { UiLanguage } from '../../../i18n/types';
import { prefersReducedMotion } from '../../../frame/motion';
import { parseEchartsOption, withTextTooltips, type EchartsOptionResult } from '../../../render/echartsOption';
import { reportRenderFailure } from '../../../render/richBlockReports';
import { loadEcharts } from './libraries';
import { PreviewDialog, RichFallback, SourceSwitch, SourceView, type KeyedFailure, type ViewMode } from './RichBlockParts';

export interface EchartsBlockProps {
  source: string;
  sessionId?: string | null;
  uiLanguage: UiLanguage;
}

type Theme = 'light' | 'dark';

interface ChartProps {
  option: Record<string, unknown>;
  theme: Theme;
  className: string;
  uiLanguage: UiLanguage;
  onFailure(error: unknown): void;
}

/** One chart drawn on its area; redrawn when the option or the theme changes. */
function EchartsChart({ option, theme, className, uiLanguage, onFailure }: ChartProps) {
  const areaRef = useRef<HTMLDivElement>(null);
  const failureRef = useRef(onFailure);
  failureRef.current = onFailure;
  const [rendered, setRendered] = useState(false);
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    let current = true;
    let release = () => {};
    setRendered(false);
    area.replaceChildren();
    loadEcharts()
      .then((echarts) => {
        if (!current) return;
        const chart = echarts.init(area, theme === 'dark' ? 'dark' : undefined, { renderer: 'canvas' });
        try {
          // Drawn at once, without its growing-in animation, when the user asked for reduced motion.
          chart.setOption({ ...withTextTooltips(option), ...(prefersReducedMotion() ? { animation: false } : {}) }, { notMerge: true });
        } catch (error) {
          chart.dispose();
          throw error;
        }
        const resize = () => chart.resize();
        const observer = new ResizeObserver(resize);
        observer.observe(area);
        if (area.parentElement) observer.observe(area.parentElement);
        window.addEventListener('resize', resize);
        const frame = requestAnimationFrame(resize);
        release = () => {
          observer.disconnect();
          window.removeEventListener('resize', resize);
          cancelAnimationFrame(frame);
          chart.dispose();
          area.replaceChildren();
        };
        setRendered(true);
      })
      .catch((error: unknown) => {
        if (current) failureRef.current(error);
      });
    return () => {
      current = false;
      release();
    };
  }, [option, theme]);
  return (
    <div className="rich-chart-wrap">
      {!rendered && <div className="rich-placeholder rich-placeholder-overlay">{t('rich.echarts.rendering', uiLanguage)}</div>}
      <div
        ref={areaRef}
        className={`rich-chart ${className}`}
        role="img"
        aria-label={t('rich.echarts.chart', uiLanguage)}
        data-state={rendered ? 'rendered' : 'rendering'}
      />
    </div>
  );
}

/** What is wrong with a refused option, in the page's language. */
function problemText(refused: Extract<EchartsOptionResult, { ok: false }>, lang: UiLanguage): string {
  if (refused.problem === 'empty') return t('rich.echarts.empty', lang);
  if (refused.problem === 'notObject') return t('rich.echarts.notObject', lang);
  return refused.reason ? t('rich.echarts.invalidJsonBecause', lang, { reason: refused.reason }) : t('rich.echarts.invalidJson', lang);
}

/** An ECharts option drawn as a chart, with its raw JSON a click away and a larger view. */
export function EchartsBlock({ source, sessionId, uiLanguage }: EchartsBlockProps) {
  const parsed = useMemo(() => parseEchartsOption(source), [source]);
  const { resolvedTheme } = useOstrelTheme();
  const [view, setView] = useState<ViewMode>('viewer');
  const [expanded, setExpanded] = useState(false);
  const [failure, setFailure] = useState<KeyedFailure | null>(null);
  const key = `${resolvedTheme}\n${view}\n${source}`;

  useEffect(() => {
    if (!parsed.ok) reportRenderFailure('echarts', new SyntaxError(parsed.message), source, sessionId);
    // Reported once for each source; the session id only labels the report.
  }, [parsed, source]);

  if (!parsed.ok) return <RichFallback notice={t('rich.echarts.failed', uiLanguage)} source={source} message={problemText(parsed, uiLanguage)} />;
  if (failure?.key === key) return <RichFallback notice={t('rich.echarts.failed', uiLanguage)} source={source} message={failure.message} />;

  const fail = (error: unknown) => {
    setExpanded(false);
    setFailure({ key, message: reportRenderFailure('echarts', error, source, sessionId) });
  };
  return (
    <div className="rich-block rich-echarts">
      <div className="rich-tools">
        {view === 'viewer' && (
          <button type="button" className="rich-tool-button" aria-label={t('rich.echarts.expandLabel', uiLanguage)} onClick={() => setExpanded(true)}>
            {t('rich.echarts.expand', uiLanguage)}
          </button>
        )}
        <SourceSwitch
          view={view}
          onChange={setView}
          toRawLabel={t('rich.echarts.toRaw', uiLanguage)}
          toPreviewLabel={t('rich.echarts.toPreview', uiLanguage)}
          uiLanguage={uiLanguage}
        />
      </div>
      {view === 'source' ? (
        <SourceView source={source} maxHeight={360} />
      ) : (
        <EchartsChart option={parsed.option} theme={resolvedTheme} className="rich-chart-inline" uiLanguage={uiLanguage} onFailure={fail} />
      )}
      {expanded && view === 'viewer' && (
        <PreviewDialog label={t('rich.echarts.dialog', uiLanguage)} className="rich-echarts-dialog" uiLanguage={uiLanguage} onClose={() => setExpanded(false)}>
          <EchartsChart option={parsed.option} theme={resolvedTheme} className="rich-chart-large" uiLanguage={uiLanguage} onFailure={fail} />
        </PreviewDialog>
      )}
    </div>
  );
}
