/** Reading the option JSON of an ECharts block. */

/**
 * A refused option: its text for the report (`message`, in English), and what is wrong with it for the
 * block to say in the page's language (`problem`, with the JSON parser's own words as `reason`).
 */
export type EchartsOptionResult =
  | { ok: true; option: Record<string, unknown> }
  | { ok: false; message: string; problem: 'empty' | 'notJson' | 'notObject'; reason?: string };

export function parseEchartsOption(source: string): EchartsOptionResult {
  const text = source.trim();
  if (text === '') return { ok: false, message: 'ECharts option JSON is empty.', problem: 'empty' };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    const reason = error instanceof Error ? error.message : '';
    return reason ? { ok: false, message: reason, problem: 'notJson', reason } : { ok: false, message: 'Invalid ECharts option JSON.', problem: 'notJson' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { ok: false, message: 'ECharts option must be a JSON object.', problem: 'notObject' };
  }
  return { ok: true, option: value as Record<string, unknown> };
}

export function isValidEchartsOption(source: string): boolean {
  return parseEchartsOption(source).ok;
}

/**
 * The text put before the code: the JSON glued to the tag ("```echarts{...") and the
 * info-string rest after it, joined the way that gives valid option JSON where one does.
 */
export function echartsSourcePrefix(glued: string, infoRest: string): string {
  if (glued === '') return infoRest.startsWith('{') ? infoRest : '';
  if (infoRest === '' || isValidEchartsOption(glued)) return glued;
  const spaced = `${glued} ${infoRest}`;
  if (isValidEchartsOption(spaced)) return spaced;
  const joined = `${glued}${infoRest}`;
  return isValidEchartsOption(joined) ? joined : spaced;
}

type OptionObject = Record<string, unknown>;
const isObject = (value: unknown): value is OptionObject => value !== null && typeof value === 'object' && !Array.isArray(value);

function textTooltip(tooltip: unknown): unknown {
  if (!isObject(tooltip)) return tooltip;
  const formatter = typeof tooltip.formatter === 'string' ? tooltip.formatter.replace(/<br\s*\/?>/gi, '\n') : tooltip.formatter;
  return { ...tooltip, renderMode: 'richText', formatter };
}

function withoutDataView(toolbox: unknown): unknown {
  if (!isObject(toolbox) || !isObject(toolbox.feature) || !('dataView' in toolbox.feature)) return toolbox;
  const { dataView: _dropped, ...feature } = toolbox.feature;
  return { ...toolbox, feature };
}

/**
 * The option with its tooltips drawn as canvas text: the HTML tooltip would put the model's
 * formatter text into the page as markup. Line breaks written as <br> stay line breaks.
 * The toolbox's data view is left out for the same reason: it writes its labels as HTML.
 */
export function withTextTooltips(option: OptionObject): OptionObject {
  const tooltip = option.tooltip;
  const series = option.series;
  const toolbox = option.toolbox;
  const seriesTooltips = (entry: unknown) => (isObject(entry) && 'tooltip' in entry ? { ...entry, tooltip: textTooltip(entry.tooltip) } : entry);
  return {
    ...option,
    ...(tooltip === undefined ? {} : { tooltip: Array.isArray(tooltip) ? tooltip.map(textTooltip) : textTooltip(tooltip) }),
    ...(series === undefined ? {} : { series: Array.isArray(series) ? series.map(seriesTooltips) : seriesTooltips(series) }),
    ...(toolbox === undefined ? {} : { toolbox: Array.isArray(toolbox) ? toolbox.map(withoutDataView) : withoutDataView(toolbox) }),
  };
}
