// The slide's size in the viewer's box: as wide as fits at the slide's aspect
// ratio, at least 320 px wide unless the box is narrower, and never taller
// than the box.
export const MIN_SLIDE_WIDTH = 320;
export const DEFAULT_SLIDE_ASPECT = 16 / 9;

export function slideAspect(size: { width: number; height: number } | null): number {
  return size && size.width > 0 && size.height > 0 ? size.width / size.height : DEFAULT_SLIDE_ASPECT;
}

export function slideCanvasSize(boxWidth: number, boxHeight: number, aspect: number): { width: number; height: number } {
  if (!(boxWidth > 0) || !(boxHeight > 0) || !(aspect > 0)) return { width: 1, height: 1 };
  let fitWidth = boxWidth;
  if (boxWidth / aspect > boxHeight) fitWidth = boxHeight * aspect;
  let width = Math.max(1, Math.floor(Math.min(boxWidth, Math.max(fitWidth, Math.min(MIN_SLIDE_WIDTH, boxWidth)))));
  let height = Math.max(1, Math.floor(width / aspect));
  if (height > boxHeight) {
    height = Math.floor(boxHeight);
    width = Math.floor(height * aspect);
  }
  return { width, height };
}
