import { t } from '../i18n/catalogue';
import { gatewayCodeTexts } from '../i18n/entries/errors';
import type { UiLanguage } from '../i18n/types';

const MARKERS = ['MCP_TRUSTED_GATEWAY_ERROR', 'CONNECT_TRUSTED_GATEWAY_ERROR'];
const MAX_DEPTH = 4;
const CODE_MIN = 67_200_000;
const CODE_MAX = 67_299_999;

const CODE_PATTERNS = [
  /["']?error_code["']?\s*[:=]\s*["']?(672\d{5})["']?/i,
  /\\?"error_code\\?"\s*:\s*\\?"?(672\d{5})\\?"?/i,
  /\b(672\d{5})\b/,
];

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !(value instanceof Error);
}

function markerIn(value: unknown, depth: number): boolean {
  if (typeof value === 'string') return MARKERS.some((marker) => value.includes(marker));
  if (value instanceof Error) return markerIn(value.message, depth);
  if (!isPlainObject(value) || depth >= MAX_DEPTH) return false;
  return Object.values(value).some((child) => markerIn(child, depth + 1));
}

export function hasGatewayErrorMarker(value: unknown): boolean {
  return markerIn(value, 0);
}

function codeFromField(field: unknown): number | null {
  if (typeof field === 'number' && Number.isInteger(field)) return field;
  if (typeof field === 'string' && /^\d{8}$/.test(field.trim())) return Number(field.trim());
  return null;
}

function codeIn(value: unknown, depth: number): number | null {
  if (typeof value === 'string') {
    for (const pattern of CODE_PATTERNS) {
      const match = pattern.exec(value);
      if (match) return Number(match[1]);
    }
    return null;
  }
  if (value instanceof Error) return codeIn(value.message, depth);
  // The fields of an object lie one level below it.
  if (!isPlainObject(value) || depth >= MAX_DEPTH) return null;
  const direct = codeFromField(value.error_code) ?? codeFromField(value.errorCode);
  if (direct !== null) return direct;
  for (const child of Object.values(value)) {
    const code = codeIn(child, depth + 1);
    if (code !== null) return code;
  }
  return null;
}

export function extractGatewayErrorCode(value: unknown): number | null {
  return codeIn(value, 0);
}

/** The user text of an MCP gateway failure, or null when the value is no gateway failure. */
export function gatewayErrorMessage(value: unknown, lang: UiLanguage): string | null {
  if (!hasGatewayErrorMarker(value)) return null;
  const code = extractGatewayErrorCode(value);
  if (code === null || code < CODE_MIN || code > CODE_MAX) return null;
  const key = `gateway.${code}`;
  return key in gatewayCodeTexts ? t(key, lang) : t('gateway.generic', lang);
}

