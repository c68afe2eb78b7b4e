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
