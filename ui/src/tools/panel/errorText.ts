import { gatewayErrorMessage } from '../../errors/gatewayErrors';
import type { UiLanguage } from '../../i18n/types';
import { decodeEscapes } from '../../text/escapes';
import { asRecord, firstText } from '../toolEntry';

/** What a result says went wrong: the gateway's text, a text result, else its error fields; '' for nothing. */
export function resultErrorText(result: unknown, lang: UiLanguage): string {
  const gateway = gatewayErrorMessage(result, lang);
  if (gateway) return gateway;
  if (typeof result === 'string') return decodeEscapes(result.trim());
  const record = asRecord(result);
  const nested = asRecord(record.error);
  return decodeEscapes(firstText(record, ['error', 'message', 'stderr']) || firstText(nested, ['message', 'error']));
}
