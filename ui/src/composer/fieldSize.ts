export const MAX_FIELD_HEIGHT_PX = 72;

/** Grows the text field with its text up to the maximum height; beyond it the field scrolls. */
export function fitFieldHeight(field: { scrollHeight: number; style: { height: string; overflowY: string } }, max = MAX_FIELD_HEIGHT_PX): void {
  field.style.height = 'auto';
  const height = field.scrollHeight;
  // A field that is not laid out (hidden) has no height to follow.
  if (height <= 0) return;
  field.style.height = `${Math.min(height, max)}px`;
  field.style.overflowY = height > max ? 'auto' : 'hidden';
}

/**
 * Whether the browser sizes a text field to its content by itself (`field-sizing: content`): the
 * field then follows its text without being measured on every key, a measure that would lay out the
 * whole page while a long answer streams in.
 */
export const fieldSizesItself = (): boolean => typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('field-sizing', 'content');
