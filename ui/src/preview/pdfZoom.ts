// The PDF viewer's scale: the fit to the window's width times the reader's zoom.
export const PDF_MIN_SCALE = 0.5;
export const PDF_MAX_SCALE = 3;
export const PDF_SCALE_STEP = 0.1;
export const PDF_FIT_PADDING = 16;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function pdfFitScale(contentWidth: number | null, pageWidth: number): number {
  if (contentWidth === null || !(contentWidth > 0) || !(pageWidth > 0)) return 1;
  const available = Math.max(1, contentWidth - PDF_FIT_PADDING);
  return clamp(available / pageWidth, PDF_MIN_SCALE, PDF_MAX_SCALE);
}

/** The zoom factor after a step in or out, keeping the shown scale within its bounds. */
export function steppedZoom(fit: number, zoom: number, direction: "in" | "out"): number {
  const shown = fit * zoom;
  const next = direction === "in" ? Math.min(PDF_MAX_SCALE, shown + PDF_SCALE_STEP) : Math.max(PDF_MIN_SCALE, shown - PDF_SCALE_STEP);
  return next / fit;
}

export function zoomButtonsDisabled(shown: number): { zoomOut: boolean; zoomIn: boolean } {
  // A rounding margin: 2.9 + 0.1 is 2.9999999999999996.
  const epsilon = 1e-9;
  return { zoomOut: shown <= PDF_MIN_SCALE + epsilon, zoomIn: shown >= PDF_MAX_SCALE - epsilon };
}

export function scalePercent(shown: number): string {
  return `${Math.round(shown * 100)}%`;
}
