import { wordedCoreLine } from '../../errors/coreLines';
import { gatewayErrorMessage } from '../../errors/gatewayErrors';
import '../../i18n/entries/coreLines';
import type { UiLanguage } from '../../i18n/types';
import { decodeEscapes } from '../../text/escapes';
import { asRecord, firstText } from '../toolEntry';

/**
 * What a result says went wrong: the gateway's text, a text result, else its error fields; '' for
 * nothing. A fixed line of the core is in the page's language.
 */
export function resultErrorText(result: unknown, lang: UiLanguage): string {
  const gateway = gatewayErrorMessage(result, lang);
  if (gateway) return gateway;
  if (typeof result === 'string') return wordedCoreLine(decodeEscapes(result.trim()), lang);
  const record = asRecord(result);
  const nested = asRecord(record.error);
  return wordedCoreLine(decodeEscapes(firstText(record, ['error', 'message', 'stderr']) || firstText(nested, ['message', 'error'])), lang);
}
