const UNITS = ["B", "KB", "MB", "GB"];

/** "800 B", "1.5 KB", "10 KB": one decimal only for a value below 10 in a unit above bytes. */
export function formatPreviewSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 10 ? value.toFixed(0) : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}
