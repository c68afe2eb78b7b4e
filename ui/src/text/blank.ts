// `\s` is the white space `trim()` removes, so this answers `text.trim() !== ''` without the copy
// `trim()` makes of a long answer on every piece it streams.
const VISIBLE = /\S/;

/** Whether the text holds anything but white space. */
export function hasVisibleText(text: string): boolean {
  return VISIBLE.test(text);
}
