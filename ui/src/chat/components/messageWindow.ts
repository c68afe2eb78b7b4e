export interface MessageListWindow {
  startIndex: number;
  /** Exclusive. */
  endIndex: number;
  offsetTop: number;
  offsetBottom: number;
  totalHeight: number;
}

export const ESTIMATED_MESSAGE_HEIGHT = 180;
export const OVERSCAN_PX = 900;
export const MESSAGE_GAP_PX = 20;

export interface WindowInput {
  count: number;
  /** The measured height of the item at an index, when known. */
  heightAt: (index: number) => number | undefined;
  scrollTop: number;
  viewportHeight: number;
}

/** The slice of a long message list that is in or near the viewport, with the spacer heights around it. */
export function computeMessageListWindow(input: WindowInput): MessageListWindow {
  const tops: number[] = [];
  const bottoms: number[] = [];
  let y = 0;
  for (let i = 0; i < input.count; i += 1) {
    if (i > 0) y += MESSAGE_GAP_PX;
    const measured = input.heightAt(i);
    const height = measured !== undefined && Number.isFinite(measured) && measured > 0 ? measured : ESTIMATED_MESSAGE_HEIGHT;
    tops.push(y);
    y += height;
    bottoms.push(y);
  }
  const totalHeight = y;
  const from = Math.max(0, input.scrollTop - OVERSCAN_PX);
  const to = input.scrollTop + input.viewportHeight + OVERSCAN_PX;
  let start = bottoms.findIndex((bottom) => bottom > from);
  if (start < 0) start = Math.max(0, input.count - 1);
  let end = start + 1;
  while (end < input.count && tops[end] <= to) end += 1;
  if (input.count === 0) return { startIndex: 0, endIndex: 0, offsetTop: 0, offsetBottom: 0, totalHeight: 0 };
  return {
    startIndex: start,
    endIndex: end,
    offsetTop: tops[start],
    offsetBottom: Math.max(0, totalHeight - bottoms[end - 1]),
    totalHeight,
  };
}
